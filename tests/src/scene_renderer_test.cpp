// The scene controller's own state before any dataset is loaded: initial
// values, the time-filter switch, the command keys and the motions that
// input leaves for the next camera step.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include "src/scene_renderer.h"

namespace {

// Toggle commands are sent as key releases and motion keys as presses, matching the events each
// test checks.
void releaseKey(scene_renderer &scene, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    scene.key_release(&event);
}

void pressKey(scene_renderer &scene, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    scene.key_press(&event);
}

void moveMouse(scene_renderer &scene, int x, int y, Qt::MouseButtons buttons)
{
    // A move has no triggering button; buttons carries the held buttons that choose turning or
    // driving.
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, buttons, Qt::NoModifier);
    scene.mouse_move(&event);
}

void turnWheel(scene_renderer &scene, int delta)
{
    // The delta is the vertical angle delta, so 120 is one wheel notch; the pixel delta stays
    // empty.
    QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    scene.wheel(&event);
}

TEST(SceneRenderer, StartsWithItsInitialState)
{
    scene_renderer scene;
    EXPECT_EQ(scene.info_line(0), QStringLiteral("VEDUTA Viewer started"));
    EXPECT_TRUE(scene.info_line(1).isEmpty());
    EXPECT_TRUE(scene.info_line(2).isEmpty());
    EXPECT_FLOAT_EQ(scene.scene_size(), 10.0f);
    EXPECT_EQ(scene.time_filter_steps(), 10);
    EXPECT_FALSE(scene.time_filter_active());
    EXPECT_EQ(scene.camera_action(), scene_renderer::FreeNavigationAction);
    EXPECT_EQ(scene.camera_controller(), nullptr);
    EXPECT_FALSE(scene.is_animating());

    // One expected value per flag, indexed by each Flag's integer value from 0 up to FlagCount -
    // 1.
    const bool on[] = {false, true, true, false, true, false, false, true, true, false, false};
    for (int i = 0; i < scene_renderer::FlagCount; ++i)
        EXPECT_EQ(scene.flag(scene_renderer::Flag(i)), on[i]) << "flag " << i;
}

TEST(SceneRenderer, ViewSizeFollowsInitAndResize)
{
    scene_renderer scene;
    scene.init_view(640, 480, nullptr);
    EXPECT_EQ(scene.viewport_width(), 640);
    EXPECT_EQ(scene.viewport_height(), 480);
    scene.resize(1000, 700);
    EXPECT_EQ(scene.viewport_width(), 1000);
    EXPECT_EQ(scene.viewport_height(), 700);
}

TEST(SceneRenderer, TimeSliderBelowItsEndActivatesTheFilter)
{
    scene_renderer scene;
    QSignalSpy redraws(&scene, &scene_renderer::redraw);
    // With the default 10 steps, any step below 9 activates the filter and step 9, the last, ends
    // it; each call emits one redraw, hence two.
    scene.set_time_filter(0);
    EXPECT_TRUE(scene.time_filter_active());
    scene.set_time_filter(9);
    EXPECT_FALSE(scene.time_filter_active());
    EXPECT_EQ(redraws.count(), 2);
}

TEST(SceneRenderer, F7TogglesTheFilterAndRestoresTheSliderWhenItEnds)
{
    scene_renderer scene;
    QSignalSpy restore(&scene, &scene_renderer::restore_time_filter_slider);
    releaseKey(scene, Qt::Key_F7);
    EXPECT_TRUE(scene.time_filter_active());
    EXPECT_EQ(restore.count(), 0);
    releaseKey(scene, Qt::Key_F7);
    EXPECT_FALSE(scene.time_filter_active());
    ASSERT_EQ(restore.count(), 1);
    // Ending the filter with F7 moves the slider back to step 9, the end of the default range.
    EXPECT_EQ(restore.at(0).at(0).toInt(), 9);
}

TEST(SceneRenderer, CommandKeysToggleTheirSwitches)
{
    const std::pair<int, scene_renderer::Flag> keys[] = {
        {Qt::Key_Space, scene_renderer::ShowFrusta},     {Qt::Key_I, scene_renderer::AnimatedFlights},
        {Qt::Key_N, scene_renderer::NearImage},          {Qt::Key_T, scene_renderer::ThumbnailsVisible},
        {Qt::Key_F1, scene_renderer::ClickToFly},        {Qt::Key_F2, scene_renderer::FilterByRange},
        {Qt::Key_F8, scene_renderer::FreeNavigation}};
    // A fresh scene per key keeps one key's toggle from affecting the next; two releases must
    // return the flag to its start value.
    for (const auto &k : keys) {
        scene_renderer scene;
        const bool before = scene.flag(k.second);
        releaseKey(scene, k.first);
        EXPECT_EQ(scene.flag(k.second), !before) << "key " << k.first;
        releaseKey(scene, k.first);
        EXPECT_EQ(scene.flag(k.second), before) << "key " << k.first;
    }
}

TEST(SceneRenderer, MotionKeysAndWheelNeedFreeNavigation)
{
    scene_renderer scene;
    pressKey(scene, Qt::Key_W);
    pressKey(scene, Qt::Key_D);
    turnWheel(scene, 120);
    // Before F8 turns on free navigation, neither the motion keys nor the wheel leave any motion.
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Forward), 0.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Right), 0.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Vertical), 0.0f);

    releaseKey(scene, Qt::Key_F8);
    pressKey(scene, Qt::Key_W);
    pressKey(scene, Qt::Key_S);
    pressKey(scene, Qt::Key_A);
    pressKey(scene, Qt::Key_D);
    turnWheel(scene, -120);
    // With free navigation each held key adds 5 to its motion, and the wheel delta is kept as
    // given, so -120 leaves Vertical at -120.
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Forward), 5.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Backward), 5.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Left), 5.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Right), 5.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Vertical), -120.0f);

    // Releasing the mouse ends the drive motions.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    // Releasing the button zeroes the four drive motions; Vertical is not checked after it.
    scene.mouse_release(&release);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Forward), 0.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Backward), 0.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Left), 0.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Right), 0.0f);
}

TEST(SceneRenderer, LeftDragTurnsWithYMeasuredFromTheBottom)
{
    scene_renderer scene;
    scene.init_view(400, 300, nullptr);
    // Heights are measured from the bottom: y' = 300 - y, so 200 becomes 100 and 180 becomes 120.
    moveMouse(scene, 100, 200, Qt::NoButton); // y' = 100
    moveMouse(scene, 130, 180, Qt::LeftButton); // y' = 120
    // Yaw is 130 - 100 = 30 and pitch 120 - 100 = 20, both in view pixels.
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Yaw), 30.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Pitch), 20.0f);
    // Right-drag drives only with free navigation.
    moveMouse(scene, 140, 180, Qt::RightButton);
    // Without free navigation a right-drag leaves Forward at zero.
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Forward), 0.0f);
}

TEST(SceneRenderer, LastPointerPositionStaysAwayFromTheBorder)
{
    scene_renderer scene;
    scene.init_view(400, 300, nullptr);
    // Both x = 2 and y' = 300 - 298 = 2 lie within 15 of the border, so the stored position
    // becomes (15, 15).
    moveMouse(scene, 2, 298, Qt::NoButton); // clamped to (15, 15)
    moveMouse(scene, 20, 280, Qt::LeftButton); // y' = 20
    // The drag to (20, y' = 20) measures from the clamped point: 20 - 15 = 5 on each axis.
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Yaw), 5.0f);
    EXPECT_FLOAT_EQ(scene.motion(scene_renderer::Pitch), 5.0f);
}

TEST(SceneRenderer, ReloadWithoutAnOpenSourceReportsIt)
{
    scene_renderer scene;
    QSignalSpy errors(&scene, &scene_renderer::error);
    QSignalSpy stops(&scene, &scene_renderer::stop);
    // With no source opened, reload emits one stop and one error whose message is "Source not
    // found".
    scene.reload_images();
    EXPECT_EQ(stops.count(), 1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Source not found"));
}

} // namespace
