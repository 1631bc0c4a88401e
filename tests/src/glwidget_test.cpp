// The GL view on a real context: the splash, the clear colour, the info
// text, the status throttle and the routing of input and cursor requests.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "base/viewer_settings.h"
#include "src/glwidget.h"
#include "src/scene_renderer.h"

namespace {

// The clear colour after ViewerSettings reset, as pixel (2, 2) confirms below; splash and text are
// found as pixels far from it.
const QColor kBackground(120, 163, 197);

// Compares red, green and blue only; the tolerance absorbs rounding in the read-back.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A view whose frames can be read back before they are swapped away.
class InspectableView : public GLWidget
{
public:
    using GLWidget::GLWidget;
    using QGLWidget::setAutoBufferSwap;
    // Counts paintGL calls so a test can wait for a repaint that it triggered.
    int paints = 0;

protected:
    void paintGL() override
    {
        ++paints;
        GLWidget::paintGL();
    }
};

class GLWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewerSettings::global().reset();
        view_.resize(800, 500);
        view_.show();
        // Until the window is exposed there is no drawn frame and no resize reaching the scene,
        // which the tests rely on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        // Read back what was just drawn rather than a swapped-out buffer.
        view_.setAutoBufferSwap(false);
    }
    void TearDown() override { ViewerSettings::global().reset(); }

    QImage frame()
    {
        // updateGL paints at once, and with swapping off grabFrameBuffer reads that very frame.
        view_.updateGL();
        return view_.grabFrameBuffer();
    }

    // Bounding box of the pixels that differ clearly from the background.
    static QRect drawnArea(const QImage &image)
    {
        // An empty QRect united with each differing 1 x 1 rect grows into their bounding box; it
        // stays empty when no pixel is more than 30 away on some channel.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!near(image.pixelColor(x, y), kBackground, 30))
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    scene_renderer scene_;
    InspectableView view_{scene_};
};

TEST(SplashSize, FollowsTheSmallerSideUpToALimit)
{
    // 2000 x 1200: 0.7 x 1200 = 840 is capped at 640 high, and 640 x 0.9015625 = 577 wide; 800 x
    // 500 gives 0.7 x 500 = 350, under the cap, in either orientation.
    EXPECT_EQ(GLWidget::splashSize(2000, 1200), QSizeF(577.0, 640.0));
    EXPECT_EQ(GLWidget::splashSize(800, 500), QSizeF(350 * 0.9015625, 350.0)); // 315.546875
    EXPECT_EQ(GLWidget::splashSize(500, 800), QSizeF(350 * 0.9015625, 350.0));
    // 0.7 x 333 = 233.1: the side is truncated before the aspect is applied.
    EXPECT_EQ(GLWidget::splashSize(333, 1000), QSizeF(233 * 0.9015625, 233.0));
}

TEST_F(GLWidgetTest, SplashIsDrawnCentredAtItsSizeTheRightWayUp)
{
    const QImage image = frame();
    ASSERT_EQ(image.size(), QSize(800, 500));
    EXPECT_TRUE(near(image.pixelColor(2, 2), kBackground, 2));

    const QRect splash = drawnArea(image);
    // Matches splashSize(800, 500): 350 high, 315.55 wide so 315 or 316 pixels, and top (500 -
    // 350) / 2 = 75.
    EXPECT_EQ(splash.height(), 350);
    EXPECT_GE(splash.width(), 315);
    EXPECT_LE(splash.width(), 316);
    EXPECT_EQ(splash.top(), 75);
    EXPECT_NEAR(splash.center().x(), 400, 1);

    // Sky at the top of the picture, grass at the bottom.
    const QColor sky = image.pixelColor(splash.center().x(), splash.top() + 20);
    const QColor grass = image.pixelColor(splash.left() + 20, splash.bottom() - 20);
    EXPECT_GT(sky.blue(), sky.green());
    EXPECT_GT(grass.green(), grass.blue());
}

TEST_F(GLWidgetTest, ClearsWithTheCurrentBackgroundColour)
{
    // The setting is read at each frame, so changing it with no notification shows in the next
    // clear.
    float *colour = ViewerSettings::global().backgroundColor;
    colour[0] = 1.0f;
    colour[1] = 0.0f;
    colour[2] = 0.0f;
    EXPECT_TRUE(near(frame().pixelColor(2, 2), QColor(255, 0, 0), 2));
}

TEST_F(GLWidgetTest, RenderingReplacesTheSplashByTheInfoText)
{
    // The scene's loaded signal switches the view to rendering.
    emit scene_.loaded();
    ASSERT_TRUE(view_.isRendering());
    const QImage image = frame();
    // No splash any more: the centre shows the background.
    EXPECT_TRUE(near(image.pixelColor(400, 250), kBackground, 2));
    // Blue text lines start a quarter down the view, at the left edge.
    int bluePixels = 0;
    // Rows 125 to 174 start a quarter of the way down 500; more than 20 strongly blue pixels in
    // the left 250 columns count as text.
    for (int y = 125; y < 125 + 50; ++y)
        for (int x = 0; x < 250; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 80 && c.green() < 80)
                ++bluePixels;
        }
    EXPECT_GT(bluePixels, 20);
}

TEST_F(GLWidgetTest, ResizeIsPassedToTheScene)
{
    // The size from SetUp has already reached the scene.
    EXPECT_EQ(scene_.viewport_width(), 800);
    EXPECT_EQ(scene_.viewport_height(), 500);
    view_.resize(640, 400);
    // QTRY_COMPARE waits because the new size reaches the scene through the event loop.
    QTRY_COMPARE(scene_.viewport_width(), 640);
    EXPECT_EQ(scene_.viewport_height(), 400);
    // A frame drawn before the scene heard of a resize still fills the widget.
    scene_.resize(320, 200);
    view_.updateGL();
    EXPECT_EQ(scene_.viewport_width(), 640);
    EXPECT_EQ(scene_.viewport_height(), 400);
}

TEST_F(GLWidgetTest, StatusLineIsRefreshedAtMostTwiceASecond)
{
    // After 600 ms, more than half a second, only the first of three back-to-back frames sends a
    // status text, here a single space.
    QSignalSpy status(&view_, &GLWidget::setStatusBar);
    QTest::qWait(600);
    view_.updateGL();
    view_.updateGL();
    view_.updateGL();
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toString(), QStringLiteral(" "));
}

TEST_F(GLWidgetTest, InputIsDroppedUnlessTheSceneRenders)
{
    // Before loaded, T never reaches the scene and thumbnails stay visible; once rendering, T
    // turns them off.
    QTest::keyRelease(&view_, Qt::Key_T);
    EXPECT_TRUE(scene_.flag(scene_renderer::ThumbnailsVisible));

    emit scene_.loaded();
    QTest::keyRelease(&view_, Qt::Key_T);
    EXPECT_FALSE(scene_.flag(scene_renderer::ThumbnailsVisible));

    // stop ends rendering, so T and Space are both ignored.
    emit scene_.stop();
    QTest::keyRelease(&view_, Qt::Key_T);
    QTest::keyRelease(&view_, Qt::Key_Space);
    EXPECT_FALSE(scene_.flag(scene_renderer::ThumbnailsVisible));
    EXPECT_FALSE(scene_.flag(scene_renderer::ShowFrusta));

    emit scene_.loaded();
    // clear_data also ends rendering after loaded, and Space is again ignored.
    view_.clear_data();
    EXPECT_FALSE(view_.isRendering());
    QTest::keyRelease(&view_, Qt::Key_Space);
    EXPECT_FALSE(scene_.flag(scene_renderer::ShowFrusta));
}

TEST_F(GLWidgetTest, PressWhileRenderingTakesKeyboardFocus)
{
    // A press on the splash does not focus the view.
    QTest::mousePress(&view_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&view_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(view_.focusWidget(), nullptr);

    emit scene_.loaded();
    QTest::mousePress(&view_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(view_.focusWidget(), &view_);
}

TEST_F(GLWidgetTest, CursorRequestsOfTheSceneSetTheCursor)
{
    emit scene_.setCursorDrag();
    EXPECT_EQ(view_.cursor().shape(), Qt::ClosedHandCursor);
    emit scene_.setCursorPreDrag();
    EXPECT_EQ(view_.cursor().shape(), Qt::OpenHandCursor);
    emit scene_.setCursorVResize();
    EXPECT_EQ(view_.cursor().shape(), Qt::SizeVerCursor);
    emit scene_.setCursorPointingHand();
    EXPECT_EQ(view_.cursor().shape(), Qt::PointingHandCursor);
    emit scene_.setCursorNormal();
    EXPECT_EQ(view_.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(GLWidgetTest, ButtonsToggleTheScenesSwitches)
{
    // Each slot flips one flag, so a second pair of clicks restores the starting state.
    view_.thumbs_clicked();
    view_.near_img_clicked();
    EXPECT_FALSE(scene_.flag(scene_renderer::ThumbnailsVisible));
    EXPECT_TRUE(scene_.flag(scene_renderer::NearImage));
    view_.thumbs_clicked();
    view_.near_img_clicked();
    EXPECT_TRUE(scene_.flag(scene_renderer::ThumbnailsVisible));
    EXPECT_FALSE(scene_.flag(scene_renderer::NearImage));
    // Each click is shown at once, though nothing else moves.
    for (void (GLWidget::*click)() : {&GLWidget::thumbs_clicked, &GLWidget::near_img_clicked}) {
        QTest::qWait(100);
        const int paints = view_.paints;
        (view_.*click)();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view_.paints > paints; }));
    }
}

TEST_F(GLWidgetTest, OpeningAMissingSourceStopsAndForwardsTheError)
{
    QSignalSpy errors(&view_, &GLWidget::error);
    emit scene_.loaded();
    // A missing path ends rendering and emits one error with title and text, but the location is
    // still recorded on the scene.
    view_.open(QStringLiteral("/nonexistent/site.sli"));
    EXPECT_FALSE(view_.isRendering());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Source not found"));
    EXPECT_EQ(errors.at(0).at(1).toString(), QStringLiteral("The selected source does not exist!"));
    EXPECT_EQ(scene_.source_location(), QStringLiteral("/nonexistent/site.sli"));
}

TEST_F(GLWidgetTest, CapitalSchemeIsAFilePath)
{
    QSignalSpy errors(&view_, &GLWidget::error);
    // Upper-case HTTP is not taken as a network scheme, so the string is tried as a file path and
    // is not found.
    view_.open(QStringLiteral("HTTP://host/site.sli"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Source not found"));
}

} // namespace
