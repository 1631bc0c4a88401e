// Remote map pictures served by a real nginx: the picture arrives after the
// set-up and replaces the one shown; failures leave an empty picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "src/minimap.h"
#include "src/viewer_resources.h"
#include "tests/src/overlays/overlay_index.h"
#include "tests/support/nginx_server.h"

using namespace overlaytest;

namespace {

const int kWaitMs = 20000;

class MinimapHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initViewerResources();
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 90));
        ASSERT_TRUE(picture.save(root_.filePath(QStringLiteral("map.png"))));
        QFile garbage(root_.filePath(QStringLiteral("garbage.png")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("these bytes are no picture");
        garbage.close();
        ASSERT_TRUE(server_.start(root_.path())) << server_.errorString().toStdString();
        shots_.resize(2);
        shots_[1].x = 10.0;
    }

    // A georeferenced frame whose top corner is the origin, so the whole
    // picture is used.
    FrameSpec remoteFrame(const QString &name) const
    {
        FrameSpec frame;
        frame.mapName = server_.url(name);
        frame.bottomCorner = QStringLiteral("0.001 0.001 0");
        return frame;
    }

    void setUp(minimap &map, const FrameSpec &frame)
    {
        outcome_ = readScene(shots_, frame);
        ASSERT_TRUE(outcome_.ok);
        map.setup(*outcome_.index, outcome_.index->collection(0));
    }

    QTemporaryDir root_;
    testsupport::NginxServer server_;
    QVector<ShotSpec> shots_;
    indextest::ReadOutcome outcome_;
};

} // namespace

TEST_F(MinimapHttpTest, RemotePictureArrivesAndReplacesTheDefault)
{
    minimap map(true);
    setUp(map, FrameSpec()); // identical corners: the compiled-in picture
    const QSize defaultSize = map.mapImage().size();
    ASSERT_FALSE(map.mapImage().isNull());

    QSignalSpy changed(&map, &minimap::map_changed);
    setUp(map, remoteFrame(QStringLiteral("map.png")));
    // The set-up does not wait: it is ready with no picture until the reply.
    EXPECT_TRUE(map.isReady());
    EXPECT_TRUE(map.mapImage().isNull());
    ASSERT_EQ(changed.size(), 1);
    ASSERT_TRUE(changed.wait(kWaitMs));
    ASSERT_FALSE(map.mapImage().isNull());
    EXPECT_NE(map.mapImage().size(), defaultSize);
    EXPECT_EQ(map.mapImage().size(), QSize(24, 16));
    EXPECT_EQ(map.mapImage().pixelColor(3, 3), QColor(200, 40, 90));
    EXPECT_EQ(map.photoPositions().size(), 2);
    EXPECT_TRUE(server_.accessLog().join('\n').contains(QStringLiteral("GET /map.png")));
}

TEST_F(MinimapHttpTest, FailedOrUndecodableRepliesGiveAnEmptyPicture)
{
    for (const QString &name : {QStringLiteral("missing.png"), QStringLiteral("garbage.png")}) {
        minimap map(true);
        setUp(map, FrameSpec());
        ASSERT_FALSE(map.mapImage().isNull());
        QSignalSpy changed(&map, &minimap::map_changed);
        setUp(map, remoteFrame(name));
        ASSERT_EQ(changed.size(), 1); // the picture shown while waiting: none
        ASSERT_TRUE(changed.wait(kWaitMs)) << name.toStdString();
        EXPECT_TRUE(map.mapImage().isNull()) << name.toStdString();
        EXPECT_TRUE(map.isReady());
    }

    // Nothing listening: the connection error also ends in an empty picture.
    minimap map(true);
    FrameSpec unreachable = remoteFrame(QStringLiteral("map.png"));
    unreachable.mapName = QStringLiteral("http://127.0.0.1:%1/map.png").arg(testsupport::NginxServer::unusedPort());
    QSignalSpy changed(&map, &minimap::map_changed);
    setUp(map, unreachable);
    ASSERT_TRUE(changed.wait(kWaitMs));
    EXPECT_TRUE(map.mapImage().isNull());
}

TEST_F(MinimapHttpTest, ThePictureThatArrivesLastIsShown)
{
    minimap map(true);
    // Whether a picture was shown, at every change.
    QList<bool> shown;
    QObject::connect(&map, &minimap::map_changed, [&] { shown << !map.mapImage().isNull(); });
    setUp(map, remoteFrame(QStringLiteral("garbage.png")));
    setUp(map, remoteFrame(QStringLiteral("map.png")));
    QSignalSpy changed(&map, &minimap::map_changed);
    // Two replies, in whatever order they come; neither is dropped.
    while (shown.size() < 4 && changed.wait(kWaitMs)) {
    }
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.mid(0, 2), (QList<bool>{false, false}));
    EXPECT_EQ(shown.mid(2).count(true), 1);
    EXPECT_EQ(!map.mapImage().isNull(), shown.last());
    EXPECT_EQ(server_.accessLog().size(), 2);
}
