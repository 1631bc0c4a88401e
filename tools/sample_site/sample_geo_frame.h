#pragma once
// Where the sample site lies on the earth. The viewer's minimap turns a
// photo's (latitude, longitude, altitude) into map metres (x, y, z) with a
// fixed length of one second of arc on both axes, minus the index's metric
// offset, and takes the map corners as (x, y) pairs in the same way; the
// frame transform takes model coordinates into those metres. This class
// holds both and turns model points into the index's geographic texts.
#include <QString>
#include <QVector3D>

#include <array>

namespace sample {

struct GeoPosition
{
    double longitude = 0; // decimal degrees, east positive
    double latitude = 0;  // north positive
    double altitude = 0;  // metres
};

class SampleGeoFrame
{
public:
    // Metres per second of arc used by the viewer.
    static constexpr double kMetresPerArcSecond = 30.922080775909325;

    SampleGeoFrame();

    // Row-major model-to-map matrix and the map's origin in metres
    // (latitude, longitude and altitude of the datum, in metres).
    const std::array<double, 16> &transform() const { return m_transform; }
    const std::array<double, 3> &metricOffset() const { return m_offset; }

    // Map metres of a model point: x follows the latitude, y the longitude.
    std::array<double, 3> toMap(const QVector3D &model) const;
    GeoPosition toGeographic(const QVector3D &model) const;
    GeoPosition mapToGeographic(const std::array<double, 3> &map) const;

    // The index's texts: "E 8d 56m 11.7600s", "N 38d 57m 36.0000s", "131.25 m".
    static QString longitudeText(double degrees);
    static QString latitudeText(double degrees);
    static QString altitudeText(double metres);

private:
    std::array<double, 16> m_transform;
    std::array<double, 3> m_offset;
};

} // namespace sample
