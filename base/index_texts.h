#pragma once
// Readers for the per-photo texts of the dataset index that consumers turn
// into values: geographic coordinates, altitudes and acquisition times.
#include <QDateTime>
#include <QString>

namespace sli {

// Texts stored when a shot lacks the attribute.
extern const char *const fallbackLongitude; // "E  0d 0m 0.0s"
extern const char *const fallbackLatitude;  // "N  0d 0m 0.0s"
extern const char *const fallbackAltitude;  // "0.0 m"
extern const char *const fallbackTime;      // "0.0"

// Decimal degrees of a text such as "N 44d 30m 12.5s": the runs of digits are
// degrees, minutes, seconds (and the seconds' fraction); an upper-case W or S
// anywhere makes the angle negative. Fewer than three runs read as 0.
double geoCoordinateDegrees(const QString &text);

// The number left after removing the lower-case letters, e.g. "12.5 m".
double altitudeValue(const QString &text);

// "yyyy:MM:dd hh:mm:ss"; anything else (such as "0.0") gives an invalid value.
QDateTime acquisitionTime(const QString &text);

} // namespace sli
