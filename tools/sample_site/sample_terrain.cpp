/*
 * Generates the sample site's ground and the things on it from one seed. The constructor draws the
 * wave phases, then the trenches, heaps and walls, in that order, from a single SampleRandom.
 * height and groundColour then combine these shapes with seeded value noise, so the same point
 * always gives the same result. rollingHeight is the undisturbed ground, naturalHeight adds the
 * spoil heaps, and height digs the trenches out of it. groundColour compares a point's height with
 * naturalHeight to decide whether it is in a dug face. stoneColour and shaded give the walls'
 * colours and the baked light used by the mesh.
 */
#include "tools/sample_site/sample_terrain.h"

#include "tools/sample_site/sample_random.h"

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

constexpr double kPi = 3.14159265358979323846;

QColor mix(const QColor &a, const QColor &b, double t)
{
    // t is clamped, so callers may pass values beyond 1, as the heap tint does.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QColor scaled(const QColor &c, double f)
{
    // Each channel is clamped after scaling, so factors above 1 brighten and then saturate at full
    // intensity.
    return QColor::fromRgbF(std::clamp(c.redF() * f, 0.0, 1.0), std::clamp(c.greenF() * f, 0.0, 1.0),
                            std::clamp(c.blueF() * f, 0.0, 1.0));
}

// Soil layers seen in the trench faces, from the top down.
const QColor kLayers[] = {QColor(74, 58, 42), QColor(168, 128, 78), QColor(146, 92, 62),
                          QColor(138, 128, 112), QColor(176, 146, 98), QColor(120, 84, 60)};
// The top 0.25 m is topsoil; below it the layers are 0.32 m thick each.
constexpr double kTopsoil = 0.25;
constexpr double kLayerThickness = 0.32;

} // namespace

bool Trench::contains(double x, double y, double grow) const
{
    // grow widens the box by that distance on every side; the test includes the boundary.
    return std::abs(x - centreX) <= halfX + grow && std::abs(y - centreY) <= halfY + grow;
}

double Trench::insideDistance(double x, double y) const
{
    // Distance to the nearest edge: positive inside, zero on the edge, negative outside.
    return std::min(halfX - std::abs(x - centreX), halfY - std::abs(y - centreY));
}

SampleTerrain::SampleTerrain(const SampleSiteOptions &options)
    : m_halfSize(options.halfSize)
    , m_seed(options.seed)
{
    // All placement draws come from this one sequence, so adding, removing or reordering a draw
    // here or in the place functions changes every later shape for the same seed.
    SampleRandom random(options.seed);
    for (double &phase : m_phase)
        phase = random.uniform(0.0, 2.0 * kPi);
    placeTrenches(options.trenches, random);
    placeHeaps(random);
    placeWalls(random);
}

void SampleTerrain::placeTrenches(int count, SampleRandom &random)
{
    // Trench centres keep to the middle 84% of the site.
    const double spread = 0.42 * m_halfSize;
    // A 50 m half size gives 1.25, clamped to 1; a 20 m half size gives 0.5, clamped to 0.75, so
    // small sites get smaller trenches.
    const double scale = std::clamp(m_halfSize / 40.0, 0.75, 1.0);
    // Rejected attempts still use random draws, and after 1000 attempts the site may have fewer
    // trenches than asked for.
    for (int attempt = 0; int(m_trenches.size()) < count && attempt < 1000; ++attempt) {
        Trench t;
        t.halfX = random.uniform(4.0, 8.0) * scale;
        t.halfY = random.uniform(2.0, 4.0) * scale;
        if (random.unit() < 0.5)
            std::swap(t.halfX, t.halfY);
        t.centreX = random.uniform(-spread, spread);
        t.centreY = random.uniform(-spread, spread);
        // A candidate is kept only if, against each placed trench, it is at least 4 m clear on the
        // x axis or on the y axis.
        const bool clear = std::none_of(m_trenches.begin(), m_trenches.end(), [&](const Trench &o) {
            return std::abs(o.centreX - t.centreX) < o.halfX + t.halfX + 4.0
                   && std::abs(o.centreY - t.centreY) < o.halfY + t.halfY + 4.0;
        });
        if (!clear)
            continue;
        const double depth = random.uniform(1.1, 2.0);
        t.margin = random.uniform(0.5, 0.8);
        // The floor is set by the lowest of the centre and four corners, using rollingHeight
        // because the heaps are not placed yet. The whole floor therefore lies at least `depth`
        // below every sampled point.
        double lowest = rollingHeight(t.centreX, t.centreY);
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2)
                lowest = std::min(lowest, rollingHeight(t.centreX + sx * t.halfX, t.centreY + sy * t.halfY));
        t.floor = lowest - depth;
        m_trenches.push_back(t);
    }
}

void SampleTerrain::placeHeaps(SampleRandom &random)
{
    // Each trench's soil was thrown up beside its longer side.
    for (const Trench &t : m_trenches) {
        SpoilHeap heap;
        // One heap per trench, on a randomly chosen side across its long axis, centred 3.5 m
        // beyond the trench edge and shifted along it by up to half the half-length.
        const double side = random.unit() < 0.5 ? -1.0 : 1.0;
        if (t.halfX > t.halfY) {
            heap.centreX = t.centreX + random.uniform(-0.5, 0.5) * t.halfX;
            heap.centreY = t.centreY + side * (t.halfY + 3.5);
        } else {
            heap.centreX = t.centreX + side * (t.halfX + 3.5);
            heap.centreY = t.centreY + random.uniform(-0.5, 0.5) * t.halfY;
        }
        heap.radius = random.uniform(1.6, 2.4);
        heap.height = random.uniform(0.8, 1.4);
        m_heaps.push_back(heap);
    }
}

void SampleTerrain::placeWalls(SampleRandom &random)
{
    for (const Trench &t : m_trenches) {
        // The walls are kept 0.4 m inside the sloping margin, on the flat floor; a trench too
        // small for that gets no walls.
        const double inset = t.margin + 0.4;
        const double innerX = t.halfX - inset;
        const double innerY = t.halfY - inset;
        if (innerX < 1.0 || innerY < 0.2)
            continue;
        // The top is 0.6 to 1.1 m above the floor; the base, 0.2 m below it, sinks into the floor
        // so its noise leaves no gap under the wall.
        const double top = t.floor + random.uniform(0.6, 1.1);
        const double thickness = random.uniform(0.55, 0.8);
        // A long wall along the trench and a cross wall meeting it: the
        // corner of a room.
        const double along = random.uniform(-0.4, 0.4);
        const double cross = random.uniform(-0.5, 0.5);
        Wall a, b;
        if (t.halfX > t.halfY) {
            // Wall fields run x0, y0, x1, y1, thickness, base, top. The cross wall starts on the
            // long wall's line and runs to the inner edge on the side with more room: along = −0.3
            // puts the long wall below the centre and sends the cross wall to +innerY.
            a = {t.centreX - innerX, t.centreY + along * innerY, t.centreX + innerX, t.centreY + along * innerY,
                 thickness, t.floor - 0.2, top};
            b = {t.centreX + cross * innerX, t.centreY + along * innerY, t.centreX + cross * innerX,
                 t.centreY + (along < 0 ? innerY : -innerY), thickness * 0.9, t.floor - 0.2, top - 0.25};
        } else {
            a = {t.centreX + along * innerX, t.centreY - innerY, t.centreX + along * innerX, t.centreY + innerY,
                 thickness, t.floor - 0.2, top};
            b = {t.centreX + along * innerX, t.centreY + cross * innerY, t.centreX + (along < 0 ? innerX : -innerX),
                 t.centreY + cross * innerY, thickness * 0.9, t.floor - 0.2, top - 0.25};
        }
        m_walls.push_back(a);
        m_walls.push_back(b);
    }
}

// Three crossing sine waves with random phases give broad slopes, and two value-noise octaves,
// with 9 m and 1.3 m spacing, add unevenness.
double SampleTerrain::rollingHeight(double x, double y) const
{
    double h = 1.6 * std::sin(0.045 * x + m_phase[0]) * std::cos(0.038 * y + m_phase[1])
               + 0.9 * std::sin(0.021 * (x + y) + m_phase[2]) + 0.4 * std::sin(0.09 * y - 0.05 * x + m_phase[3]);
    h += 0.7 * valueNoise(x / 9.0, y / 9.0, m_seed);
    h += 0.06 * valueNoise(x / 1.3, y / 1.3, m_seed + 1);
    return h;
}

double SampleTerrain::naturalHeight(double x, double y) const
{
    double h = rollingHeight(x, y);
    for (const SpoilHeap &heap : m_heaps) {
        const double dx = x - heap.centreX;
        const double dy = y - heap.centreY;
        // Each heap is a Gaussian bump of its height with its radius as the spread.
        h += heap.height * std::exp(-(dx * dx + dy * dy) / (2.0 * heap.radius * heap.radius));
    }
    return h;
}

double SampleTerrain::height(double x, double y) const
{
    const double natural = naturalHeight(x, y);
    // trenchAt returns the first trench that contains the point; placed trenches stay at least 4 m
    // apart on one axis, so at most one contains it.
    const int index = trenchAt(x, y);
    if (index < 0)
        return natural;
    const Trench &t = m_trenches[size_t(index)];
    const double floor = t.floor + 0.03 * valueNoise(x * 2.0, y * 2.0, m_seed + 2);
    // Over the margin the height blends from natural ground down to the noisy floor: with a margin
    // of 0.6 m, a point 0.3 m inside is halfway down, and anything deeper than the margin is on
    // the floor.
    const double inward = t.insideDistance(x, y) / t.margin;
    // The faces fall steeply but not straight, so each holds a few rows of
    // the model and shows its layers.
    return natural + (floor - natural) * std::clamp(inward, 0.0, 1.0);
}

int SampleTerrain::trenchAt(double x, double y, double grow) const
{
    for (size_t i = 0; i < m_trenches.size(); ++i)
        if (m_trenches[i].contains(x, y, grow))
            return int(i);
    return -1;
}

QColor SampleTerrain::groundColour(double x, double y, double z) const
{
    const double natural = naturalHeight(x, y);
    // More than 5 cm below natural ground counts as dug; within 5 cm of the floor the colour is
    // the trench floor's.
    const double below = natural - z;
    const double grain = valueNoise(x * 3.0, y * 3.0, m_seed + 3);
    if (below > 0.05) {
        const int index = trenchAt(x, y);
        if (index >= 0 && z < m_trenches[size_t(index)].floor + 0.05)
            return scaled(QColor(170, 146, 110), 0.9 + 0.2 * grain);
        if (below < kTopsoil)
            return scaled(kLayers[0], 0.9 + 0.2 * grain);
        const double wobble = 0.12 * valueNoise(x * 0.7, y * 0.7, m_seed + 4);
        // The wobble makes the layer boundaries wander. For example, 0.9 m down with a wobble of
        // 0.05 gives int(0.70 / 0.32) = 2, which is kLayers[3]; the % 5 cycles through entries 1
        // to 5 and never returns to topsoil.
        const int layer = 1 + int((below - kTopsoil + wobble) / kLayerThickness) % 5;
        return scaled(kLayers[layer], 0.92 + 0.16 * grain);
    }
    const QColor grass = mix(QColor(92, 118, 52), QColor(128, 140, 70), valueNoise(x / 6.0, y / 6.0, m_seed + 5));
    QColor ground = mix(grass, QColor(112, 96, 64), std::pow(valueNoise(x / 4.0, y / 4.0, m_seed + 6), 3.0) * 1.6);
    // Trampled soil around the trenches and the fresh soil of the heaps.
    const double heap = natural - rollingHeight(x, y);
    if (heap > 0.05)
        ground = mix(ground, QColor(146, 110, 76), heap * 3.0);
    // Undug points within 1.2 m outside a trench, and points in its margin less than 5 cm below
    // natural ground, take the trampled tint.
    if (trenchAt(x, y, 1.2) >= 0)
        ground = mix(ground, QColor(128, 104, 74), 0.75);
    return scaled(ground, 0.88 + 0.24 * grain);
}

QColor SampleTerrain::stoneColour(const Wall &wall, double u, double z) const
{
    const double course = 0.22;
    const double length = 0.42;
    const double v = z - wall.base;
    const int row = int(std::floor(v / course));
    // Alternate courses shift by half a stone, so joints do not line up from row to row.
    const double shifted = u + (row % 2 ? length * 0.5 : 0.0);
    const int column = int(std::floor(shifted / length));
    const double inRow = v - row * course;
    const double inColumn = shifted - column * length;
    // The tone seed is derived from the wall's start point, so walls starting at different points
    // usually get different stone patterns.
    const uint32_t wallSeed = m_seed + uint32_t(std::lround(wall.x0 * 10 + wall.y0 * 100));
    const double tone = latticeUnit(column, row, wallSeed);
    const QColor stone = mix(QColor(150, 144, 132), QColor(196, 182, 156), tone);
    // Joints darken softly towards the stone's edges.
    const double edge = std::min({inRow, course - inRow, inColumn, length - inColumn});
    // Colour is full from 6 cm inside a stone's edges and falls to 66% at a joint.
    return scaled(stone, 0.66 + 0.34 * std::clamp(edge / 0.06, 0.0, 1.0));
}

QColor shaded(const QColor &colour, const QVector3D &normal)
{
    static const QVector3D light = QVector3D(-0.45f, -0.55f, 0.70f).normalized();
    // The normal is normalised here, so callers may pass unscaled vectors such as the terrain's
    // finite differences.
    const double diffuse = std::max(0.0f, QVector3D::dotProduct(normal.normalized(), light));
    // Faces turned away from the light keep half their colour; faces facing it fully reach 1.12
    // and saturate through scaled.
    return scaled(colour, 0.5 + 0.62 * diffuse);
}

} // namespace sample
