// The index reader over whole documents: defaults, every element, the exact
// error texts and their order, and malformed documents.
#include <gtest/gtest.h>

#include <cmath>

#include "base/viewer_settings.h"
#include "tests/base/index/read_helper.h"

using namespace indextest;

namespace {

// Title shared by every structural failure; bytes that do not parse at all get "Wrong file format"
// instead.
const QString structure = QStringLiteral("Wrong index file format");

// The reader publishes its start camera and background into the global ViewerSettings, and later
// tests read them back, so every test starts from a reset.
class IndexReader : public ::testing::Test
{
protected:
    void SetUp() override { ViewerSettings::global().reset(); }
};

// Compares only these fields with a default-constructed Shotf; k[2], k[3], DistorCenterPx and
// cameraType are not checked.
bool isDefaultCamera(const qvx::Shotf &c)
{
    const qvx::Shotf d;
    return c.FocalMm == d.FocalMm && c.ViewportPx == d.ViewportPx && c.PixelSizeMm == d.PixelSizeMm
        && c.CenterPx == d.CenterPx && c.k[0] == d.k[0] && c.k[1] == d.k[1] && c.rotation == d.rotation
        && c.translation == d.translation;
}

} // namespace

TEST_F(IndexReader, EmptySceneKeepsEveryDefault)
{
    const ReadOutcome r = readText(QStringLiteral("<scene/>"));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.isEmpty());
    const sightlineIndex &i = *r.index;
    EXPECT_TRUE(i.modelFileName().isEmpty());
    EXPECT_EQ(i.collectionCount(), 0);
    EXPECT_TRUE(isDefaultCamera(i.startCamera()));
    EXPECT_EQ(i.speed(), 1.0f);
    // k % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a 4×4 matrix, so the default frame
    // is the identity.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(i.frameTransform()[k], k % 5 == 0 ? 1.0 : 0.0);
    EXPECT_EQ(i.metricOffset(), (std::array<double, 3>{{0, 0, 0}}));
    EXPECT_EQ(i.backgroundKind(), PlainColour);
    EXPECT_EQ(i.backgroundColor(), (std::array<float, 4>{{0, 0, 0, 1}}));
    EXPECT_TRUE(i.skyVertices().isEmpty());
    EXPECT_FALSE(i.lightingEnabled());
    EXPECT_EQ(i.upDirection(), (std::array<float, 3>{{0, 1, 0}}));
    EXPECT_EQ(i.forwardDirection(), (std::array<float, 3>{{0, 0, -1}}));
    EXPECT_TRUE(i.mapName().isEmpty());
    EXPECT_EQ(i.mapTopCorner(), (std::array<double, 3>{{0, 0, 0}}));
    EXPECT_EQ(i.mapBottomCorner(), (std::array<double, 3>{{0, 0, 0}}));
}

TEST_F(IndexReader, UnparsableBytesAreAFileFormatError)
{
    // An empty array, an unclosed root and non-XML text each give exactly one error, with the
    // file-format title and the parse-failure body.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("<scene>"), QByteArray("not xml at all")}) {
        const ReadOutcome r = readBytes(bytes);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.errors.size(), 1);
        EXPECT_EQ(r.errors[0].first, QStringLiteral("Wrong file format"));
        EXPECT_EQ(r.errors[0].second, QStringLiteral("Failed to parse index file!"));
    }
}

TEST_F(IndexReader, NullOrNegativeSizedInputIsAParseFailure)
{
    sightlineIndexRead reader;
    QStringList bodies;
    QObject::connect(&reader, &sightlineIndexRead::error, [&](const QString &, const QString &b) { bodies << b; });
    // A null pointer with a positive size, and below a negative size, are both refused as a parse
    // failure rather than read.
    EXPECT_FALSE(reader.read(nullptr, 12, QStringLiteral("/x.sli")));
    sightlineIndexRead negative;
    QObject::connect(&negative, &sightlineIndexRead::error, [&](const QString &, const QString &b) { bodies << b; });
    EXPECT_FALSE(negative.read(new char[4]{'<', 'a', '/', '>'}, -4, QStringLiteral("/x.sli")));
    EXPECT_EQ(bodies, QStringList({QStringLiteral("Failed to parse index file!"),
                                   QStringLiteral("Failed to parse index file!")}));
}

TEST_F(IndexReader, RootMustBeSceneOrQuarryProject)
{
    // The root name is matched case-sensitively: "Scene" is neither accepted root.
    const ReadOutcome r = readText(QStringLiteral("<Scene/>"));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0].first, structure);
    EXPECT_EQ(r.errors[0].second, QStringLiteral("Expected \"scene|QuarryProject\" tag, but found \"Scene\"!"));
}

TEST_F(IndexReader, TextEndsAtTheFirstZeroByte)
{
    QByteArray bytes("<scene upDir=\"1 0 0\"/>");
    bytes.append('\0');
    bytes.append("<garbage that would not parse");
    const ReadOutcome r = readBytes(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.index->upDirection(), (std::array<float, 3>{{1, 0, 0}}));

    // The explicit length 13 (8 bytes of "<scene/>", the zero, and 4 of "<x/>") keeps the bytes
    // after the zero in the array, so the cut is made by the reader.
    QByteArray cut("<scene/>\0<x/>", 13);
    EXPECT_TRUE(readBytes(cut).ok);
}

TEST_F(IndexReader, BytesAreLatin1WhateverTheDeclaration)
{
    // Byte 0xE9 reads as é through Latin-1, although the declaration says UTF-8.
    QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><scene><collection thumbnailBar=\"top\" "
                     "shotColor=\"1 1 1\" name=\"Caf\xe9\"/></scene>");
    const ReadOutcome r = readBytes(bytes);
    ASSERT_TRUE(r.ok) << r.bodies().join('\n').toStdString();
    ASSERT_EQ(r.index->collectionCount(), 1);
    EXPECT_EQ(r.index->collection(0).name(), QStringLiteral("Caf\u00e9"));
}

TEST_F(IndexReader, UnknownChildrenAndCommentsStopTheRead)
{
    struct Case
    {
        QString children;
        QString body;
    };
    // Comments, text and processing instructions are checked as tags under their node names, such
    // as "#comment" and "#text". In the collection and background the message names the one tag
    // expected instead.
    const Case cases[] = {
        {QStringLiteral("<!-- note --><model filename=\"./m.ply\"/>"), QStringLiteral("Unknown tag: \"#comment\"!")},
        {QStringLiteral("<models filename=\"./m.ply\"/>"), QStringLiteral("Unknown tag: \"models\"!")},
        {QStringLiteral("<camera><!-- c --></camera>"), QStringLiteral("Unknown tag: \"#comment\"!")},
        {QStringLiteral("<camera><startcam/></camera>"), QStringLiteral("Unknown tag: \"startcam\"!")},
        {QStringLiteral("loose text"), QStringLiteral("Unknown tag: \"#text\"!")},
        {collection(QStringLiteral("<!-- c -->")), QStringLiteral("Expected \"shot\" tag, but found \"#comment\"!")},
        {collection(QStringLiteral("<photo/>")), QStringLiteral("Expected \"shot\" tag, but found \"photo\"!")},
        {QStringLiteral("<background rgb=\"0 0 0\"><sphere><vertex/><ring/></sphere></background>"),
         QStringLiteral("Expected \"vertex\" tag, but found \"ring\"!")},
        {QStringLiteral("<background rgb=\"0 0 0\"><!-- c --><sphere/></background>"),
         QStringLiteral("Expected \"sphere\" tag, but found \"#comment\"!")},
        {QStringLiteral("<background rgb=\"0 0 0\"><plane/></background>"),
         QStringLiteral("Expected \"sphere\" tag, but found \"plane\"!")},
    };
    // Each case must stop at its first problem, with exactly one error.
    for (const Case &c : cases) {
        const ReadOutcome r = readText(scene(c.children));
        EXPECT_FALSE(r.ok) << c.children.toStdString();
        ASSERT_EQ(r.errors.size(), 1) << c.children.toStdString();
        EXPECT_EQ(r.errors[0].first, structure);
        EXPECT_EQ(r.errors[0].second, c.body);
    }
}

TEST_F(IndexReader, AFailureStopsBeforeLaterChildren)
{
    const ReadOutcome r = readText(scene(QStringLiteral("<lighting enabled=\"true\"/><bogus/>"
                                                        "<model filename=\"./m.ply\"/>")));
    EXPECT_FALSE(r.ok);
    // The lighting element before the unknown tag has already been applied; the model after it is
    // never read.
    EXPECT_TRUE(r.index->lightingEnabled());
    EXPECT_TRUE(r.index->modelFileName().isEmpty());
}

TEST_F(IndexReader, RequiredAttributesAreReportedInOrder)
{
    struct Case
    {
        QString children;
        QString body;
    };
    // Each case supplies the attributes checked before the missing one, so the error names the
    // first missing attribute in the reader's order. For example, a shot with id and colormap but
    // no sem reports sem.
    const Case cases[] = {
        {QStringLiteral("<model/>"), QStringLiteral("Expected \"filename\" attribute in tag \"model\"!")},
        {QStringLiteral("<lighting/>"), QStringLiteral("Expected \"enabled\" attribute in tag \"lighting\"!")},
        {QStringLiteral("<frame map_name=\"./m.jpg\"/>"), QStringLiteral("Expected \"transform\" attribute in tag \"frame\"!")},
        {QStringLiteral("<background/>"), QStringLiteral("Expected \"rgb\" attribute in tag \"background\"!")},
        {QStringLiteral("<collection/>"), QStringLiteral("Expected \"thumbnailBar\" attribute in tag \"collection\"!")},
        {QStringLiteral("<collection thumbnailBar=\"top\"/>"),
         QStringLiteral("Expected \"shotColor\" attribute in tag \"collection\"!")},
        {collection(QStringLiteral("<shot/>")), QStringLiteral("Expected \"id\" attribute in tag \"shot\"!")},
        {collection(QStringLiteral("<shot id=\"0\" colormap=\"./a\"/>")),
         QStringLiteral("Expected \"sem\" attribute in tag \"shot\"!")},
        {collection(QStringLiteral("<shot id=\"0\" sem=\"0\" colormap=\"./a\" thumbnail=\"./b\" depth=\"1\"/>")),
         QStringLiteral("Expected \"projectable\" attribute in tag \"shot\"!")},
        {collection(QStringLiteral("<shot id=\"0\" sem=\"0\" colormap=\"./a\" thumbnail=\"./b\" projectable=\"false\"/>")),
         QStringLiteral("Expected \"depth\" attribute in tag \"shot\"!")},
    };
    for (const Case &c : cases) {
        const ReadOutcome r = readText(scene(c.children));
        EXPECT_FALSE(r.ok) << c.children.toStdString();
        EXPECT_EQ(r.bodies(), QStringList(c.body)) << c.children.toStdString();
        // A collection that fails is not added to the index.
        EXPECT_EQ(r.index->collectionCount(), 0);
    }
}

TEST_F(IndexReader, AShotWithoutColormapRejectsItsWholeCollection)
{
    const QString shots = shot(0) + shot(1)
        + QStringLiteral("<shot id=\"2\" sem=\"0\" thumbnail=\"./t.jpg\" projectable=\"true\" depth=\"1\"/>") + shot(3);
    // The first collection is complete and kept. The second is dropped whole because of shot 2,
    // although its shots 0, 1 and 3 are complete.
    const ReadOutcome r = readText(scene(collection(shot(0)) + collection(shots)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bodies(), QStringList(QStringLiteral("Expected \"colormap\" attribute in tag \"shot\"!")));
    EXPECT_EQ(r.index->collectionCount(), 1); // only the first, complete one
}

TEST_F(IndexReader, ExpectedAttributesReportButReadingGoesOn)
{
    const QString bare = QStringLiteral(
        "<shot id=\"0\" sem=\"3\" colormap=\"./a.jpg\" thumbnail=\"./t.jpg\" projectable=\"false\" depth=\"1\" "
        "longitude=\"E 1d 2m 3s\" altitude=\"3 m\"/>");
    const ReadOutcome r = readText(scene(collection(bare)));
    ASSERT_TRUE(r.ok);
    // Missing position or time attributes are reported with the structure title, but ok stays true
    // and each gets a fallback text.
    EXPECT_EQ(r.bodies(), QStringList({QStringLiteral("Expected \"latitude\" attribute in tag \"shot\"!"),
                                       QStringLiteral("Expected \"time\" attribute in tag \"shot\"!")}));
    for (const auto &e : r.errors)
        EXPECT_EQ(e.first, structure);
    ASSERT_EQ(r.index->collectionCount(), 1);
    const PhotoCollection &c = r.index->collection(0);
    EXPECT_EQ(c.latitude(0), QStringLiteral("N  0d 0m 0.0s"));
    EXPECT_EQ(c.time(0), QStringLiteral("0.0"));
    EXPECT_EQ(c.longitude(0), QStringLiteral("E 1d 2m 3s"));
    EXPECT_EQ(c.altitude(0), QStringLiteral("3 m"));
}

TEST_F(IndexReader, AllShotFallbacksInTableOrder)
{
    const QString bare = QStringLiteral(
        "<shot id=\"0\" sem=\"3\" colormap=\"./a.jpg\" thumbnail=\"./t.jpg\" projectable=\"false\" depth=\"1\"/>");
    const ReadOutcome r = readText(scene(collection(bare)));
    ASSERT_TRUE(r.ok);
    // The four fallbacks are reported in this fixed order: longitude, latitude, altitude, time.
    EXPECT_EQ(r.bodies(), QStringList({QStringLiteral("Expected \"longitude\" attribute in tag \"shot\"!"),
                                       QStringLiteral("Expected \"latitude\" attribute in tag \"shot\"!"),
                                       QStringLiteral("Expected \"altitude\" attribute in tag \"shot\"!"),
                                       QStringLiteral("Expected \"time\" attribute in tag \"shot\"!")}));
    const PhotoCollection &c = r.index->collection(0);
    EXPECT_EQ(c.longitude(0), QStringLiteral("E  0d 0m 0.0s"));
    EXPECT_EQ(c.altitude(0), QStringLiteral("0.0 m"));
}

TEST_F(IndexReader, ACollectionWithEveryValue)
{
    // Shots are given in the order id 1, then id 0, to show that the per-shot lists keep document
    // order while idToIndex maps ids to positions.
    const ReadOutcome r = readText(
        scene(collection(shot(1) + shot(0),
                         QStringLiteral("name=\"north\" frameletsScale=\"0.5\" projectionReliability=\"0.25\"")),
              QString()),
        QStringLiteral("/srv/site/index.sli"));
    ASSERT_TRUE(r.ok) << r.bodies().join('\n').toStdString();
    EXPECT_TRUE(r.errors.isEmpty());
    const PhotoCollection &c = r.index->collection(0);
    EXPECT_EQ(c.name(), QStringLiteral("north"));
    EXPECT_EQ(c.frameletsScale(), 0.5f);
    EXPECT_EQ(c.projectionReliability(), 0.25f);
    EXPECT_EQ(c.thumbnailBarSide(), Bottom);
    EXPECT_EQ(c.shotColor(), (std::array<float, 4>{{1, 0, 0, 1}}));
    EXPECT_EQ(c.shotCount(), 2);
    EXPECT_EQ(c.cameraCount(), 2);
    EXPECT_EQ(c.semValues(), (QVector<int>{10, 0}));
    // idToIndex {1, 0}: id 0 sits at position 1 and id 1 at position 0.
    EXPECT_EQ(c.idToIndex(), (QVector<int>{1, 0}));
    // File names are looked up by id and resolved against the index's directory, /srv/site.
    EXPECT_EQ(c.colormapFileName(1), QStringLiteral("/srv/site/img/1.jpg"));
    EXPECT_EQ(c.colormapFileName(0), QStringLiteral("/srv/site/img/0.jpg"));
    EXPECT_EQ(c.thumbnailFileName(0), QStringLiteral("/srv/site/thumb/0.jpg"));
    EXPECT_EQ(c.depth(0), 5.0f);
    EXPECT_EQ(c.latitude(1), QStringLiteral("N 44d 30m 12.5s"));
    EXPECT_EQ(c.time(0), QStringLiteral("2009:05:17 10:20:30"));

    const qvx::Shotf &cam = c.camera(0);
    EXPECT_EQ(cam.translation, qvx::Point3f(1, 2, 3));
    EXPECT_EQ(cam.rotation, qvx::Matrix44f::identity());
    EXPECT_EQ(cam.FocalMm, 35.5f);
    EXPECT_EQ(cam.ViewportPx, (qvx::Point2<std::int32_t>(1024, 768)));
    EXPECT_EQ(cam.CenterPx, qvx::Point2f(512, 384));
    EXPECT_EQ(cam.PixelSizeMm, qvx::Point2f(0.01f, 0.02f));
    EXPECT_EQ(cam.k[0], 0.1f);
    EXPECT_EQ(cam.k[1], -0.2f);
    // Only two distortion terms are taken, so k[2], DistorCenterPx and cameraType keep their
    // defaults.
    EXPECT_EQ(cam.k[2], 0.0f);
    EXPECT_EQ(cam.DistorCenterPx, qvx::Point2f());
    EXPECT_EQ(cam.cameraType, 0);
}

TEST_F(IndexReader, ThumbnailBarAndShotColourSyntax)
{
    const ReadOutcome r = readText(scene(
        QStringLiteral("<collection thumbnailBar=\"top\" shotColor=\" 1 0 0\"/>"
                       "<collection thumbnailBar=\"Top\" shotColor=\"0.5   0.25 1\"/>")));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.index->collectionCount(), 2);
    // "top" gives Top, while "Top" below gives Bottom: the match is case-sensitive and anything
    // else means Bottom.
    EXPECT_EQ(r.index->collection(0).thumbnailBarSide(), Top);
    // The leading space is an empty first field: the colours shift by one.
    EXPECT_EQ(r.index->collection(0).shotColor(), (std::array<float, 4>{{0, 1, 0, 1}}));
    EXPECT_EQ(r.index->collection(1).thumbnailBarSide(), Bottom);
    EXPECT_EQ(r.index->collection(1).shotColor(), (std::array<float, 4>{{0.5f, 0.25f, 1, 1}}));
    // A collection with no shots is valid.
    EXPECT_EQ(r.index->collection(1).shotCount(), 0);
}

TEST_F(IndexReader, ShotsWithoutACameraKeepTheirPlaceInThePerShotLists)
{
    // Shot 0's "True" is not the exact "true", and shots 1 and 3 have non-finite depths, so none
    // of the three gets a camera.
    const QString shots = shot(0).replace(QStringLiteral("projectable=\"true\""), QStringLiteral("projectable=\"True\""))
        + shot(1).replace(QStringLiteral("depth=\"5\""), QStringLiteral("depth=\"nan\""))
        + shot(2).replace(QStringLiteral("depth=\"5\""), QStringLiteral("depth=\"7\""))
        + shot(3).replace(QStringLiteral("depth=\"5\""), QStringLiteral("depth=\"inf\""));
    const ReadOutcome r = readText(scene(collection(shots)));
    ASSERT_TRUE(r.ok) << r.bodies().join('\n').toStdString();
    EXPECT_TRUE(r.errors.isEmpty());
    const PhotoCollection &c = r.index->collection(0);
    EXPECT_EQ(c.shotCount(), 4);
    EXPECT_EQ(c.semValues().size(), 4);
    EXPECT_EQ(c.idToIndex().size(), 4);
    EXPECT_EQ(c.times().size(), 4);
    // Only shot 2 has a camera, and it sits at camera position 0.
    ASSERT_EQ(c.cameraCount(), 1);
    ASSERT_EQ(c.depths().size(), 1);
    EXPECT_EQ(c.depth(0), 7.0f);
}

TEST_F(IndexReader, CameraAttributeMissingGivesTheDefaultCameraOnce)
{
    // Cases: a camera without FocalMm, a shot with an empty camera child, a comment in the
    // camera's place, and a complete shot 3.
    const QString noFocal = QStringLiteral("<QVXCamera %1/>").arg(cameraAttributes()).remove(QStringLiteral("FocalMm=\"35.5\""));
    const QString noChild;
    const QString comment = QStringLiteral("<!-- camera -->");
    const ReadOutcome r = readText(scene(collection(shot(0, QString(), &noFocal) + shot(1, QString(), &noChild)
                                                    + shot(2, QString(), &comment) + shot(3))));
    ASSERT_TRUE(r.ok);
    // A child that is not an element is reported with an empty tag name, and TranslationVector is
    // its first missing attribute. Each failing camera reports just one attribute.
    EXPECT_EQ(r.bodies(), QStringList({QStringLiteral("Expected \"FocalMm\" attribute in tag \"QVXCamera\"!"),
                                       QStringLiteral("Expected \"TranslationVector\" attribute in tag \"\"!"),
                                       QStringLiteral("Expected \"TranslationVector\" attribute in tag \"\"!")}));
    const PhotoCollection &c = r.index->collection(0);
    // Failed cameras still take their positions, as default cameras, so the camera list stays in
    // step with the shots.
    ASSERT_EQ(c.cameraCount(), 4);
    EXPECT_TRUE(isDefaultCamera(c.camera(0)));
    EXPECT_TRUE(isDefaultCamera(c.camera(1)));
    EXPECT_TRUE(isDefaultCamera(c.camera(2)));
    EXPECT_FALSE(isDefaultCamera(c.camera(3)));
}

TEST_F(IndexReader, CameraValueSyntax)
{
    // TranslationVector has five numbers (only three are used), FocalMm is not a number,
    // ViewportPx has a double space, PixelSizeMm has one value and LensDistortion has four.
    const QString camera = QStringLiteral(
        "<QVXCamera TranslationVector=\"4 5 6 1 9\" RotationMatrix=\"0 1 0 0  -1 0 0 0  0 0 1 0  0 0 0 1\" "
        "FocalMm=\"abc\" ViewportPx=\"640  480\" CenterPx=\"511.5 383.5\" PixelSizeMm=\"0.5\" "
        "LensDistortion=\"0.1 0.2 0.3 0.4\"/>");
    const ReadOutcome r = readText(scene(collection(shot(0, QString(), &camera))));
    ASSERT_TRUE(r.ok);
    const qvx::Shotf &c = r.index->collection(0).camera(0);
    // The translation is read negated: 4 5 6 gives (−4, −5, −6).
    EXPECT_EQ(c.translation, qvx::Point3f(-4, -5, -6));
    // RotationMatrix fills row by row, so the second number lands at (0, 1).
    EXPECT_EQ(c.rotation(0, 1), 1.0f);
    EXPECT_EQ(c.rotation(1, 0), -1.0f);
    EXPECT_EQ(c.FocalMm, 0.0f);
    EXPECT_EQ(c.ViewportPx, (qvx::Point2<std::int32_t>(640, 0))); // the empty field reads as 0
    // CenterPx's fractional values read as zero here.
    EXPECT_EQ(c.CenterPx, qvx::Point2f(0, 0));
    EXPECT_EQ(c.PixelSizeMm, qvx::Point2f(0.5f, 0));
    EXPECT_EQ(c.k[0], 0.1f);
    EXPECT_EQ(c.k[1], 0.2f);
    // Only the first two distortion terms are taken; k[2] and k[3] stay zero.
    EXPECT_EQ(c.k[2], 0.0f);
    EXPECT_EQ(c.k[3], 0.0f);
}

TEST_F(IndexReader, ShotFrameMovesEveryCameraButNotTheStartCamera)
{
    // Scale 2, a quarter turn about z and a shift; the cameras look along -z.
    const QString frame = QStringLiteral("shotFrame=\"0 -2 0 10  2 0 0 20  0 0 2 30  0 0 0 1\"");
    const QString startCam = QStringLiteral("<camera><StartCam %1/></camera>").arg(cameraAttributes());
    // The start camera lies outside the collection, so shotFrame does not touch it.
    const ReadOutcome r = readText(scene(startCam + collection(shot(0), frame)));
    ASSERT_TRUE(r.ok);
    const qvx::Shotf &c = r.index->collection(0).camera(0);
    // Viewpoint (1, 2, 3) -> M (1, 2, 3, 1).
    EXPECT_FLOAT_EQ(c.translation.x(), -4 + 10);
    EXPECT_FLOAT_EQ(c.translation.y(), 2 + 20);
    EXPECT_FLOAT_EQ(c.translation.z(), 6 + 30);
    // R = I * transpose(M') / 2: the rotation's rows are the frame's columns.
    EXPECT_FLOAT_EQ(c.rotation(0, 0), 0);
    EXPECT_FLOAT_EQ(c.rotation(0, 1), 1);
    EXPECT_FLOAT_EQ(c.rotation(1, 0), -1);
    EXPECT_FLOAT_EQ(c.rotation(2, 2), 1);
    // Still a rigid rotation: nothing in row 3 or column 3 but the 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.rotation(3, k), 0.0f);
        EXPECT_EQ(c.rotation(k, 3), 0.0f);
    }
    EXPECT_EQ(c.rotation(3, 3), 1.0f);
    EXPECT_EQ(r.index->startCamera().translation, qvx::Point3f(1, 2, 3));
    EXPECT_EQ(r.index->startCamera().rotation, qvx::Matrix44f::identity());
}

TEST_F(IndexReader, RotationsFromTheDocumentStayRigid)
{
    // The matrix carries a translation column (5 6 7) and a bottom row (8 9 10 11), yet the result
    // is the identity: only the 3×3 rotation is kept.
    const QString camera = QStringLiteral("<QVXCamera %1/>")
                               .arg(cameraAttributes(QStringLiteral("0 0 0"),
                                                     QStringLiteral("1 0 0 5  0 1 0 6  0 0 1 7  8 9 10 11")));
    const ReadOutcome r = readText(scene(collection(shot(0, QString(), &camera))));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.index->collection(0).camera(0).rotation, qvx::Matrix44f::identity());
    EXPECT_EQ(r.index->collection(0).camera(0).poseMatrix(), qvx::Matrix44f::identity());
}

TEST_F(IndexReader, ShortMatricesRejectTheDocument)
{
    // Fifteen numbers, one short of sixteen.
    const QString shortMatrix = QStringLiteral("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0");
    const QString shortCamera = QStringLiteral("<QVXCamera %1/>").arg(cameraAttributes(QStringLiteral("1 2 3"), shortMatrix));
    struct Case
    {
        QString children;
        QString body;
    };
    const Case cases[] = {
        {QStringLiteral("<frame transform=\"%1\"/>").arg(shortMatrix),
         QStringLiteral("Expected sixteen numbers in attribute \"transform\" of tag \"frame\"!")},
        {collection(shot(0), QStringLiteral("shotFrame=\"%1\"").arg(shortMatrix)),
         QStringLiteral("Expected sixteen numbers in attribute \"shotFrame\" of tag \"collection\"!")},
        {collection(shot(0, QString(), &shortCamera)),
         QStringLiteral("Expected sixteen numbers in attribute \"RotationMatrix\" of tag \"QVXCamera\"!")},
        {QStringLiteral("<camera><StartCam %1/></camera>").arg(cameraAttributes(QStringLiteral("1 2 3"), QString())),
         QStringLiteral("Expected sixteen numbers in attribute \"RotationMatrix\" of tag \"StartCam\"!")},
    };
    for (const Case &c : cases) {
        const ReadOutcome r = readText(scene(c.children));
        EXPECT_FALSE(r.ok) << c.children.toStdString();
        ASSERT_EQ(r.errors.size(), 1) << c.children.toStdString();
        EXPECT_EQ(r.errors[0].first, structure);
        EXPECT_EQ(r.errors[0].second, c.body);
        // Even a failing frame transform leaves no collection, since the read stops before
        // anything after it.
        EXPECT_EQ(r.index->collectionCount(), 0);
    }
}

TEST_F(IndexReader, IdsMustBeZeroToNMinusOneEachOnce)
{
    struct Case
    {
        QVector<int> ids;
        QString body;
    };
    // Ids must be exactly 0 to n−1, each once. The message names the first id that breaks this: 2
    // is out of range for two shots, the second 1 is a duplicate, −1 is below range, and INT_MAX
    // is out of range for one shot.
    const Case cases[] = {
        {{0, 2}, QStringLiteral("Expected shot ids 0 to 1, each once, but found \"2\"!")},
        {{1, 1}, QStringLiteral("Expected shot ids 0 to 1, each once, but found \"1\"!")},
        {{0, -1, 1}, QStringLiteral("Expected shot ids 0 to 2, each once, but found \"-1\"!")},
        {{2147483647}, QStringLiteral("Expected shot ids 0 to 0, each once, but found \"2147483647\"!")},
    };
    for (const Case &c : cases) {
        QString shots;
        for (int id : c.ids)
            shots += shot(id);
        const ReadOutcome r = readText(scene(collection(shots)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.bodies(), QStringList(c.body));
        EXPECT_EQ(r.index->collectionCount(), 0);
    }
    // Ids that are not numbers read as 0, so two of them collide.
    QString twoZeros = shot(0) + shot(1);
    // "one" reads as 0 and collides with shot 0, so "0" is the id reported.
    twoZeros.replace(QStringLiteral("id=\"1\""), QStringLiteral("id=\"one\""));
    const ReadOutcome r = readText(scene(collection(twoZeros)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bodies(), QStringList(QStringLiteral("Expected shot ids 0 to 1, each once, but found \"0\"!")));
}

TEST_F(IndexReader, FileReferencesAreResolvedAgainstTheLocation)
{
    const QString shots = shot(0).replace(QStringLiteral("./img/0.jpg"), QStringLiteral("photos/a.jpg"))
                          + shot(1).replace(QStringLiteral("./img/1.jpg"), QStringLiteral("./photos/a.jpg"));
    const QString doc = scene(QStringLiteral("<model filename=\"./site.crn\"/>") + collection(shots)
                              + QStringLiteral("<frame transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" "
                                               "metric_offset=\"0 0 0\" map_name=\"./map.jpg\" "
                                               "map_bottom_corner=\"0 0 0\" map_top_corner=\"1 1 0\"/>"));
    // For a web location the directory is joined as text and "./" stays in the result. A reference
    // without a leading "./" becomes "unrecognized source" instead.
    const ReadOutcome web = readText(doc, QStringLiteral("http://example.org/data/site.sli"));
    ASSERT_TRUE(web.ok);
    EXPECT_EQ(web.index->modelFileName(), QStringLiteral("http://example.org/data/./site.crn"));
    EXPECT_EQ(web.index->collection(0).colormapFileName(0), QStringLiteral("unrecognized source"));
    EXPECT_EQ(web.index->collection(0).colormapFileName(1), QStringLiteral("http://example.org/data/./photos/a.jpg"));
    // mapName keeps the document's text; only mapFileName is resolved.
    EXPECT_EQ(web.index->mapName(), QStringLiteral("./map.jpg"));
    EXPECT_EQ(web.index->mapFileName(), QStringLiteral("http://example.org/data/./map.jpg"));

    const ReadOutcome local = readText(doc, QStringLiteral("/srv/site/index.sli"));
    ASSERT_TRUE(local.ok);
    // For a local path, "./" disappears from the joined name.
    EXPECT_EQ(local.index->modelFileName(), QStringLiteral("/srv/site/site.crn"));
    EXPECT_EQ(local.index->collection(0).colormapFileName(1), QStringLiteral("/srv/site/photos/a.jpg"));
    EXPECT_EQ(local.index->mapFileName(), QStringLiteral("/srv/site/map.jpg"));
}

TEST_F(IndexReader, FrameValuesAndTheirFallbacks)
{
    const ReadOutcome full = readText(scene(QStringLiteral(
        "<frame transform=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16.25\" metric_offset=\"  100.5   200 300 \" "
        "map_name=\"./m.png\" map_bottom_corner=\"1 2 3\" map_top_corner=\"4 5 6\"/>")));
    ASSERT_TRUE(full.ok);
    EXPECT_TRUE(full.errors.isEmpty());
    // The transform keeps document order: the sixteenth number is at index 15 and the fifth at
    // index 4.
    EXPECT_EQ(full.index->frameTransform()[15], 16.25);
    EXPECT_EQ(full.index->frameTransform()[4], 5.0);
    // Leading, trailing and repeated spaces in metric_offset still give three numbers.
    EXPECT_EQ(full.index->metricOffset(), (std::array<double, 3>{{100.5, 200, 300}}));
    EXPECT_EQ(full.index->mapBottomCorner(), (std::array<double, 3>{{1, 2, 3}}));
    EXPECT_EQ(full.index->mapTopCorner(), (std::array<double, 3>{{4, 5, 6}}));

    const ReadOutcome bare = readText(scene(QStringLiteral("<frame transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"/>")));
    ASSERT_TRUE(bare.ok);
    // A frame with only a transform reports the four other attributes in this order and keeps
    // their defaults.
    EXPECT_EQ(bare.bodies(), QStringList({QStringLiteral("Expected \"metric_offset\" attribute in tag \"frame\"!"),
                                          QStringLiteral("Expected \"map_name\" attribute in tag \"frame\"!"),
                                          QStringLiteral("Expected \"map_bottom_corner\" attribute in tag \"frame\"!"),
                                          QStringLiteral("Expected \"map_top_corner\" attribute in tag \"frame\"!")}));
    EXPECT_TRUE(bare.index->mapName().isEmpty());
    EXPECT_EQ(bare.index->metricOffset(), (std::array<double, 3>{{0, 0, 0}}));

    // A second frame overwrites only what it sets; the rest stays.
    const ReadOutcome twice = readText(scene(QStringLiteral(
        "<frame transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" metric_offset=\"1 2 3\" map_name=\"./a.png\" "
        "map_bottom_corner=\"1 1 1\" map_top_corner=\"2 2 2\"/>"
        "<frame transform=\"2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1\" map_top_corner=\"9 9 9\"/>")));
    ASSERT_TRUE(twice.ok);
    // The second frame lacks metric_offset, map_name and map_bottom_corner, which gives three
    // reports.
    EXPECT_EQ(twice.errors.size(), 3);
    EXPECT_EQ(twice.index->frameTransform()[0], 2.0);
    EXPECT_EQ(twice.index->metricOffset(), (std::array<double, 3>{{1, 2, 3}}));
    EXPECT_EQ(twice.index->mapName(), QStringLiteral("./a.png"));
    EXPECT_EQ(twice.index->mapBottomCorner(), (std::array<double, 3>{{1, 1, 1}}));
    EXPECT_EQ(twice.index->mapTopCorner(), (std::array<double, 3>{{9, 9, 9}}));
}

TEST_F(IndexReader, SceneDirectionsUseSingleSpaces)
{
    const ReadOutcome r = readText(QStringLiteral("<scene upDir=\"0  1 0\" forwardDir=\"1 0 0\"/>"));
    ASSERT_TRUE(r.ok);
    // The double space makes an empty field that reads as 0: "0", "", "1", "0" gives (0, 0, 1).
    EXPECT_EQ(r.index->upDirection(), (std::array<float, 3>{{0, 0, 1}}));
    EXPECT_EQ(r.index->forwardDirection(), (std::array<float, 3>{{1, 0, 0}}));
}

TEST_F(IndexReader, LightingModelAndRepeatedElements)
{
    const ReadOutcome r = readText(scene(QStringLiteral(
        "<lighting enabled=\"true\"/><model filename=\"./a.ply\"/><model filename=\"./b.ply\"/>"
        "<lighting enabled=\"TRUE\"/>")));
    ASSERT_TRUE(r.ok);
    // The last of each repeated element wins. "TRUE" is not the exact "true", so lighting ends up
    // off.
    EXPECT_FALSE(r.index->lightingEnabled());
    // Resolved against the helper's default location, which places the file under /data/site.
    EXPECT_EQ(r.index->modelFileName(), QStringLiteral("/data/site/b.ply"));
}

TEST_F(IndexReader, CameraSpeed)
{
    EXPECT_EQ(readText(scene(QStringLiteral("<camera><physic speed=\"2.5\"/></camera>"))).index->speed(), 2.5f);
    // A physic element without speed sets 0. A camera without physic keeps the default 1.
    EXPECT_EQ(readText(scene(QStringLiteral("<camera><physic/></camera>"))).index->speed(), 0.0f);
    EXPECT_EQ(readText(scene(QStringLiteral("<camera/>"))).index->speed(), 1.0f);
}

TEST_F(IndexReader, StartCameraIsPublished)
{
    const ReadOutcome r = readText(scene(QStringLiteral("<camera><StartCam %1/><physic speed=\"3\"/></camera>")
                                             .arg(cameraAttributes(QStringLiteral("-7 -8 -9")))));
    ASSERT_TRUE(r.ok);
    // The start camera's translation is negated like a shot camera's and copied into the global
    // settings too.
    EXPECT_EQ(r.index->startCamera().translation, qvx::Point3f(7, 8, 9));
    EXPECT_EQ(r.index->startCamera().FocalMm, 35.5f);
    EXPECT_EQ(ViewerSettings::global().startCamera.translation, qvx::Point3f(7, 8, 9));
    EXPECT_EQ(ViewerSettings::global().startCamera.FocalMm, 35.5f);

    // A StartCam without its attributes reports the first missing one and
    // publishes the default camera.
    const ReadOutcome bare = readText(scene(QStringLiteral("<camera><StartCam/></camera>")));
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.bodies(), QStringList(QStringLiteral("Expected \"TranslationVector\" attribute in tag \"StartCam\"!")));
    EXPECT_TRUE(isDefaultCamera(bare.index->startCamera()));
    EXPECT_TRUE(isDefaultCamera(ViewerSettings::global().startCamera));
}

TEST_F(IndexReader, SkySphereBackgroundIsPublished)
{
    // Extra spaces in rgb still give three numbers. Vertices lacking rgb or height read those
    // values as 0. An element after the sphere is ignored, unlike a comment before it.
    const ReadOutcome r = readText(scene(QStringLiteral(
        "<background rgb=\" 0.5  0.25 1 \"><sphere><vertex rgb=\"1 0 0\" height=\"0\"/>"
        "<vertex height=\"0.5\"/><vertex rgb=\"0 0  1\"/></sphere><ignored/></background>")));
    ASSERT_TRUE(r.ok) << r.bodies().join('\n').toStdString();
    EXPECT_EQ(r.index->backgroundKind(), SkySphere);
    EXPECT_EQ(r.index->backgroundColor(), (std::array<float, 4>{{0.5f, 0.25f, 1, 1}}));
    ASSERT_EQ(r.index->skyVertices().size(), 3);
    EXPECT_EQ(r.index->skyVertices()[0].red, 1.0f);
    EXPECT_EQ(r.index->skyVertices()[1].red, 0.0f);
    EXPECT_EQ(r.index->skyVertices()[1].height, 0.5f);
    EXPECT_EQ(r.index->skyVertices()[2].blue, 1.0f);
    EXPECT_EQ(r.index->skyVertices()[2].height, 0.0f);

    const ViewerSettings &s = ViewerSettings::global();
    // The index keeps its own enum, while the settings store a number for each kind.
    EXPECT_EQ(s.backgroundKind, 1); // the settings' code for a sphere
    EXPECT_EQ(s.backgroundColor[0], 0.5f);
    EXPECT_EQ(s.backgroundColor[3], 1.0f);
    ASSERT_EQ(s.backgroundRings.size(), 3);
    EXPECT_EQ(s.backgroundRings[1].height, 0.5f);
}

TEST_F(IndexReader, OrthoPlaneAndEmptySphereBackgrounds)
{
    // Again only the first child decides the kind; <junk/> after it is ignored.
    const ReadOutcome ortho = readText(scene(QStringLiteral("<background rgb=\"1 1 1\"><orthoPlane/><junk/></background>")));
    ASSERT_TRUE(ortho.ok);
    EXPECT_EQ(ortho.index->backgroundKind(), OrthoPlane);
    EXPECT_EQ(ViewerSettings::global().backgroundKind, 2);

    // A later background replaces the earlier one, ring list included.
    const ReadOutcome empty = readText(scene(QStringLiteral(
        "<background rgb=\"0 0 0\"><sphere><vertex/></sphere></background><background rgb=\"0 1 0\"><sphere/></background>")));
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.index->backgroundKind(), PlainColour);
    EXPECT_TRUE(empty.index->skyVertices().isEmpty());
    EXPECT_EQ(ViewerSettings::global().backgroundKind, 0);
    EXPECT_TRUE(ViewerSettings::global().backgroundRings.isEmpty());
    EXPECT_EQ(ViewerSettings::global().backgroundColor[1], 1.0f);
}

TEST_F(IndexReader, ValuesPublishedBeforeAFailureStay)
{
    // <oops/> fails the read after the background and the start camera have been published.
    const ReadOutcome r = readText(scene(QStringLiteral(
        "<background rgb=\"0.1 0.2 0.3\"><orthoPlane/></background><camera><StartCam %1/></camera><oops/>")
                                             .arg(cameraAttributes(QStringLiteral("-1 -1 -1")))));
    EXPECT_FALSE(r.ok);
    // Published values are not rolled back on failure.
    EXPECT_EQ(ViewerSettings::global().backgroundKind, 2);
    EXPECT_EQ(ViewerSettings::global().backgroundColor[2], 0.3f);
    EXPECT_EQ(ViewerSettings::global().startCamera.translation, qvx::Point3f(1, 1, 1));
}

TEST_F(IndexReader, ErrorsReachReceiversBeforeReadReturns)
{
    sightlineIndexRead reader;
    int calls = 0;
    QObject::connect(&reader, &sightlineIndexRead::error, [&](const QString &title, const QString &body) {
        ++calls;
        EXPECT_EQ(title, QStringLiteral("Wrong index file format"));
        // A processing instruction is reported by its target name, "pi".
        EXPECT_EQ(body, QStringLiteral("Unknown tag: \"pi\"!"));
    });
    const QByteArray bytes("<scene><?pi x?></scene>");
    // The bytes are copied without a terminating zero; the reader relies on the size it is given.
    char *data = new char[size_t(bytes.size())];
    memcpy(data, bytes.constData(), size_t(bytes.size()));
    EXPECT_FALSE(reader.read(data, bytes.size(), QStringLiteral("/x.sli")));
    // The error signal has already been delivered once read returns: a direct connection calls the
    // lambda during read.
    EXPECT_EQ(calls, 1);
}
