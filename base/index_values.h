#pragma once
// Value syntaxes of the dataset index: numbers in the C locale, the three
// ways number lists are separated, matrices, and file references that are
// resolved against the location of the index.
#include <QString>
#include <QStringRef>
#include <QVector>

namespace sli {

// How the fields of a number list are separated.
enum class Separator {
    SingleSpace,   // cut at every space: two spaces in a row give an empty field
    SpaceRuns,     // a run of spaces is one separator; leading/trailing runs give empty fields
    SpaceRunsTrim, // a run of spaces is one separator; empty fields are dropped
};

// C-locale conversions; text that is not a number reads as 0.
float readFloat(const QStringRef &text);
double readDouble(const QStringRef &text);
int readInt(const QStringRef &text);
inline float readFloat(const QString &text) { return readFloat(QStringRef(&text)); }
inline double readDouble(const QString &text) { return readDouble(QStringRef(&text)); }
inline int readInt(const QString &text) { return readInt(QStringRef(&text)); }

QVector<QStringRef> splitFields(const QString &text, Separator separator);

// The first `count` numbers of the list; fields that are not there read as 0.
void readFloats(const QString &text, Separator separator, float *out, int count);
void readDoubles(const QString &text, Separator separator, double *out, int count);
void readInts(const QString &text, Separator separator, int *out, int count);

// A 4x4 matrix written as at least sixteen numbers, row-major, runs of spaces
// between them. Returns false (leaving `out` untouched) when fewer than
// sixteen are written; further numbers are ignored.
bool readMatrix16(const QString &text, float out[16]);
bool readMatrix16(const QString &text, double out[16]);
// Body of the error that rejects such a short matrix.
QString shortMatrixMessage(const QString &attribute, const QString &tag);

// Turns a file reference of the index into the stored name: "http://" and
// absolute paths stay; "./x" is taken relative to the folder of `location`
// (a file path or an "http://" URL); anything else is "unrecognized source".
QString resolveSourcePath(const QString &reference, const QString &location);

// Why a dataset may not follow the reference, or a null string when it may:
// a dataset reaches only files below its own folder and "http://" URLs, since
// an index opened from the network must not make the viewer read local files.
// Absolute paths, "./" references that climb out of the index's folder and
// other schemes are refused.
QString refusedReference(const QString &reference, const QString &location);

// The two rules above for one location, with its folder worked out once: an
// index names two files per shot, so tens of thousands of references.
class ReferenceResolver
{
public:
    explicit ReferenceResolver(const QString &location);

    QString resolve(const QString &reference) const;
    QString refused(const QString &reference) const;

private:
    bool _remote;
    QString _base;   // what a "./" reference's rest is appended to
    QString _inside; // the cleaned local folder with a final "/"
};

} // namespace sli
