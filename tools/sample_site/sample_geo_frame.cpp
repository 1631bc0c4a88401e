/*
 * Places the model on the earth. The constructor builds a row-major matrix that turns model x and
 * y by the grid bearing about z and then shifts them to the origin in map metres and elevation. It
 * also builds the metric offset, which holds the datum's latitude and longitude as metres at a
 * fixed length per arc second. toMap applies the matrix, and mapToGeographic adds the offset and
 * divides by metres per degree. toGeographic chains the two. The text helpers format the results
 * the way the index expects.
 */
#include "tools/sample_site/sample_geo_frame.h"

#include <cmath>
#include <cstdint>

namespace sample {

namespace {

// The site: a hillside in southern Sardinia, its grid turned against north.
constexpr double kDatumLongitude = 8.9366;
constexpr double kDatumLatitude = 38.96;
constexpr double kGridBearingDegrees = 23.0;
// Map x follows latitude and map y longitude, so these shift the model origin in map metres before
// the datum offset is added.
constexpr double kOriginEast = 41.5;   // model origin in map metres from the datum
constexpr double kOriginNorth = -17.25;
constexpr double kOriginElevation = 128.0;

QString angleText(double degrees, char positive, char negative)
{
    // Whole ten-thousandths of a second, so the parts never round up to 60.
    const int64_t units = std::llround(std::abs(degrees) * 3600.0 * 10000.0);
    // The value is split into degrees, minutes, seconds and a four-digit fraction. For example,
    // 38.96 gives 140256 whole seconds: 38 degrees, then 3456 seconds left, which is 57 minutes
    // and 36 seconds, with fraction 0000.
    const int64_t seconds = units / 10000;
    return QStringLiteral("%1 %2d %3m %4.%5s")
        .arg(QChar(degrees < 0 ? negative : positive))
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60)
        .arg(seconds % 60)
        .arg(units % 10000, 4, 10, QChar('0'));
}

} // namespace

SampleGeoFrame::SampleGeoFrame()
{
    // The angle is in radians. The upper 2×2 block below rotates model (x, y) counter-clockwise by
    // it.
    const double a = kGridBearingDegrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    m_transform = {{c, -s, 0, kOriginEast, s, c, 0, kOriginNorth, 0, 0, 1, kOriginElevation, 0, 0, 0, 1}};
    // The offset's order is latitude, then longitude, then zero, matching map x, y and z.
    m_offset = {{kDatumLatitude * 3600.0 * kMetresPerArcSecond, kDatumLongitude * 3600.0 * kMetresPerArcSecond, 0.0}};
}

std::array<double, 3> SampleGeoFrame::toMap(const QVector3D &model) const
{
    const double p[3] = {model.x(), model.y(), model.z()};
    std::array<double, 3> out{};
    for (int row = 0; row < 3; ++row)
        out[size_t(row)] = m_transform[size_t(row * 4)] * p[0] + m_transform[size_t(row * 4 + 1)] * p[1]
                           + m_transform[size_t(row * 4 + 2)] * p[2] + m_transform[size_t(row * 4 + 3)];
    return out;
}

GeoPosition SampleGeoFrame::mapToGeographic(const std::array<double, 3> &map) const
{
    const double perDegree = 3600.0 * kMetresPerArcSecond;
    GeoPosition geo;
    // A map x of 0 gives back the datum latitude exactly, because the offset is that latitude
    // times perDegree.
    geo.latitude = (map[0] + m_offset[0]) / perDegree;
    geo.longitude = (map[1] + m_offset[1]) / perDegree;
    // The altitude offset is zero, so the altitude is map z, which already includes
    // kOriginElevation.
    geo.altitude = map[2] + m_offset[2];
    return geo;
}

GeoPosition SampleGeoFrame::toGeographic(const QVector3D &model) const
{
    return mapToGeographic(toMap(model));
}

QString SampleGeoFrame::longitudeText(double degrees)
{
    return angleText(degrees, 'E', 'W');
}

QString SampleGeoFrame::latitudeText(double degrees)
{
    return angleText(degrees, 'N', 'S');
}

QString SampleGeoFrame::altitudeText(double metres)
{
    return QString::number(metres, 'f', 2) + QStringLiteral(" m");
}

} // namespace sample
