#include "base/index_texts.h"

#include <QStringList>
#include <QVector>

namespace sli {

const char *const fallbackLongitude = "E  0d 0m 0.0s";
const char *const fallbackLatitude = "N  0d 0m 0.0s";
const char *const fallbackAltitude = "0.0 m";
const char *const fallbackTime = "0.0";

namespace {

QVector<QStringRef> digitRuns(const QString &text)
{
    QVector<QStringRef> runs;
    int start = -1;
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
    const QVector<QStringRef> runs = digitRuns(text);
    if (runs.size() < 3)
        return 0.0;
    const double degrees = runs[0].toDouble();
    const double minutes = runs[1].toDouble();
    double seconds = runs[2].toDouble();
    if (runs.size() >= 4)
        seconds = (runs[2].toString() + QLatin1Char('.') + runs[3]).toDouble();
    const double angle = degrees + minutes / 60.0 + seconds / 3600.0;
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

QDateTime acquisitionTime(const QString &text)
{
    const QVector<QStringRef> fields = text.splitRef(QLatin1Char(' '), Qt::KeepEmptyParts);
    const QDate date = QDate::fromString(fields.value(0).toString(), QStringLiteral("yyyy:MM:dd"));
    const QTime time = QTime::fromString(fields.value(1).toString(), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace sli
