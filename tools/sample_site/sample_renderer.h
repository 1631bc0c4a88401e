#pragma once
// Draws the sample site's mesh offscreen: photographs through a calibrated
// camera (vertex colours under a sky) and the map seen straight from above.
// Needs a current GL context (SampleGlContext).
#include "math/shot.h"
#include "tools/source_mesh.h"

#include <QImage>
#include <QString>

#include <array>

namespace sample {

class SampleRenderer
{
public:
    SampleRenderer() = default;
    ~SampleRenderer();
    SampleRenderer(const SampleRenderer &) = delete;
    SampleRenderer &operator=(const SampleRenderer &) = delete;

    // Loads the GL entry points; false (with the reason) without framebuffer objects.
    bool initialise(QString *error);
    void upload(const cn::SourceMesh &mesh);

    struct Photo
    {
        QImage image;               // RGB32, top row first
        float nearestDepth = 0.0f;  // distance in front of the camera of the nearest surface seen
    };
    // The view through `camera` at width x height pixels (any multiple of the
    // camera's viewport: the field of view is the camera's).
    Photo renderPhoto(const qvx::Shotf &camera, int width, int height, float nearPlane, float farPlane);

    // The site from straight above: model-to-map transform (row-major), the
    // map rectangle shown, the picture's size.
    QImage renderMap(const std::array<double, 16> &modelToMap, double left, double right, double bottom, double top,
                     int width, int height);

private:
    void bindTarget(int width, int height);
    void drawSky() const;
    void drawMesh() const;
    QImage readColour(int width, int height) const;

    unsigned int m_vertexBuffer = 0;
    unsigned int m_colourBuffer = 0;
    unsigned int m_indexBuffer = 0;
    int m_indexCount = 0;
    unsigned int m_framebuffer = 0;
    unsigned int m_colourTarget = 0;
    unsigned int m_depthTarget = 0;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
};

} // namespace sample
