#pragma once
// The ground of the sample excavation: gently rolling grass land with
// rectangular trenches cut into it (stepped in from their rims, so their
// faces show the soil layers), heaps of the excavated soil beside them, and
// the remains of stone walls standing on the trench floors. Everything is in
// the site's own metric frame: x and y across the ground, z up.
#include "tools/sample_site/sample_site_options.h"

#include <QColor>
#include <QVector3D>

#include <vector>

namespace sample {

struct Trench
{
    double centreX = 0, centreY = 0;
    double halfX = 0, halfY = 0;
    double floor = 0;   // height of the trench floor
    double margin = 0;  // horizontal run of the faces from the rim to the floor

    bool contains(double x, double y, double grow = 0.0) const;
    // Distance inwards from the rim (negative outside).
    double insideDistance(double x, double y) const;
};

struct SpoilHeap
{
    double centreX = 0, centreY = 0;
    double radius = 0, height = 0;
};

// A straight stretch of wall on a trench floor.
struct Wall
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double thickness = 0;
    double base = 0; // bottom, a little below the floor
    double top = 0;
};

class SampleTerrain
{
public:
    explicit SampleTerrain(const SampleSiteOptions &options);

    double halfSize() const { return m_halfSize; }
    const std::vector<Trench> &trenches() const { return m_trenches; }
    const std::vector<Wall> &walls() const { return m_walls; }

    // The ground as it was before the excavation (heaps included).
    double naturalHeight(double x, double y) const;
    // The ground as it is: trenches cut in.
    double height(double x, double y) const;
    // Unshaded colour of the ground at a point of given height.
    QColor groundColour(double x, double y, double z) const;
    // Unshaded colour of a wall at a point: u along its length, z its height.
    QColor stoneColour(const Wall &wall, double u, double z) const;

    // The trench a point lies in (grown by `grow` metres), or -1.
    int trenchAt(double x, double y, double grow = 0.0) const;

private:
    void placeTrenches(int count, class SampleRandom &random);
    void placeHeaps(class SampleRandom &random);
    void placeWalls(class SampleRandom &random);
    double rollingHeight(double x, double y) const;

    double m_halfSize;
    uint32_t m_seed;
    double m_phase[4];
    std::vector<Trench> m_trenches;
    std::vector<SpoilHeap> m_heaps;
    std::vector<Wall> m_walls;
};

// Soft light from the south-west and above, baked into the model's colours:
// the viewer draws the model unlit.
QColor shaded(const QColor &colour, const QVector3D &normal);

} // namespace sample
