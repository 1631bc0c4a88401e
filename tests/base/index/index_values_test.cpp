// Value syntaxes of the dataset index: numbers, separators, matrices, file
// references and the per-photo texts.
#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <limits>

#include "base/index_texts.h"
#include "base/index_values.h"

using namespace sli;

// readFloat, readDouble and readInt read C-locale text and return 0 for anything they cannot
// parse, so a decimal comma ("1,5"), letters or an empty string give 0 rather than an error; "nan"
// and "inf" come back as the special values.
TEST(IndexNumbers, CLocaleAndNonNumbersReadAsZero)
{
    EXPECT_FLOAT_EQ(readFloat(QStringLiteral("1.5")), 1.5f);
    EXPECT_FLOAT_EQ(readFloat(QStringLiteral(" -2.25e1 ")), -22.5f);
    EXPECT_EQ(readFloat(QStringLiteral("1,5")), 0.0f);
    EXPECT_EQ(readFloat(QStringLiteral("abc")), 0.0f);
    EXPECT_EQ(readFloat(QString()), 0.0f);
    EXPECT_TRUE(std::isnan(readFloat(QStringLiteral("nan"))));
    EXPECT_TRUE(std::isinf(readFloat(QStringLiteral("inf"))));
    // Beyond the float range: an infinity, not a wrapped or garbage value.
    EXPECT_TRUE(std::isinf(readFloat(QStringLiteral("1e39"))));
    EXPECT_DOUBLE_EQ(readDouble(QStringLiteral("0.1")), 0.1);

    // readInt accepts only plain decimal integers: a fractional part, a hex prefix or a value past
    // the 32-bit range makes the whole text read as 0, not a truncated number.
    EXPECT_EQ(readInt(QStringLiteral("42")), 42);
    EXPECT_EQ(readInt(QStringLiteral("-7")), -7);
    EXPECT_EQ(readInt(QStringLiteral("511.5")), 0);
    EXPECT_EQ(readInt(QStringLiteral("0x10")), 0);
    // Out of the 32-bit range: not a number of this kind.
    EXPECT_EQ(readInt(QStringLiteral("2147483648")), 0);
}

TEST(IndexNumbers, SingleSpacesMakeEmptyFields)
{
    float v[3];
    // With SingleSpace every space ends a field, so "0  1 0" splits into "0", "", "1", "0"; the
    // empty field reads 0 and the fourth field falls beyond the three slots.
    readFloats(QStringLiteral("0  1 0"), Separator::SingleSpace, v, 3);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f); // the empty field between the two spaces
    EXPECT_EQ(v[2], 1.0f); // and the last number written is lost
}

TEST(IndexNumbers, SpaceRunsKeepALeadingEmptyField)
{
    float v[3];
    // SpaceRuns merges runs of spaces but a leading space still opens an empty first field: " 1 0
    // 0" gives 0, 1, 0 and the last 0 is dropped.
    readFloats(QStringLiteral(" 1 0 0"), Separator::SpaceRuns, v, 3);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[2], 0.0f);

    // A run of four spaces between numbers counts as one separator here.
    readFloats(QStringLiteral("0.5    0.25 0.125"), Separator::SpaceRuns, v, 3);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[2], 0.125f);
}

TEST(IndexNumbers, TrimmedSpaceRunsAllowLeadingAndTrailingSpaces)
{
    double v[3];
    // SpaceRunsTrim trims both ends before splitting, so the leading and trailing spaces add no
    // fields.
    readDoubles(QStringLiteral("   10.5  -20   30.25  "), Separator::SpaceRunsTrim, v, 3);
    EXPECT_EQ(v[0], 10.5);
    EXPECT_EQ(v[1], -20.0);
    EXPECT_EQ(v[2], 30.25);
}

TEST(IndexNumbers, MissingFieldsReadAsZeroAndExtraFieldsAreIgnored)
{
    // The slots start at 9 to show that missing fields are written as 0, not left untouched.
    int v[3] = {9, 9, 9};
    readInts(QStringLiteral("7"), Separator::SingleSpace, v, 3);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    // Even empty text overwrites slot 0 with 0.
    readInts(QString(), Separator::SpaceRunsTrim, v, 3);
    EXPECT_EQ(v[0], 0);
    float f[2];
    // The count bounds the writes: only the first 2 of 4 fields land in f.
    readFloats(QStringLiteral("1 2 3 4"), Separator::SingleSpace, f, 2);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
}

TEST(IndexMatrices, RowMajorWithSpaceRunsSkipped)
{
    double m[16];
    // readMatrix16 skips space runs at both ends and stores the first sixteen numbers in order;
    // the seventeenth is ignored. The float overload uses the same order, so the translation 1 2 3
    // sits at f[12..14].
    ASSERT_TRUE(readMatrix16(QStringLiteral(" 1 2  3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 "), m));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], double(i + 1)) << i;
    float f[16];
    ASSERT_TRUE(readMatrix16(QStringLiteral("0.5 0 0 0 0 0.5 0 0 0 0 0.5 0 1 2 3 1"), f));
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[12], 1.0f);
    EXPECT_EQ(f[14], 3.0f);
}

TEST(IndexMatrices, FewerThanSixteenNumbersAreRejectedWithoutWriting)
{
    double m[16];
    // Prefilling with -1 lets the final loop prove that a failed read leaves the output untouched.
    for (double &x : m)
        x = -1.0;
    // Fifteen numbers, only spaces, and empty text each return false.
    EXPECT_FALSE(readMatrix16(QStringLiteral("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0"), m));
    EXPECT_FALSE(readMatrix16(QStringLiteral("                "), m));
    EXPECT_FALSE(readMatrix16(QString(), m));
    for (double x : m)
        EXPECT_EQ(x, -1.0);
}

TEST(IndexPaths, ResolveSourcePath)
{
    // A "./" reference is joined to the folder of the index; for a URL the "./" is kept as
    // written, while a local path is normalised to "/srv/site/photos/a.jpg". Bare relative names,
    // empty text and "../" give the text "unrecognized source"; http URLs and absolute paths come
    // back unchanged.
    const QString http = QStringLiteral("http://example.org/data/site.sli");
    EXPECT_EQ(resolveSourcePath(QStringLiteral("./photos/a.jpg"), http),
              QStringLiteral("http://example.org/data/./photos/a.jpg"));
    EXPECT_EQ(resolveSourcePath(QStringLiteral("./photos/a.jpg"), QStringLiteral("/srv/site/index.sli")),
              QStringLiteral("/srv/site/photos/a.jpg"));
    EXPECT_EQ(resolveSourcePath(QStringLiteral("photos/a.jpg"), http), QStringLiteral("unrecognized source"));
    EXPECT_EQ(resolveSourcePath(QString(), http), QStringLiteral("unrecognized source"));
    EXPECT_EQ(resolveSourcePath(QStringLiteral("../a.jpg"), http), QStringLiteral("unrecognized source"));
    EXPECT_EQ(resolveSourcePath(QStringLiteral("http://other/x.crn"), QStringLiteral("/srv/i.sli")),
              QStringLiteral("http://other/x.crn"));
    EXPECT_EQ(resolveSourcePath(QStringLiteral("/abs/model.ply"), http), QStringLiteral("/abs/model.ply"));
    // Only the lower-case scheme counts as a URL.
    EXPECT_EQ(resolveSourcePath(QStringLiteral("HTTP://x/a.jpg"), http), QStringLiteral("unrecognized source"));
}

TEST(IndexPaths, ReferencesLeavingTheDatasetAreRefused)
{
    const QString local = QStringLiteral("/srv/site/index.sli");
    const QString http = QStringLiteral("http://example.org/data/site.sli");
    // refusedReference returns a null string when it accepts a reference and a non-null one when
    // it refuses; paths that stay inside the folder, a "..." name and doubled slashes are
    // accepted.
    for (const QString &accepted : {QStringLiteral("./photos/a.jpg"), QStringLiteral("./a/../b.jpg"),
                                    QStringLiteral("http://other/x.jpg"), QStringLiteral("photos/a.jpg"),
                                    QStringLiteral("./.../a.jpg"), QStringLiteral("./a//b.jpg")})
        EXPECT_TRUE(refusedReference(accepted, local).isNull()) << accepted.toStdString();
    // For an index read over http, climbing with "./../" is not refused here.
    EXPECT_TRUE(refusedReference(QStringLiteral("./../up.jpg"), http).isNull()); // the server's business
    // Refused: climbing above the index folder, absolute local paths, file URLs, and references
    // that resolve to the folder itself ("./", "././/", "./a/..").
    for (const QString &refused : {QStringLiteral("./../site2/a.jpg"), QStringLiteral("./a/../../b.jpg"),
                                   QStringLiteral("/etc/passwd"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("./"), QStringLiteral("././/"), QStringLiteral("./a/..")})
        EXPECT_FALSE(refusedReference(refused, local).isNull()) << refused.toStdString();
    // An index from the network names no local file at all.
    EXPECT_FALSE(refusedReference(QStringLiteral("/etc/passwd"), http).isNull());
}

TEST(IndexPaths, RelativeLocationUsesTheAbsoluteFolder)
{
    // A relative index location is made absolute against QDir::currentPath() before the reference
    // is joined.
    EXPECT_EQ(resolveSourcePath(QStringLiteral("./m.ply"), QStringLiteral("sub/index.sli")),
              QDir::currentPath() + QStringLiteral("/sub/m.ply"));
}

TEST(IndexTexts, GeographicCoordinates)
{
    // Degrees, minutes/60 and seconds/3600 are summed and W or S negates: "S 1d 0m 36s" gives -(1
    // + 36/3600) = -1.01. fallbackLongitude and "12d 30m" (no seconds) read as 0.
    EXPECT_NEAR(geoCoordinateDegrees(QStringLiteral("W 11d 20m 30s")), -(11.0 + 20.0 / 60 + 30.0 / 3600), 1e-12);
    EXPECT_NEAR(geoCoordinateDegrees(QStringLiteral("N 44d 30m 12.5s")), 44.0 + 0.5 + 12.5 / 3600, 1e-12);
    EXPECT_NEAR(geoCoordinateDegrees(QStringLiteral("E 11d 2m 3s")), 11.0 + 2.0 / 60 + 3.0 / 3600, 1e-12);
    EXPECT_NEAR(geoCoordinateDegrees(QStringLiteral("S 1d 0m 36s")), -1.01, 1e-12);
    EXPECT_EQ(geoCoordinateDegrees(QLatin1String(fallbackLongitude)), 0.0);
    EXPECT_EQ(geoCoordinateDegrees(QStringLiteral("12d 30m")), 0.0);
    // A lower-case s (seconds) is not the southern hemisphere.
    EXPECT_GT(geoCoordinateDegrees(QStringLiteral("44d 30m 12s")), 0.0);
}

TEST(IndexTexts, AltitudeDropsLowerCaseUnits)
{
    // Lower-case unit letters and surrounding spaces are dropped, so " -3 km " is -3; an
    // upper-case "M" is not dropped and, with no number left, reads 0.
    EXPECT_DOUBLE_EQ(altitudeValue(QStringLiteral("12.5 m")), 12.5);
    EXPECT_DOUBLE_EQ(altitudeValue(QStringLiteral(" -3 km ")), -3.0);
    EXPECT_DOUBLE_EQ(altitudeValue(QLatin1String(fallbackAltitude)), 0.0);
    EXPECT_DOUBLE_EQ(altitudeValue(QStringLiteral("M")), 0.0);
}

TEST(IndexTexts, AcquisitionTimes)
{
    // The accepted form is "yyyy:MM:dd hh:mm:ss"; fallbackTime, a doubled space and empty text
    // give an invalid QDateTime.
    const QDateTime t = acquisitionTime(QStringLiteral("2009:05:17 10:20:30"));
    ASSERT_TRUE(t.isValid());
    EXPECT_EQ(t.date(), QDate(2009, 5, 17));
    EXPECT_EQ(t.time(), QTime(10, 20, 30));
    EXPECT_FALSE(acquisitionTime(QLatin1String(fallbackTime)).isValid());
    EXPECT_FALSE(acquisitionTime(QStringLiteral("2009:05:17  10:20:30")).isValid());
    EXPECT_FALSE(acquisitionTime(QString()).isValid());
    // Whatever the path taken, the answer is the general date parser's.
    for (const char *text : {"2009:02:30 10:00:00", "2008:02:29 23:59:59", "2009:13:01 10:00:00", "2009:05:17 24:00:00",
                             "2009:05:17 10:20:30 UTC", "2009:05:17 10:20:30x", "0000:01:01 00:00:00", "2009:5:17 10:20:30",
                             "2009-05-17 10:20:30", "+009:05:17 10:20:30"}) {
        // The expected answer splits on single spaces and parses only fields 0 and 1, so a
        // trailing " UTC" field is ignored while "10:20:30x" is invalid.
        const QStringList fields = QString::fromLatin1(text).split(QLatin1Char(' '));
        const QDate date = QDate::fromString(fields.value(0), QStringLiteral("yyyy:MM:dd"));
        const QTime time = QTime::fromString(fields.value(1), QStringLiteral("hh:mm:ss"));
        EXPECT_EQ(acquisitionTime(QLatin1String(text)), date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime())
            << text;
    }
}
