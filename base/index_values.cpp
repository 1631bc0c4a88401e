/*
 * Converts the index's value texts into numbers and resolved file names. Number lists go through
 * splitFields, which picks one of three splitters, and then each field is read by the C-locale
 * readers, where a missing or unreadable field becomes 0. ReferenceResolver works out a location's
 * base folder once. Its resolve maps a reference to the stored name, and its refused decides
 * whether the dataset may follow it. The two free functions build a fresh resolver for each call.
 */
#include "base/index_values.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace sli {

float readFloat(const QStringRef &text)
{
    // Read in double precision first: a number beyond the float range becomes
    // an infinity (so a depth of 1e39 is not finite) instead of 0.
    const double value = readDouble(text);
    // The range test runs on the double, so anything past the float maximum becomes an infinity of
    // the same sign. Values between the two limits are narrowed by the cast.
    if (value > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (value < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

double readDouble(const QStringRef &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An empty field or one like "abc" fails to parse and reads as 0.0, the same value the list
    // readers give a missing field.
    return ok ? value : 0.0;
}

int readInt(const QStringRef &text)
{
    bool ok = false;
    // Base 10 only, so "0x10" fails. A value outside the int range also fails. Both read as 0.
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

namespace {

// Splits at runs of spaces; with keepEmpty a leading or trailing run yields
// an empty field, as a regular expression " +" split would.
QVector<QStringRef> splitSpaceRuns(const QString &text, bool keepEmpty)
{
    QVector<QStringRef> fields;
    const int length = text.size();
    const QChar *chars = text.constData();
    int start = 0;
    int pos = 0;
    while (pos < length) {
        if (chars[pos] != QLatin1Char(' ')) {
            ++pos;
            continue;
        }
        // A field ends at the first space of a run, and without keepEmpty an empty field is
        // skipped. Example: " a  b " gives "", "a", "b", "" with keepEmpty and "a", "b" without
        // it.
        if (keepEmpty || pos > start)
            fields.append(text.midRef(start, pos - start));
        while (pos < length && chars[pos] == QLatin1Char(' '))
            ++pos;
        start = pos;
    }
    // This picks up the tail after the last run. With keepEmpty an empty text yields one empty
    // field.
    if (keepEmpty || length > start)
        fields.append(text.midRef(start, length - start));
    return fields;
}

} // namespace

QVector<QStringRef> splitFields(const QString &text, Separator separator)
{
    switch (separator) {
    case Separator::SingleSpace:
        // Two adjacent spaces give an empty field here, which the list readers read as 0 and count
        // toward `count`.
        return text.splitRef(QLatin1Char(' '), Qt::KeepEmptyParts);
    case Separator::SpaceRuns:
        return splitSpaceRuns(text, true);
    case Separator::SpaceRunsTrim:
        // SpaceRunsTrim falls through to the call after the switch, and so would any value outside
        // the enum.
        break;
    }
    return splitSpaceRuns(text, false);
}

void readFloats(const QString &text, Separator separator, float *out, int count)
{
    const QVector<QStringRef> fields = splitFields(text, separator);
    // Exactly `count` values are written: fields beyond them are ignored.
    for (int i = 0; i < count; ++i)
        out[i] = i < fields.size() ? readFloat(fields[i]) : 0.0f;
}

void readDoubles(const QString &text, Separator separator, double *out, int count)
{
    const QVector<QStringRef> fields = splitFields(text, separator);
    for (int i = 0; i < count; ++i)
        out[i] = i < fields.size() ? readDouble(fields[i]) : 0.0;
}

void readInts(const QString &text, Separator separator, int *out, int count)
{
    const QVector<QStringRef> fields = splitFields(text, separator);
    for (int i = 0; i < count; ++i)
        out[i] = i < fields.size() ? readInt(fields[i]) : 0;
}

bool readMatrix16(const QString &text, float out[16])
{
    // Empty fields are dropped, so extra spaces never count toward the sixteen. A field that is
    // not a number still counts and reads as 0.
    const QVector<QStringRef> fields = splitFields(text, Separator::SpaceRunsTrim);
    if (fields.size() < 16)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = readFloat(fields[i]);
    return true;
}

bool readMatrix16(const QString &text, double out[16])
{
    const QVector<QStringRef> fields = splitFields(text, Separator::SpaceRunsTrim);
    if (fields.size() < 16)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = readDouble(fields[i]);
    return true;
}

QString shortMatrixMessage(const QString &attribute, const QString &tag)
{
    return QStringLiteral("Expected sixteen numbers in attribute \"%1\" of tag \"%2\"!").arg(attribute, tag);
}

QString resolveSourcePath(const QString &reference, const QString &location)
{
    return ReferenceResolver(location).resolve(reference);
}

QString refusedReference(const QString &reference, const QString &location)
{
    return ReferenceResolver(location).refused(reference);
}

namespace {

const QLatin1String httpScheme("http://");

// Whether the rest of a "./" reference names something below the folder
// without climbing: no ".." anywhere and at least one name that is not ".".
bool plainlyInside(const QStringRef &rest)
{
    // Any "..", even inside a name like "a..b", sends the reference on to the cleanPath check in
    // refused.
    if (rest.contains(QLatin1String("..")))
        return false;
    // A rest made only of dots and slashes, such as "." or "./", also goes on to that check.
    for (const QChar c : rest) {
        if (c != QLatin1Char('.') && c != QLatin1Char('/'))
            return true;
    }
    return false;
}

} // namespace

ReferenceResolver::ReferenceResolver(const QString &location)
    : _remote(location.startsWith(httpScheme))
{
    if (_remote) {
        // The "./" stays in the URL: servers resolve it themselves.
        _base = location.left(location.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String("./");
        return;
    }
    // _base keeps the folder as absolutePath gives it, while _inside is cleaned so that prefix
    // tests compare cleaned paths.
    const QString folder = QFileInfo(location).absolutePath();
    _base = folder + QLatin1Char('/');
    const QString clean = QDir::cleanPath(folder);
    // cleanPath drops a trailing slash except on "/", hence the test. With the slash, "/data/" is
    // not a prefix of "/database/x".
    _inside = clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

QString ReferenceResolver::resolve(const QString &reference) const
{
    // Remote and absolute references pass through unchanged. Whether they may be followed is
    // decided by refused, not here.
    if (reference.startsWith(httpScheme) || QDir::isAbsolutePath(reference))
        return reference;
    if (!reference.startsWith(QLatin1String("./")))
        return QStringLiteral("unrecognized source");
    return _base + reference.midRef(2);
}

QString ReferenceResolver::refused(const QString &reference) const
{
    // An http reference is allowed whether the index is local or remote.
    if (reference.startsWith(httpScheme))
        return QString();
    if (reference.contains(QLatin1String("://")))
        return QStringLiteral("File reference \"%1\" uses a scheme other than http!").arg(reference);
    const QString leaves = QStringLiteral("File reference \"%1\" leaves the dataset's folder!");
    if (QDir::isAbsolutePath(reference))
        return leaves.arg(reference);
    // A reference without "./" is not refused here, though resolve calls it unrecognized. A remote
    // index's "./" references stay on its server, and a plainly nested name needs no cleaning.
    if (!reference.startsWith(QLatin1String("./")) || _remote || plainlyInside(reference.midRef(2)))
        return QString();
    // Example: with _inside "/d/", "./a/../../x" cleans to "/x" and is refused, while "./a/../b"
    // cleans to "/d/b" and is accepted.
    const QString target = QDir::cleanPath(_inside + reference.midRef(2));
    return target.startsWith(_inside) ? QString() : leaves.arg(reference);
}

} // namespace sli
