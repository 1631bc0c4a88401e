// The direction pad's layout and its press, drag and release rules (no GL
// context: the pad then has no texture but behaves the same).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "src/slider.h"

namespace {

QList<int> codes(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &call : spy)
        result << call[0].toInt();
    return result;
}

// A shown pad at the bottom right of a 1000 x 1000 view: (750, 0, 250, 250).
class SliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pad_.resize(1000, 1000);
        pad_.reset();
    }

    slider pad_{false};
};

} // namespace

TEST(SliderLayout, SquareAtTheRightEdgeClearOfTheStripAndHiddenUntilReset)
{
    slider pad(true);
    EXPECT_EQ(pad.rectangle(), QRect(0, 0, 64, 64));
    // The smaller of a quarter of the width and a quarter of the height.
    pad.resize(1000, 800);
    EXPECT_EQ(pad.rectangle(), QRect(800, 600, 200, 200));
    pad.setTopPlacement(false);
    pad.resize(1000, 1200, 150); // at the bottom it stands on the strip
    EXPECT_EQ(pad.rectangle(), QRect(750, 150, 250, 250));
    pad.resize(1000, 803);
    EXPECT_EQ(pad.rectangle(), QRect(800, 0, 200, 200));

    // Hidden: nothing is taken; a release still re-centres and reports the stop.
    QSignalSpy keys(&pad, &slider::key_pressed);
    EXPECT_FALSE(pad.isShown());
    EXPECT_FALSE(pad.mousePress(900, 50));
    EXPECT_FALSE(pad.mouseMove(900, 50));
    EXPECT_FALSE(pad.mouseRelease(900, 50));
    EXPECT_EQ(codes(keys), QList<int>{0});
    // Without a GL context the pad works without a texture.
    pad.reset();
    EXPECT_TRUE(pad.isShown());
    EXPECT_EQ(pad.texture(), 0u);
    pad.clear();
    EXPECT_FALSE(pad.isShown());
}

TEST_F(SliderTest, DraggingReportsEveryRegionUnderThePointer)
{
    QSignalSpy keys(&pad_, &slider::key_pressed);
    // Not dragging: taken, nothing reported.
    EXPECT_TRUE(pad_.mouseMove(875, 200));
    EXPECT_TRUE(keys.isEmpty());

    ASSERT_TRUE(pad_.mousePress(875, 125));
    // Upper left: forward (middle column, upper half) and left (left half,
    // middle row) in one move.
    EXPECT_TRUE(pad_.mouseMove(750 + 100, 150));
    EXPECT_EQ(codes(keys), (QList<int>{1, 3}));
    keys.clear();
    // Lower middle: backward only.
    EXPECT_TRUE(pad_.mouseMove(875, 20));
    EXPECT_EQ(codes(keys), QList<int>{2});
    keys.clear();
    // Right edge of the middle row: right only.
    EXPECT_TRUE(pad_.mouseMove(990, 125));
    EXPECT_EQ(codes(keys), QList<int>{4});
    keys.clear();
    // A corner lies in no region.
    EXPECT_TRUE(pad_.mouseMove(755, 245));
    EXPECT_TRUE(keys.isEmpty());
    // The knob follows the pointer in [-1, 1].
    EXPECT_NEAR(pad_.knob().x(), 2.0 * 5 / 250.0 - 1.0, 1e-6);
    EXPECT_NEAR(pad_.knob().y(), 2.0 * 245 / 250.0 - 1.0, 1e-6);
}

TEST_F(SliderTest, LeavingStopsTheDragAndReleaseRecentres)
{
    QSignalSpy keys(&pad_, &slider::key_pressed);
    EXPECT_FALSE(pad_.mousePress(100, 100));
    EXPECT_FALSE(pad_.isDragging());
    ASSERT_TRUE(pad_.mousePress(800, 100));
    EXPECT_TRUE(pad_.mouseMove(990, 125));
    // Outside: not taken, the drag ends, nothing reported.
    EXPECT_FALSE(pad_.mouseMove(600, 125));
    EXPECT_FALSE(pad_.isDragging());
    EXPECT_TRUE(pad_.mouseMove(875, 200));
    EXPECT_EQ(codes(keys), QList<int>{4});

    // Released outside: re-centred, stop reported, not taken.
    ASSERT_TRUE(pad_.mousePress(800, 100));
    EXPECT_TRUE(pad_.mouseMove(990, 125));
    EXPECT_FALSE(pad_.mouseRelease(10, 10));
    EXPECT_EQ(pad_.knob(), QPointF(0.0, 0.0));
    EXPECT_EQ(codes(keys).last(), 0);
    // Released inside: taken.
    ASSERT_TRUE(pad_.mousePress(800, 100));
    EXPECT_TRUE(pad_.mouseRelease(800, 100));
    EXPECT_FALSE(pad_.isDragging());
    // A resize re-centres the knob as well.
    ASSERT_TRUE(pad_.mousePress(800, 100));
    pad_.mouseMove(990, 125);
    pad_.resize(1000, 1000);
    EXPECT_EQ(pad_.knob(), QPointF(0.0, 0.0));
}
