#pragma once
// Where the photographs of the sample site were taken: a walk around the
// excavation and close-ups at the trench rims over four days (the ground
// collection), and two drone flights (the aerial collection). Every camera
// has the intrinsics of one small-sensor camera whose vertical field of view
// is that of the viewer's 3D view, so flying to a photo fills the view.
#include "math/shot.h"
#include "tools/sample_site/sample_terrain.h"

#include <QDateTime>
#include <QString>
#include <QVector3D>

#include <vector>

namespace sample {

struct SamplePhoto
{
    qvx::Shotf camera;
    QDateTime time;
    int sem = 0;
    QString stem;       // file name without folder and extension
    float depth = 1.0f; // distance of the photo's frame in the 3D view, set when rendered
};

class SampleCameraPlanner
{
public:
    SampleCameraPlanner(const SampleTerrain &terrain, const SampleSiteOptions &options);

    std::vector<SamplePhoto> groundPhotos() const;
    std::vector<SamplePhoto> aerialPhotos() const;
    // A high view over the whole site from the south.
    qvx::Shotf overviewCamera() const;

    // A camera at `eye` looking at `target`, z up.
    static qvx::Shotf lookAt(const QVector3D &eye, const QVector3D &target);

    static constexpr float kPixelSizeMm = 0.00645f;
    static constexpr double kVerticalFieldOfViewDegrees = 48.0;

private:
    bool standable(double x, double y, double clearance = 1.0) const;
    QVector3D loopEye(int i, int count, class SampleRandom &random) const;
    void addCloseUp(int j, int count, class SampleRandom &random, std::vector<SamplePhoto> &photos) const;

    const SampleTerrain &m_terrain;
    SampleSiteOptions m_options;
};

} // namespace sample
