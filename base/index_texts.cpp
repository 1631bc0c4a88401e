/*
 * Converts index text fields into numbers and times: geographic coordinates into signed degrees,
 * altitudes into metres, and acquisition stamps into QDateTime. Coordinates are read from their
 * digit runs whatever the separators, and altitude by dropping lowercase letters. For acquisition
 * times, a hand-written reader of the fixed layout runs first and Qt's format parser is used only
 * when that layout does not match.
 */
#include "base/index_texts.h"

#include <QStringList>
#include <QVector>

namespace sli {

// Each fallback converts to zero: the coordinate texts give runs 0, 0, 0, 0, hence 0 degrees.
const char *const fallbackLongitude = "E  0d 0m 0.0s";
const char *const fallbackLatitude = "N  0d 0m 0.0s";
const char *const fallbackAltitude = "0.0 m";
const char *const fallbackTime = "0.0";

namespace {

QVector<QStringRef> digitRuns(const QString &text)
{
    QVector<QStringRef> runs;
    int start = -1;
    // Goes one past the end so a run that reaches the last character is still closed.
    for (int i = 0; i <= text.size(); ++i) {
        const bool digit = i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
        if (digit && start < 0)
            start = i;
        else if (!digit && start >= 0) {
            runs.append(text.midRef(start, i - start));
            start = -1;
        }
    }
    return runs;
}

} // namespace

double geoCoordinateDegrees(const QString &text)
{
    // "N 12d 30m 15.5s" gives runs 12, 30, 15, 5, so seconds become 15.5 and the result is 12 +
    // 30/60 + 15.5/3600.
    const QVector<QStringRef> runs = digitRuns(text);
    // Fewer than three runs give 0.0 instead of failing.
    if (runs.size() < 3)
        return 0.0;
    const double degrees = runs[0].toDouble();
    const double minutes = runs[1].toDouble();
    double seconds = runs[2].toDouble();
    if (runs.size() >= 4)
        seconds = (runs[2].toString() + QLatin1Char('.') + runs[3]).toDouble();
    const double angle = degrees + minutes / 60.0 + seconds / 3600.0;
    // A W or S anywhere in the text makes the angle negative.
    const bool negative = text.contains(QLatin1Char('W')) || text.contains(QLatin1Char('S'));
    return negative ? -angle : angle;
}

double altitudeValue(const QString &text)
{
    QString number;
    number.reserve(text.size());
    for (QChar c : text) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            number.append(c);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

namespace {

// The digits at text[from, from + count), or -1 where one is not a digit.
int fixedNumber(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The common well-formed text read without Qt's general date parser, which
// is slow enough to matter at tens of thousands of photos. Anything
// unusual is left to that parser.
bool readCanonicalTime(const QString &text, QDate &date, QTime &time)
{
    // The layout is yyyy:MM:dd hh:mm:ss in exactly 19 characters, optionally followed by a space
    // and anything else.
    if (text.size() < 19 || (text.size() > 19 && text.at(19) != QLatin1Char(' ')))
        return false;
    const auto at = [&](int i, char c) { return text.at(i) == QLatin1Char(c); };
    if (!at(4, ':') || !at(7, ':') || !at(10, ' ') || !at(13, ':') || !at(16, ':'))
        return false;
    const int year = fixedNumber(text, 0, 4), month = fixedNumber(text, 5, 2), day = fixedNumber(text, 8, 2);
    const int hour = fixedNumber(text, 11, 2), minute = fixedNumber(text, 14, 2), second = fixedNumber(text, 17, 2);
    // Month or day 0 passes this check but makes the QDate invalid, so the result is still false
    // and the general parser gets the text.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    return date.isValid() && time.isValid();
}

} // namespace

QDateTime acquisitionTime(const QString &text)
{
    QDate date;
    QTime time;
    if (!readCanonicalTime(text, date, time)) {
        // Only the first two space-separated fields are used; a missing field reads as empty and
        // gives an invalid date or time.
        const QVector<QStringRef> fields = text.splitRef(QLatin1Char(' '), Qt::KeepEmptyParts);
        date = QDate::fromString(fields.value(0).toString(), QStringLiteral("yyyy:MM:dd"));
        time = QTime::fromString(fields.value(1).toString(), QStringLiteral("hh:mm:ss"));
    }
    // An invalid date or time gives a null QDateTime.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace sli
