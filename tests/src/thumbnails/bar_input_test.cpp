// The thumbnail bar's slots, pointer and keys without GL: current-thumbnail
// stepping, hovering, clicking versus dragging, resizing by the inner edge,
// the mirrored top bar, and the animation with its visibility reports.
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"

#include <QCoreApplication>
#include <QPoint>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/math/fake_clock.h"

namespace {

const int WindowHeight = 600;

// A bottom bar 800 x 100 at the window's lower-left corner.
class BarInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bar.setSize(800, 100);
        bar.setViewport(0, 0, WindowHeight);
    }

    // View pixel of a point given in the bar's normalised coordinates.
    QPoint pixelOf(double x, double y) const
    {
        const double yInBar = y * bar.orientation();
        return QPoint(int(std::lround((x + 1) / 2 * bar.width())),
                      bar.originY() + int(std::lround((yInBar + 1) / 2 * bar.height())));
    }

    QPoint pixelOfThumbnail(int position) const
    {
        const Thumbnail::Geometry &g = bar.thumbnailAt(position)->target();
        return pixelOf(g.x, g.y);
    }

    ThumbnailBar bar;
};

} // namespace

TEST_F(BarInputTest, ShiftCurrentClampsAndSlotsIgnoreOutOfRange)
{
    bar.fill(10);
    QSignalSpy changed(&bar, &ThumbnailBar::currentChanged);
    bar.setCurrent(2);
    EXPECT_EQ(bar.current(), 2);
    bar.setCurrent(10);
    bar.setCurrent(-1);
    EXPECT_EQ(bar.current(), 2);
    EXPECT_EQ(changed.count(), 0);

    bar.shiftCurrent(-5);
    EXPECT_EQ(bar.current(), 0);
    bar.setCurrent(9);
    bar.shiftCurrent(+5); // already last: stays, still announced
    EXPECT_EQ(bar.current(), 9);
    EXPECT_TRUE(bar.keyPress(45));
    EXPECT_TRUE(bar.keyPress(43));
    EXPECT_FALSE(bar.keyPress(Qt::Key_A));
    bar.scroll(-3);
    EXPECT_EQ(bar.current(), 6);
    ASSERT_EQ(changed.count(), 5);
    const int expected[] = {0, 9, 8, 9, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(changed.at(i).at(0).toInt(), expected[i]);

    bar.setEmphasized(4);
    bar.setEmphasizedPreview(true);
    bar.setEmphasized(10); // beyond the last thumbnail: ignored
    EXPECT_EQ(bar.emphasized(), 4);
    bar.setEmphasized(-2);
    EXPECT_EQ(bar.emphasized(), -1);
    EXPECT_FALSE(bar.emphasizedPreview());

    bar.fill(0);
    bar.shiftCurrent(1);
    ASSERT_EQ(changed.count(), 6);
    EXPECT_EQ(changed.last().at(0).toInt(), -1);
    EXPECT_FALSE(bar.contains(400, 50));
    EXPECT_TRUE(bar.visibilities().empty());
}

TEST_F(BarInputTest, HoverEmphasizesAndLeavingClearsIt)
{
    bar.fill(5);
    QSignalSpy emphasized(&bar, &ThumbnailBar::emphasizedChanged);
    QSignalSpy overThumbnail(&bar, &ThumbnailBar::mouseOverThumbnail);
    QSignalSpy outside(&bar, &ThumbnailBar::focusOutside);

    EXPECT_TRUE(bar.mouseMove(400, 50, Qt::NoButton));
    EXPECT_EQ(bar.emphasized(), 2);
    const QPoint next = pixelOfThumbnail(3);
    EXPECT_TRUE(bar.mouseMove(next.x(), next.y(), Qt::RightButton));
    EXPECT_EQ(bar.emphasized(), 3);
    EXPECT_TRUE(bar.emphasizedPreview());
    EXPECT_TRUE(bar.mouseRelease(next.x(), next.y(), Qt::RightButton));
    EXPECT_FALSE(bar.emphasizedPreview());
    ASSERT_EQ(emphasized.count(), 2);
    EXPECT_EQ(emphasized.at(1).at(0).toInt(), 3);
    EXPECT_EQ(overThumbnail.count(), 2);

    // Above the strip, and inside the rectangle where the outline dips.
    EXPECT_FALSE(bar.mouseMove(400, 150, Qt::NoButton));
    EXPECT_EQ(bar.emphasized(), -1);
    EXPECT_EQ(emphasized.last().at(0).toInt(), -1);
    EXPECT_EQ(outside.count(), 1);
    const BarShape::Slot &slot1 = bar.shape().slotList()[1];
    const QPoint dip = pixelOf(slot1.centre, (slot1.upper + 1.0) / 2);
    ASSERT_LT(slot1.upper, 0.9);
    EXPECT_FALSE(bar.contains(dip.x(), dip.y()));
    EXPECT_FALSE(bar.mousePress(dip.x(), dip.y(), Qt::LeftButton));
}

TEST_F(BarInputTest, FivePixelMoveIsAClickFartherIsADrag)
{
    bar.fill(9);
    ASSERT_EQ(bar.current(), 4);
    QSignalSpy changed(&bar, &ThumbnailBar::currentChanged);
    QSignalSpy dragging(&bar, &ThumbnailBar::dragging);
    QSignalSpy stopped(&bar, &ThumbnailBar::draggingStopped);

    QPoint p = pixelOfThumbnail(5);
    ASSERT_TRUE(bar.mousePress(p.x(), p.y(), Qt::LeftButton));
    EXPECT_TRUE(bar.mouseMove(p.x() + 3, p.y() + 4, Qt::LeftButton));
    EXPECT_TRUE(bar.mouseRelease(p.x() + 3, p.y() + 4, Qt::LeftButton));
    EXPECT_EQ(dragging.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_EQ(bar.current(), 5);

    // Six pixels start a drag of the pressed thumbnail; the pile it is
    // dragged over becomes current, silently.
    p = pixelOfThumbnail(6);
    ASSERT_TRUE(bar.mousePress(p.x(), p.y(), Qt::LeftButton));
    EXPECT_TRUE(bar.mouseMove(p.x() + 6, p.y(), Qt::LeftButton));
    EXPECT_EQ(dragging.count(), 1);
    EXPECT_EQ(bar.dragged(), 6);
    EXPECT_TRUE(bar.updateFrame());
    EXPECT_EQ(bar.current(), 6);
    const Thumbnail::Geometry &g = bar.thumbnailAt(6)->current();
    EXPECT_NEAR(g.x, 2.0 * (p.x() + 6) / 800 - 1, 1e-6);
    EXPECT_FLOAT_EQ(g.z, -0.9f);
    EXPECT_TRUE(bar.isAnimating());

    EXPECT_TRUE(bar.mouseRelease(p.x() + 6, p.y(), Qt::LeftButton));
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(bar.dragged(), -1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(BarInputTest, InnerEdgeResizesWithinLimits)
{
    bar.fill(3);
    QSignalSpy overResize(&bar, &ThumbnailBar::mouseOverResize);
    QSignalSpy changed(&bar, &ThumbnailBar::currentChanged);
    EXPECT_TRUE(bar.mouseMove(400, 95, Qt::NoButton));
    EXPECT_EQ(overResize.count(), 1);
    EXPECT_TRUE(bar.isResizing());

    ASSERT_TRUE(bar.mousePress(400, 95, Qt::LeftButton));
    bar.mouseMove(400, 145, Qt::LeftButton);
    EXPECT_EQ(bar.height(), 150);
    bar.mouseMove(400, 400, Qt::LeftButton);
    EXPECT_EQ(bar.height(), 200);
    bar.mouseMove(400, -300, Qt::LeftButton);
    EXPECT_EQ(bar.height(), 10);
    bar.mouseMove(400, -280, Qt::LeftButton);
    EXPECT_EQ(bar.height(), 30);
    EXPECT_TRUE(bar.mouseRelease(400, -280, Qt::LeftButton));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_DOUBLE_EQ(bar.shape().heightToWidth(), 30.0 / 800 * 1.3333334);

    // Away from the edge the zone is disarmed and clicks choose again.
    EXPECT_TRUE(bar.mouseMove(400, 5, Qt::NoButton));
    EXPECT_FALSE(bar.isResizing());
    bar.setHeightLimit(20);
    EXPECT_EQ(bar.height(), 20);
}

TEST_F(BarInputTest, TopBarIsMirroredAndKeepsToTheWindowTop)
{
    bar.setTopOrientation();
    bar.fill(5);
    EXPECT_EQ(bar.originY(), 500);
    EXPECT_TRUE(bar.contains(400, 550));
    EXPECT_FALSE(bar.contains(400, 450));
    // Mirrored: the thumbnail in slot 1 is found where its target lies.
    const QPoint next = pixelOfThumbnail(3);
    EXPECT_GT(next.y(), 550); // below the middle in bar terms is above in the view
    EXPECT_EQ(bar.positionAt(next.x(), next.y()), 3);

    // The inner edge is the lower one; dragging it down grows the bar.
    EXPECT_TRUE(bar.mouseMove(400, 502, Qt::NoButton));
    ASSERT_TRUE(bar.isResizing());
    ASSERT_TRUE(bar.mousePress(400, 502, Qt::LeftButton));
    bar.mouseMove(400, 452, Qt::LeftButton);
    EXPECT_EQ(bar.height(), 150);
    EXPECT_EQ(bar.originY(), 450);
    bar.mouseRelease(400, 452, Qt::LeftButton);
    bar.setSize(800, 120);
    EXPECT_EQ(bar.originY(), 480);
}

TEST_F(BarInputTest, AnimationReportsVisibilitiesThroughQueuedConnections)
{
    bar.fill(20);
    std::vector<float> received;
    QObject receiver;
    QObject::connect(&bar, &ThumbnailBar::thumbnailsVisibilityChanged, &receiver,
                     [&received](std::vector<float> v) { received = v; }, Qt::QueuedConnection);
    // Gliding goes by time: 5 % of the way per 1/60 s, then at 6 frames a
    // second the bar still stands still within about a second.
    std::int64_t now = 0;
    bar.setClock(std::make_unique<mathtest::fake_clock>(&now));
    EXPECT_FALSE(bar.updateFrame()); // filling placed everything
    bar.setCurrent(3);
    EXPECT_TRUE(bar.isAnimating());
    const float from = bar.thumbnailAt(3)->current().x;
    const float to = bar.thumbnailAt(3)->target().x;
    now += 1000000 / 60;
    ASSERT_TRUE(bar.updateFrame());
    EXPECT_NEAR(bar.thumbnailAt(3)->current().x, from * 0.95f + to * 0.05f, 1e-4);
    int frames = 1;
    for (; bar.updateFrame(); ++frames)
        now += 1000000 / 6;
    EXPECT_LE(frames, 8);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_FLOAT_EQ(bar.thumbnailAt(3)->current().x, 0.0f);

    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 20u);
    EXPECT_EQ(received, bar.visibilities());
    EXPECT_FLOAT_EQ(received[3], 1.0f);
}
