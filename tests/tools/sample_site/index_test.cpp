// The sample site's dataset index, plain-mesh index and project document,
// read back through the viewer's own reader.
#include "tests/tools/sample_site/sample_site_fixture.h"

#include "base/index_texts.h"
#include "tools/sample_site/sample_geo_frame.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace sitetest;

namespace {

// Only requires the sample site to exist; each test reads the index files it needs.
class SampleIndexTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(smallSite().isEmpty()) << makeError().toStdString(); }
};

// Returns an empty array when the file cannot be opened, so a missing file shows up as empty in
// the byte comparisons.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SampleIndexTest, IndexHasBothCollectionsOnTheirBarsWithEveryFilePresent)
{
    const ReadIndex index = readIndex("site.sli");
    ASSERT_TRUE(index.ok) << index.errors.join('\n').toStdString();
    EXPECT_TRUE(index.errors.isEmpty()) << index.errors.join('\n').toStdString();
    // The reader is owned by the ReadIndex result and stays valid while index is in scope.
    const sightlineIndexRead &site = *index.reader;
    const QString dir = QDir(smallSite()).absolutePath();
    // File names in the index resolve against the site directory as absolute paths.
    EXPECT_EQ(site.modelFileName(), dir + "/site.crn");
    EXPECT_EQ(site.mapFileName(), dir + "/minimap.jpg");
    EXPECT_TRUE(QFile::exists(site.modelFileName()));
    EXPECT_TRUE(QFile::exists(site.mapFileName()));

    ASSERT_EQ(site.collectionCount(), 2);
    const PhotoCollection &ground = site.collection(0);
    const PhotoCollection &aerial = site.collection(1);
    // The ground bar sits at the bottom and the aerial bar at the top.
    EXPECT_EQ(ground.thumbnailBarSide(), Bottom);
    EXPECT_EQ(aerial.thumbnailBarSide(), Top);
    EXPECT_EQ(ground.shotCount(), smallOptions().groundPhotos);
    EXPECT_EQ(aerial.shotCount(), smallOptions().aerialPhotos);
    for (const PhotoCollection *c : {&ground, &aerial}) {
        // Every shot is projectable with a finite, positive depth.
        ASSERT_EQ(c->cameraCount(), c->shotCount());
        for (int id = 0; id < c->shotCount(); ++id) {
            EXPECT_TRUE(QFile::exists(c->colormapFileName(id))) << c->colormapFileName(id).toStdString();
            EXPECT_TRUE(QFile::exists(c->thumbnailFileName(id))) << c->thumbnailFileName(id).toStdString();
            EXPECT_TRUE(c->colormapFileName(id).endsWith(".jpg"));
            // A depth above 0.4 together with finiteness rules out zero, negative and NaN depths.
            EXPECT_GT(c->depth(id), 0.4f);
            EXPECT_TRUE(std::isfinite(c->depth(id)));
        }
    }
    // Ground thumbnails are JPEG while aerial thumbnails are DDS mipmap chains, the pair of
    // formats files_test decodes.
    EXPECT_TRUE(ground.thumbnailFileName(0).endsWith(".jpg"));
    EXPECT_TRUE(aerial.thumbnailFileName(0).endsWith(".dds"));
}

TEST_F(SampleIndexTest, AcquisitionTimesAreValidAndSpreadOverSeveralDays)
{
    const ReadIndex index = readIndex("site.sli");
    ASSERT_TRUE(index.ok);
    QSet<QDate> days;
    for (int c = 0; c < index.reader->collectionCount(); ++c) {
        const PhotoCollection &collection = index.reader->collection(c);
        for (int i = 0; i < collection.shotCount(); ++i) {
            // The stored time text is parsed by acquisitionTime; an unparseable value gives an
            // invalid date-time and fails with the raw text.
            const QDateTime time = sli::acquisitionTime(collection.time(i));
            ASSERT_TRUE(time.isValid()) << collection.time(i).toStdString();
            days.insert(time.date());
        }
    }
    // Collecting dates in a set counts distinct days, so at least three different days must occur
    // across both collections.
    EXPECT_GE(days.size(), 3);
}

TEST_F(SampleIndexTest, GeographicPositionsAgreeWithTheCamerasThroughTheFrameTransform)
{
    const ReadIndex index = readIndex("site.sli");
    ASSERT_TRUE(index.ok);
    const sightlineIndexRead &site = *index.reader;
    // m is a row-major 4x4 matrix: row r uses m[4r] to m[4r+3], with the translation in m[4r+3].
    const std::array<double, 16> &m = site.frameTransform();
    const std::array<double, 3> &offset = site.metricOffset();
    // Metres per degree are 3600 arc seconds times the frame's metres per arc second.
    const double perDegree = 3600.0 * sample::SampleGeoFrame::kMetresPerArcSecond;
    // Geographic values to map metres, as the viewer's minimap converts a
    // photo's (latitude, longitude, altitude) and a map corner's (a, b).
    auto toMap = [&](double a, double b, double altitude) {
        // Scales degrees to metres and subtracts the metric offset on each axis; map corners use
        // altitude 0 because only their first two axes are compared.
        return std::array<double, 3>{{a * perDegree - offset[0], b * perDegree - offset[1], altitude - offset[2]}};
    };
    const std::array<double, 3> top =
        toMap(site.mapTopCorner()[0], site.mapTopCorner()[1], 0.0);
    const std::array<double, 3> bottom =
        toMap(site.mapBottomCorner()[0], site.mapBottomCorner()[1], 0.0);
    for (int c = 0; c < site.collectionCount(); ++c) {
        const PhotoCollection &collection = site.collection(c);
        for (int i = 0; i < collection.shotCount(); ++i) {
            const qvx::Point3f t = collection.camera(i).translation;
            const double p[3] = {t.x(), t.y(), t.z()};
            const std::array<double, 3> geo =
                toMap(sli::geoCoordinateDegrees(collection.latitude(i)),
                      sli::geoCoordinateDegrees(collection.longitude(i)), sli::altitudeValue(collection.altitude(i)));
            for (int row = 0; row < 3; ++row) {
                // Applies row `row` of m to the camera position. For row 0 this is m[0]x + m[1]y +
                // m[2]z + m[3], which must come within 0.02 of the geographic value.
                const double framed = m[size_t(row * 4)] * p[0] + m[size_t(row * 4 + 1)] * p[1]
                                      + m[size_t(row * 4 + 2)] * p[2] + m[size_t(row * 4 + 3)];
                EXPECT_NEAR(framed, geo[size_t(row)], 0.02) << "collection " << c << " photo " << i << " axis " << row;
            }
            // The minimap picture covers every photo position.
            EXPECT_GT(geo[0], std::min(top[0], bottom[0]));
            EXPECT_LT(geo[0], std::max(top[0], bottom[0]));
            EXPECT_GT(geo[1], std::min(top[1], bottom[1]));
            EXPECT_LT(geo[1], std::max(top[1], bottom[1]));
        }
    }
    // The frame is not the identity: the site's grid is turned against the map.
    EXPECT_GT(std::abs(m[1]), 0.1);
    // The site lies around longitude 8.9366, latitude 38.96 (where F10 flies).
    const PhotoCollection &ground = site.collection(0);
    EXPECT_NEAR(sli::geoCoordinateDegrees(ground.longitude(0)), 8.9366, 0.01);
    EXPECT_NEAR(sli::geoCoordinateDegrees(ground.latitude(0)), 38.96, 0.01);
}

TEST_F(SampleIndexTest, PlainMeshIndexAndProjectDescribeTheSameSite)
{
    const ReadIndex crn = readIndex("site.sli");
    const ReadIndex mesh = readIndex("site-mesh.sli");
    const ReadIndex project = readIndex("project.xml");
    // Only the plain-mesh and project errors are shown; the multiresolution index is checked in
    // the other tests.
    ASSERT_TRUE(crn.ok && mesh.ok && project.ok) << (mesh.errors + project.errors).join('\n').toStdString();
    EXPECT_TRUE(project.errors.isEmpty());
    const QString dir = QDir(smallSite()).absolutePath();
    EXPECT_EQ(mesh.reader->modelFileName(), dir + "/site.ply");
    EXPECT_EQ(project.reader->modelFileName(), dir + "/site.ply");
    // The project names the plain mesh and an ortho plane as its background.
    EXPECT_EQ(project.reader->backgroundKind(), OrthoPlane);

    // The project holds every shot in one collection, in the order of the multiresolution index's
    // collections. k counts across both of them.
    ASSERT_EQ(project.reader->collectionCount(), 1);
    const PhotoCollection &all = project.reader->collection(0);
    int k = 0;
    for (int c = 0; c < crn.reader->collectionCount(); ++c) {
        const PhotoCollection &collection = crn.reader->collection(c);
        for (int i = 0; i < collection.shotCount(); ++i, ++k) {
            ASSERT_LT(k, all.shotCount());
            EXPECT_EQ(all.colormapFileName(k), collection.colormapFileName(i));
            const qvx::Shotf &a = all.camera(k);
            const qvx::Shotf &b = collection.camera(i);
            // Rotation, x translation and focal length are compared exactly, so the two readers
            // must produce bitwise equal values.
            EXPECT_EQ(a.rotation, b.rotation);
            EXPECT_EQ(a.translation.x(), b.translation.x());
            EXPECT_EQ(a.FocalMm, b.FocalMm);
        }
    }
    // Ensures the project has no shots beyond those of the two collections.
    EXPECT_EQ(k, all.shotCount());
}

TEST_F(SampleIndexTest, TheSameSeedGivesTheSameFiles)
{
    QTemporaryDir again;
    QString error;
    // Builds a second site in a temporary directory, which is removed when `again` goes out of
    // scope.
    ASSERT_TRUE(makeSite(again.path(), &error)) << error.toStdString();
    for (const char *name : {"site.sli", "site-mesh.sli", "project.xml", "site.crn", "site.ply", "minimap.jpg",
                             "ground/g001.jpg", "aerial/thumbs/a001.dds"}) {
        const QByteArray first = fileBytes(QDir(smallSite()).filePath(name));
        // An empty first file means it is missing, which would otherwise make the equality below
        // pass trivially.
        EXPECT_FALSE(first.isEmpty()) << name;
        EXPECT_TRUE(first == fileBytes(QDir(again.path()).filePath(name))) << name << " differs between runs";
    }
}

// The index example of the README is a document the reader takes whole.
TEST(ReadmeIndexExample, ReadsWithoutAnyReport)
{
    const QString readme = QString::fromUtf8(fileBytes(QStringLiteral(VEDUTA_SOURCE_DIR "/README.md")));
    // Takes the first xml fence; 7 is the length of the fence opening including its newline.
    const int start = readme.indexOf(QStringLiteral("```xml\n"));
    ASSERT_GE(start, 0);
    // The closing fence is searched only after the opening one, so an earlier closing fence is not
    // picked up.
    const int end = readme.indexOf(QStringLiteral("\n```"), start + 7);
    ASSERT_GT(end, start);
    // Takes the text between the fences. With the opening fence at 100, the example starts at 107
    // and stops before the newline that precedes the closing fence.
    const QByteArray example = readme.mid(start + 7, end - start - 7).toLatin1();
    sightlineIndexRead reader;
    QStringList errors;
    // Every reported error is collected as "title: body" so the test can show them all.
    QObject::connect(&reader, &sightlineIndexRead::error,
                     [&errors](const QString &title, const QString &body) { errors << title + ": " + body; });
    char *data = new char[size_t(example.size())];
    std::copy(example.begin(), example.end(), data);
    // The path gives the reader its directory. The relative model name in the example therefore
    // resolves to site.crn beside it, as checked below.
    ASSERT_TRUE(reader.read(data, example.size(), QStringLiteral("/srv/veduta/site.sli")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(reader.collectionCount(), 1);
    EXPECT_EQ(reader.collection(0).cameraCount(), 1);
    EXPECT_EQ(reader.modelFileName(), QStringLiteral("/srv/veduta/site.crn"));
    // The camera's y translation must match the example's value to within 1e-4.
    EXPECT_NEAR(reader.collection(0).camera(0).translation.y(), -29.4321156f, 1e-4f);
}

} // namespace
