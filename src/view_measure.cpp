/*
 * Converts picked model points to metres and to geographic positions, and draws markers for them.
 * setFrame stores the dataset's frame transform and metric offset. addPoint collects up to two
 * points. toMetric applies the transform, and geographic, distance, heightDifference and lines all
 * work on its result. drawMarkers works on the raw model points instead, in the caller's current
 * GL model view.
 */
#include "src/view_measure.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// Metres per second of arc, as the minimap converts geographic positions.
constexpr double kMetresPerArcSecond = 30.922080775909325;

// Absolute value with seven decimals, followed by the hemisphere letter; for example -12.5 with
// 'E' and 'W' gives "12.5000000° W".
QString degrees(double value, char positive, char negative)
{
    return QStringLiteral("%1° %2").arg(std::fabs(value), 0, 'f', 7).arg(QLatin1Char(value < 0 ? negative : positive));
}

} // namespace

void view_measure::setFrame(const double transform[16], const double metricOffset[3])
{
    for (int i = 0; i < 16; ++i)
        _transform[i] = transform[i];
    for (int i = 0; i < 3; ++i)
        _offset[i] = metricOffset[i];
    // Points picked under the previous frame would be measured with the new transform, so they are
    // dropped.
    _points.clear();
}

void view_measure::addPoint(const point &model)
{
    // A third pick starts over, so afterwards only the new point is held.
    if (_points.size() >= 2)
        _points.clear();
    _points.push_back(model);
}

view_measure::point view_measure::toMetric(const point &p) const
{
    const double *m = _transform;
    point out{m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
              m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
    const double w = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
    // The divide is skipped for w equal to 1, the affine case, and for w equal to 0, where the
    // undivided result is returned.
    if (w != 0.0 && w != 1.0)
        for (double &v : out)
            v /= w;
    return out;
}

geo_position view_measure::geographic(const point &model) const
{
    // The inverse of the minimap's conversion: map x holds the latitude,
    // map y the longitude, both in metres from the offset.
    const point m = toMetric(model);
    // A degree is 3600 arc seconds. A metric x plus offset equal to this scale therefore gives a
    // latitude of 1 degree.
    const double scale = 3600.0 * kMetresPerArcSecond;
    return geo_position{(m[0] + _offset[0]) / scale, (m[1] + _offset[1]) / scale, m[2] + _offset[2]};
}

double view_measure::distance() const
{
    if (_points.size() < 2)
        return 0.0;
    const point a = toMetric(_points[0]);
    const point b = toMetric(_points[1]);
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
}

double view_measure::heightDifference() const
{
    if (_points.size() < 2)
        return 0.0;
    // Second point's metric z minus the first's: positive when the second point lies higher.
    return toMetric(_points[1])[2] - toMetric(_points[0])[2];
}

QStringList view_measure::lines() const
{
    QStringList out;
    for (size_t i = 0; i < _points.size(); ++i) {
        const geo_position g = geographic(_points[i]);
        out << QStringLiteral("Point %1: lat %2  lon %3  alt %4 m")
                   .arg(i + 1)
                   .arg(degrees(g.latitude, 'N', 'S'), degrees(g.longitude, 'E', 'W'))
                   .arg(g.altitude, 0, 'f', 2);
    }
    // The measurement line appears only once both points exist.
    if (_points.size() == 2)
        out << QStringLiteral("Distance %1 m   height difference %2 m")
                   .arg(distance(), 0, 'f', 3)
                   .arg(heightDifference(), 0, 'f', 3);
    return out;
}

void view_measure::drawMarkers() const
{
    if (_points.empty())
        return;
    // Every attribute is saved and restored afterwards, so the state changes below do not leak
    // into the caller's later drawing.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Markers stay visible even where the surface hides them.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 0.2f, 0.1f);
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    // With a single point this batch gets no vertices and draws nothing.
    if (_points.size() == 2)
        for (const point &p : _points)
            glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glPointSize(9.0f);
    glBegin(GL_POINTS);
    for (const point &p : _points)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();
    glPopAttrib();
}
