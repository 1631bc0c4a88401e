// The minimap without a GL context: geographic conversion, photo positions
// from hand-made indexes, framing and cropping of the map picture, pointing
// at photos, and the mouse rules.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

#include "src/minimap.h"
#include "src/viewer_resources.h"
#include "tests/src/overlays/overlay_index.h"

using namespace overlaytest;

namespace {

const double kArc = minimap::kMetresPerArcSecond;
const double kDegree = 3600.0 * kArc;

QStringList debugLines;

void collectDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugLines << message;
}

// The view point (x, y′) at which a map point is shown with zoom 1.
QPoint viewPointOf(const minimap &map, double mx, double my)
{
    const MapExtents &e = map.extents();
    const QRect r = map.rectangle();
    return QPoint(int(std::lround(r.x() + (mx - e.left) / e.width() * r.width())),
                  int(std::lround(r.y() + (my - e.bottom) / e.height() * r.height())));
}

void expectPoint(const MapPoint &p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-3);
    EXPECT_NEAR(p.y, y, 1e-3);
    EXPECT_NEAR(p.z, z, 1e-3);
}

class MinimapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initViewerResources();
        debugLines.clear();
        previousHandler_ = qInstallMessageHandler(collectDebug);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler_); }

    // Reads the index and sets the minimap up from its only collection.
    void setUp(minimap &map, const QVector<ShotSpec> &shots, const FrameSpec &frame)
    {
        outcome_ = readScene(shots, frame, dir_.filePath(QStringLiteral("index.sli")));
        ASSERT_TRUE(outcome_.ok) << outcome_.bodies().join('\n').toStdString();
        map.setup(*outcome_.index, outcome_.index->collection(0));
    }

    void writePicture(const QImage &picture, const QString &name = QStringLiteral("map.png"))
    {
        ASSERT_TRUE(picture.save(dir_.filePath(name)));
    }

    QTemporaryDir dir_;
    indextest::ReadOutcome outcome_;
    QtMessageHandler previousHandler_ = nullptr;
};

// Photos at (0, 0), (10, 0) and (10, 10) twice (a tie), no map corners.
QVector<ShotSpec> fourPhotos()
{
    QVector<ShotSpec> shots(4);
    shots[1].x = 10.0;
    shots[2].x = shots[3].x = 10.0;
    shots[2].y = shots[3].y = 10.0;
    return shots;
}

} // namespace

TEST(MinimapConversion, GeographicTriplesAndTextsBecomeMetresLessTheOffset)
{
    const std::array<double, 3> offset{{100.0, 200.0, 5.0}};
    const MapPoint p = minimap::geographicToMap(1.5, -2.0, 12.0, offset);
    EXPECT_DOUBLE_EQ(p.x, 1.5 * 3600 * 30.922080775909325 - 100.0);
    EXPECT_DOUBLE_EQ(p.y, -2.0 * 3600 * 30.922080775909325 - 200.0);
    EXPECT_DOUBLE_EQ(p.z, 7.0);

    // Latitude first, longitude second; W and S negate minutes and seconds too.
    const MapPoint t = minimap::geographicTextsToMap(QStringLiteral("N 44d 30m 12.5s"), QStringLiteral("W 11d 20m 30s"),
                                                     QStringLiteral("12.5 m"), {{0.0, 0.0, 0.0}});
    EXPECT_NEAR(t.x, (44 * 3600 + 30 * 60 + 12.5) * kArc, 1e-6);
    EXPECT_NEAR(t.y, -(11 * 3600 + 20 * 60 + 30) * kArc, 1e-6);
    EXPECT_DOUBLE_EQ(t.z, 12.5);
}

TEST_F(MinimapTest, PositionsTargetsAndGeographicPositionsFollowTheirOwnLists)
{
    QVector<ShotSpec> shots(4);
    shots[0] = ShotSpec{1, 2, 3, QStringLiteral("5"), true, QStringLiteral("N 0d 0m 10s"),
                        QStringLiteral("E 0d 0m 20s"), QStringLiteral("15 m")};
    shots[1].projectable = false; // no camera: the camera list is one shorter
    shots[2] = ShotSpec{-4, 0, 1, QStringLiteral("0"), true, QStringLiteral("S 0d 0m 1s"),
                        QStringLiteral("W 0d 0m 2s"), QStringLiteral("0 m")};
    shots[3] = ShotSpec{3, 3, 0, QStringLiteral("2")};
    shots[3].time = QStringLiteral("0.0");
    FrameSpec frame;
    frame.transform = QStringLiteral("2 0 0 10  0 2 0 20  0 0 2 0  0 0 0 1");
    frame.metricOffset = QStringLiteral("100 200 5");

    minimap map(true);
    EXPECT_FALSE(map.isReady());
    setUp(map, shots, frame);
    EXPECT_TRUE(map.isReady());

    // Cameras 0, 1, 2 belong to shots 0, 2, 3; camera 1 has depth 0 and is left out.
    ASSERT_EQ(map.photoPositions().size(), 2);
    expectPoint(map.photoPositions()[0], 12, 24, 6);
    expectPoint(map.photoPositions()[1], 16, 26, 0);
    EXPECT_EQ(map.photoCameras(), (QVector<int>{0, 2}));
    // Target: the viewpoint moved by the depth along the rotation's third row.
    ASSERT_EQ(map.photoTargets().size(), 2);
    expectPoint(map.photoTargets()[0], 12, 24, 16);
    expectPoint(map.photoTargets()[1], 16, 26, 4);

    // One per shot; the depth checked is the one at the same list position.
    ASSERT_EQ(map.geographicPositions().size(), 4);
    expectPoint(map.geographicPositions()[0], 10 * kArc - 100, 20 * kArc - 200, 10);
    expectPoint(map.geographicPositions()[1], 0, 0, 0); // depth 0 at list position 1
    expectPoint(map.geographicPositions()[2], -kArc - 100, -2 * kArc - 200, -5);
    expectPoint(map.geographicPositions()[3], 0, 0, 0); // no depth at position 3, and undated

    // Without map corners: the photos' box widened by a tenth of its diagonal.
    const double margin = 0.1 * std::sqrt(4.0 * 4.0 + 2.0 * 2.0);
    EXPECT_NEAR(map.extents().left, 12 - margin, 1e-4);
    EXPECT_NEAR(map.extents().right, 16 + margin, 1e-4);
    EXPECT_NEAR(map.extents().bottom, 24 - margin, 1e-4);
    EXPECT_NEAR(map.extents().top, 26 + margin, 1e-4);

    // The other marker style puts photos at their geographic positions where
    // the list position has one.
    map.toggleMarkerStyle();
    EXPECT_FALSE(map.markerStyle());
    setUp(map, shots, frame);
    ASSERT_EQ(map.photoPositions().size(), 2);
    expectPoint(map.photoPositions()[0], 10 * kArc - 100, 20 * kArc - 200, 10);
    expectPoint(map.photoPositions()[1], 16, 26, 0);
}

TEST_F(MinimapTest, MapPictureChoiceFollowsCornersAndLocation)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    writePicture(picture);
    const QImage resource(QStringLiteral(":/images/minimap.jpg"));
    ASSERT_FALSE(resource.isNull());
    minimap map(false);

    // Identical corners: the compiled-in picture, whatever the index names.
    FrameSpec same;
    setUp(map, fourPhotos(), same);
    EXPECT_FALSE(map.useIndexMap());
    EXPECT_EQ(map.mapImage().size(), resource.size());
    EXPECT_EQ(debugLines, QStringList{QStringLiteral("minimap: loading default")});

    // A reference without "./" is an unrecognized source.
    FrameSpec unresolved;
    unresolved.mapName = QStringLiteral("maps/map.png");
    unresolved.bottomCorner = QStringLiteral("0.001 0.001 0");
    setUp(map, fourPhotos(), unresolved);
    EXPECT_TRUE(map.useIndexMap());
    EXPECT_EQ(map.mapImage().size(), resource.size());
    EXPECT_EQ(debugLines.size(), 2);

    // Corners that differ with the top corner at the origin: the whole file,
    // a tenth of the diagonal as margin.
    FrameSpec whole = unresolved;
    whole.mapName = QStringLiteral("./map.png");
    setUp(map, fourPhotos(), whole);
    EXPECT_EQ(map.mapImage().size(), QSize(40, 30));
    EXPECT_EQ(map.mapImage().pixelColor(5, 5), QColor(10, 200, 30));
    EXPECT_EQ(map.mapTexture(), 0u); // no GL context: made at the next draw
    EXPECT_NEAR(map.extents().left, -0.1 * std::sqrt(200.0), 1e-4);
    EXPECT_EQ(debugLines.size(), 2);

    // A file that cannot be read: an empty picture, the photos still set up.
    FrameSpec missing = whole;
    missing.mapName = QStringLiteral("./missing.png");
    setUp(map, fourPhotos(), missing);
    EXPECT_TRUE(map.isReady());
    EXPECT_TRUE(map.mapImage().isNull());
    EXPECT_EQ(map.photoPositions().size(), 4);
}

TEST_F(MinimapTest, GeoreferencedPictureIsCroppedToTheWidenedPhotoBox)
{
    // Pixel (x, y) has red x and green y, so the crop's origin can be read back.
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(x, y, 0));
    writePicture(picture);

    // Corners (0, 0) and (C, C). Two photos centred at 0.75 C whose box,
    // widened by a quarter of its diagonal on every side, spans 0.625 C to
    // 0.875 C: columns 125 to 175, rows 25 to 75 (rows count from the top).
    const double c = 0.001 * kDegree;
    const double half = 0.125 * c / (1.0 + 1.0 / std::sqrt(2.0));
    QVector<ShotSpec> shots(2);
    shots[0].x = shots[0].y = 0.75 * c - half;
    shots[1].x = shots[1].y = 0.75 * c + half;
    FrameSpec frame;
    frame.topCorner = QStringLiteral("0.001 0.001 0");

    minimap map(true);
    setUp(map, shots, frame);
    EXPECT_NEAR(map.extents().left, 0.625 * c, 1e-3);
    EXPECT_NEAR(map.extents().top, 0.875 * c, 1e-3);
    ASSERT_FALSE(map.mapImage().isNull());
    EXPECT_NEAR(map.mapImage().width(), 50, 1);
    EXPECT_NEAR(map.mapImage().height(), 50, 1);
    const QColor origin = map.mapImage().pixelColor(0, 0);
    EXPECT_NEAR(origin.red(), 125, 1);
    EXPECT_NEAR(origin.green(), 25, 1);
}

TEST_F(MinimapTest, DegenerateExtentsStayDrawableAndPickable)
{
    minimap map(true);
    map.resize(400, 400);
    FrameSpec frame;

    // One photo: a zero-size box would divide by zero.
    QVector<ShotSpec> one(1);
    one[0].x = 3.0;
    one[0].y = 4.0;
    setUp(map, one, frame);
    EXPECT_GT(map.extents().width(), 0.0);
    EXPECT_GT(map.extents().height(), 0.0);
    QSignalSpy shots(&map, &minimap::nearest_shot);
    EXPECT_EQ(map.nearestPhoto(50, 50), 0);

    // No usable depth at all: no positions; pointing reports -1.
    QVector<ShotSpec> none(2);
    none[0].depth = QStringLiteral("0");
    none[1].depth = QStringLiteral("nan");
    setUp(map, none, frame);
    EXPECT_TRUE(map.photoPositions().isEmpty());
    EXPECT_TRUE(std::isfinite(map.extents().width()) && map.extents().width() > 0.0);
    EXPECT_EQ(map.nearestPhoto(10, 10), -1);
    ASSERT_EQ(shots.size(), 2);
    EXPECT_EQ(shots[1][0].toInt(), -1);
}

TEST_F(MinimapTest, NearestPhotoOnTheMap)
{
    minimap map(false);
    QSignalSpy shots(&map, &minimap::nearest_shot);
    // Not set up: no answer and no signal.
    EXPECT_EQ(map.nearestPhoto(10, 10), -1);
    EXPECT_EQ(shots.size(), 0);

    map.resize(1000, 700);
    setUp(map, fourPhotos(), FrameSpec());
    QPoint p = viewPointOf(map, 9.0, 1.0);
    EXPECT_EQ(map.nearestPhoto(p.x(), p.y()), 1);
    p = viewPointOf(map, 1.0, 2.0);
    EXPECT_EQ(map.nearestPhoto(p.x(), p.y()), 0);
    // Photos 2 and 3 share a position: the lower index wins the tie.
    p = viewPointOf(map, 10.0, 10.0);
    EXPECT_EQ(map.nearestPhoto(p.x(), p.y()), 2);
    ASSERT_EQ(shots.size(), 3);
    EXPECT_EQ(shots[0][0].toInt(), 1);
    EXPECT_EQ(shots[1][0].toInt(), 0);
    EXPECT_EQ(shots[2][0].toInt(), 2);

    // Zoomed in, the photo under the pointer is the one drawn there. The map
    // is scaled about the centre (5, 5): the point drawn at (9, 6) is the map
    // point (7.67, 5.67), nearer photo 2 at (4, 10) than photo 1 at (10, 0),
    // while (9, 6) itself is nearer photo 1.
    QVector<ShotSpec> uneven(3);
    uneven[1].x = 10.0;
    uneven[2].x = 4.0;
    uneven[2].y = 10.0;
    setUp(map, uneven, FrameSpec());
    p = viewPointOf(map, 9.0, 6.0);
    EXPECT_EQ(map.nearestPhoto(p.x(), p.y()), 1);
    map.setVisible(true);
    const QRect r = map.rectangle();
    ASSERT_TRUE(map.mouseDoubleClick(r.x() + 1, r.y() + 1));
    ASSERT_DOUBLE_EQ(map.zoom(), 1.5);
    EXPECT_EQ(map.nearestPhoto(p.x(), p.y()), 2);
}

TEST_F(MinimapTest, LayoutAndZoomCorner)
{
    minimap map(false);
    EXPECT_EQ(map.rectangle(), QRect(0, 0, 256, 256));
    map.resize(1000, 800);
    EXPECT_EQ(map.rectangle(), QRect(0, 0, 250, 250));
    map.setTopPlacement(true);
    map.resize(1000, 800);
    EXPECT_EQ(map.rectangle(), QRect(0, 550, 250, 250));
    map.resize(1003, 801); // a quarter of the width, truncated
    EXPECT_EQ(map.rectangle(), QRect(0, 551, 250, 250));

    setUp(map, fourPhotos(), FrameSpec());
    QSignalSpy shots(&map, &minimap::nearest_shot);
    // Hidden: the corner does not zoom; the double click still points at a
    // photo but is not taken.
    EXPECT_FALSE(map.mouseDoubleClick(2, 553));
    EXPECT_DOUBLE_EQ(map.zoom(), 1.0);
    EXPECT_EQ(shots.size(), 1);

    map.setVisible(true);
    const double expected[] = {1.5, 2.25, 3.375, 5.0625, 1.0};
    for (double zoom : expected) {
        EXPECT_TRUE(map.mouseDoubleClick(30, 551 + 30)); // inside the first eighth (31.25)
        EXPECT_DOUBLE_EQ(map.zoom(), zoom);
    }
    EXPECT_EQ(shots.size(), 1);
    // Beyond the first eighth: a photo is chosen instead.
    EXPECT_TRUE(map.mouseDoubleClick(32, 560));
    EXPECT_DOUBLE_EQ(map.zoom(), 1.0);
    EXPECT_EQ(shots.size(), 2);
    // Outside the rectangle: pointed at, not taken.
    EXPECT_FALSE(map.mouseDoubleClick(600, 100));
    EXPECT_EQ(shots.size(), 3);
}

TEST_F(MinimapTest, PressMoveReleaseRules)
{
    minimap map(false);
    map.resize(800, 600); // rectangle (0, 0, 200, 200)
    setUp(map, fourPhotos(), FrameSpec());
    QSignalSpy shots(&map, &minimap::nearest_shot);
    QSignalSpy drags(&map, &minimap::dragging);

    // Hidden: nothing is taken but the release.
    EXPECT_FALSE(map.mousePress(10, 10));
    EXPECT_FALSE(map.mouseMove(10, 10));
    EXPECT_TRUE(map.mouseRelease(500, 500));

    map.setVisible(true);
    EXPECT_FALSE(map.mousePress(300, 10));
    EXPECT_FALSE(map.isDragging());
    // Moving over the map without a drag is taken and does nothing else.
    EXPECT_TRUE(map.mouseMove(10, 10));
    EXPECT_EQ(shots.size() + drags.size(), 0);

    EXPECT_TRUE(map.mousePress(100, 100));
    EXPECT_TRUE(map.isDragging());
    const QPoint p = viewPointOf(map, 10.0, 0.5);
    EXPECT_TRUE(map.mouseMove(p.x(), p.y()));
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0][0].toInt(), 1);
    ASSERT_EQ(shots.size(), 1);
    EXPECT_EQ(shots[0][0].toInt(), 1);
    EXPECT_NEAR(map.pointer().x(), 2.0 * p.x() / 200.0 - 1.0, 1e-6);
    EXPECT_NEAR(map.pointer().y(), 2.0 * p.y() / 200.0 - 1.0, 1e-6);

    // Leaving the rectangle is not taken and keeps the drag.
    EXPECT_FALSE(map.mouseMove(250, 100));
    EXPECT_TRUE(map.isDragging());
    EXPECT_TRUE(map.mouseRelease(700, 500));
    EXPECT_FALSE(map.isDragging());
}
