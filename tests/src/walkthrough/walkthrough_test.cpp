// A first visit to the small sample site in the viewer's main window, the
// way a user makes it: the minimap clicked and dragged, the pad's knob
// dragged, the current photo zoomed by double clicks, the time slider used
// before the arrow keys, F7, and Close with both dialogs open. Screenshots of
// every state go to build/screenshots/walkthrough-WxH-*.png for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "base/index_texts.h"
#include "base/viewer_settings.h"
#include "src/glwidget.h"
#include "src/imagecollection_renderer.h"
#include "src/main_window.h"
#include "src/minimap.h"
#include "src/options_dialog.h"
#include "src/scene_renderer.h"
#include "src/slider.h"
#include "src/thumbnail_bar.h"
#include "src/touch_camera_controller.h"
#include "tests/tools/sample_site/sample_site_fixture.h"

namespace {

// The fixture drives a real MainWindow in this process; scene_renderer::instance() and
// ViewerSettings::global() are the same objects that the window draws from and reads.
class Walkthrough : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting first keeps settings left by another test out of this one; the bar heights are
        // fixed at 0.2 so that the F6 check at the end compares against a known value.
        ViewerSettings &settings = ViewerSettings::global();
        settings.reset();
        settings.ramCacheMB = 256;
        settings.gpuCacheMB = 128;
        settings.barHeight[0] = settings.barHeight[1] = 0.2f;
    }

    scene_renderer &scene() { return scene_renderer::instance(); }
    GLWidget *view() { return window_->view(); }

    // Frames until the strips and the camera stand still.
    void settle()
    {
        // Each round draws one frame and handles the events that are waiting; after 400 rounds it
        // gives up without failing, and the expectations that follow catch a scene that is still
        // moving.
        for (int frame = 0; frame < 400; ++frame) {
            view()->updateGL();
            QCoreApplication::processEvents();
            // bar(i) is checked for null before it is asked about its animation.
            const bool bars = (scene().bar(0) && scene().bar(0)->isAnimating())
                              || (scene().bar(1) && scene().bar(1)->isAnimating());
            if (!bars && !scene().is_animating() && scene().camera_action() != scene_renderer::FlyAction)
                return;
        }
    }

    // The window as the user sees it on the screen, dialogs over it included.
    void screenshot(const QString &name)
    {
        view()->updateGL();
        QCoreApplication::processEvents();
        // frameGeometry includes the window's decorations; grabbing that rectangle from the whole
        // screen (window 0) also catches dialogs that lie over the window.
        const QRect frame = window_->frameGeometry();
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                 .toImage();
        QDir dir(QStringLiteral(VEDUTA_BINARY_DIR "/screenshots"));
        dir.mkpath(QStringLiteral("."));
        // The size comes from the window, so a 1600x1200 run writes, for example,
        // walkthrough-1600x1200-02-map-click.png.
        image.save(dir.filePath(QStringLiteral("walkthrough-%1x%2-%3.png")
                                    .arg(window_->width())
                                    .arg(window_->height())
                                    .arg(name)));
    }

    // Mouse events as the window system delivers them, with the buttons held.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The events go straight to the GL view and are handled before sendEvent returns, which is
        // why the checks can follow at once without settling.
        QMouseEvent event(type, at, view()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view(), &event);
    }
    void hover(QPoint at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void click(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // The release is sent with no buttons held, because the button has just been let go.
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // A double click follows the order a window system delivers: press, release, double click in
    // place of a second press, then release.
    void doubleClick(QPoint at)
    {
        click(at);
        mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        settle();
    }
    // A key pressed where the keyboard goes: the window's focus widget.
    void key(Qt::Key k)
    {
        // The key goes to whichever widget has focus, so a lost focus fails here; ASSERT_NE
        // returns only from key, not from the test.
        QWidget *focus = window_->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, k);
        settle();
    }

    // Clicks the slider at x (the click decides who has the keyboard), then
    // moves it as holding the click on the groove does.
    static void useSlider(QSlider *slider, int x, QAbstractSlider::SliderAction step)
    {
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, slider->height() / 2));
        slider->triggerAction(step);
    }

    // View position (y from the top) of the map's photo position k.
    QPoint onMap(int k)
    {
        // Map coordinates are scaled into the map's rectangle; e.g. with e.left 0, e.width 100,
        // r.x 10 and r.width 200, p.x 25 gives 10 + int(0.25 * 200) = 60; the rectangle counts y
        // from the bottom, so the y is flipped for the event.
        const minimap &map = *scene().map_overlay();
        const MapExtents &e = map.extents();
        const QRect r = map.rectangle();
        const MapPoint &p = map.photoPositions()[k];
        const int x = r.x() + int((p.x - e.left) / e.width() * r.width());
        const int y = r.y() + int((p.y - e.bottom) / e.height() * r.height());
        return QPoint(x, view()->height() - y);
    }
    // photoCameras turns a map position k into the index of the photo it stands for.
    int photoAtMap(int k) { return scene().map_overlay()->photoCameras()[k]; }

    // What the user reads and sees of the current photo all agree on photo.
    void expectShown(int photo)
    {
        // The current index, the first info line (a space before the photo's first text), the
        // photo nearest the camera and the strip's current photo must all agree.
        ImageCollectionRenderer &c = *scene().active();
        EXPECT_EQ(c.current(), photo);
        EXPECT_EQ(scene().info_line(0), QStringLiteral(" ") + c.texts(photo).value(0));
        EXPECT_EQ(c.nearestPhoto(scene().camera_controller()->camera()), photo) << "map wedge";
        EXPECT_EQ(scene().bar(scene().active_collection())->current(), photo) << "strip";
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(Walkthrough, FirstVisitToTheSampleSite)
{
    const QString site = sitetest::smallSite();
    ASSERT_FALSE(site.isEmpty()) << sitetest::makeError().toStdString();
    char name[] = "veduta-viewer";
    char *argv[] = {name, nullptr};
    // Only the program name is passed, so no dataset comes from the command line.
    window_ = std::make_unique<MainWindow>(1, argv);
    // scripts/screenshots asks for other window sizes ("1600x1200").
    const QStringList size = qEnvironmentVariable("VEDUTA_WALKTHROUGH_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2)
        window_->resize(size[0].toInt(), size[1].toInt());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The spy exists before openDataset, so a signal that fires during the call is still counted;
    // otherwise the test waits up to 60 s.
    QSignalSpy loaded(&scene(), &scene_renderer::loaded);
    window_->openDataset(QDir(site).filePath(QStringLiteral("site.sli")));
    ASSERT_TRUE(!loaded.isEmpty() || loaded.wait(60000));
    EXPECT_EQ(window_->focusWidget(), view());
    const QRect sliderArea = window_->findChild<QSlider *>(QStringLiteral("timeFilter"))->geometry();
    EXPECT_LT(sliderArea.right(), window_->findChild<QPushButton *>(QStringLiteral("OpenFile"))->geometry().left())
        << "the time slider runs under the buttons";
    key(Qt::Key_I); // flights become jumps: every step lands at once
    ASSERT_FALSE(scene().flag(scene_renderer::AnimatedFlights));
    settle();
    screenshot(QStringLiteral("01-opened"));
    ASSERT_EQ(scene().map_collection(), 0);
    const int mapPhotos = scene().map_overlay()->photoPositions().size();
    ASSERT_GE(mapPhotos, 3);

    {
        SCOPED_TRACE("hovering, clicking and dragging on the minimap");
        hover(onMap(0));
        hover(onMap(1));
        EXPECT_EQ(scene().pointer_target(), scene_renderer::MinimapTarget);
        EXPECT_EQ(scene().active_collection(), 0);
        // The last map position, so the click lands on a photo other than the one shown after
        // opening.
        const int far = mapPhotos - 1;
        click(onMap(far));
        settle();
        expectShown(photoAtMap(far));
        EXPECT_EQ(scene().camera_controller()->camera().translation,
                  scene().active()->camera(photoAtMap(far)).translation);
        screenshot(QStringLiteral("02-map-click"));

        // A drag from the last position to position 1 in one move: the photo at the release point
        // is the one that ends up shown.
        mouse(QEvent::MouseButtonPress, onMap(far), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, onMap(1), Qt::NoButton, Qt::LeftButton);
        settle();
        mouse(QEvent::MouseButtonRelease, onMap(1), Qt::LeftButton, Qt::NoButton);
        settle();
        expectShown(photoAtMap(1));
    }
    {
        SCOPED_TRACE("dragging the pad's knob");
        const slider &pad = *scene().pad_overlay();
        const QRect r = pad.rectangle();
        EXPECT_EQ(r.width(), r.height()) << "the pad keeps its round shape";
        // The pad's rectangle counts y from the bottom of the view; it is flipped here to match
        // mouse events.
        const QPoint centre(r.center().x(), view()->height() - r.center().y());
        const qvx::Point3f before = scene().camera_controller()->camera().translation;
        mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        // While the button is held, the knob follows the pointer upward; on release it returns to
        // the centre and the camera has moved.
        mouse(QEvent::MouseMove, centre - QPoint(0, r.height() / 3), Qt::NoButton, Qt::LeftButton);
        EXPECT_GT(pad.knob().y(), 0.3);
        screenshot(QStringLiteral("03-pad-drag"));
        mouse(QEvent::MouseButtonRelease, centre - QPoint(0, r.height() / 3), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(pad.knob(), QPointF(0.0, 0.0));
        EXPECT_NE(scene().camera_controller()->camera().translation, before) << "the camera stepped forward";
        settle();
    }
    {
        SCOPED_TRACE("double clicks on the current photo zoom it");
        click(onMap(mapPhotos - 1));
        settle();
        const QPoint middle(view()->width() / 2, view()->height() / 2);
        hover(middle);
        EXPECT_EQ(scene().active()->highlighted(), -2);
        // Three double clicks on the current photo cycle through PhotoZoom2, PhotoZoom4 and back
        // to free navigation without changing the photo shown.
        doubleClick(middle);
        EXPECT_EQ(scene().camera_action(), scene_renderer::PhotoZoom2);
        screenshot(QStringLiteral("04-zoom-2"));
        hover(middle + QPoint(5, 5));
        doubleClick(middle + QPoint(5, 5));
        EXPECT_EQ(scene().camera_action(), scene_renderer::PhotoZoom4);
        doubleClick(middle);
        EXPECT_EQ(scene().camera_action(), scene_renderer::FreeNavigationAction);
        expectShown(photoAtMap(mapPhotos - 1));
    }
    QSlider *timeSlider = window_->findChild<QSlider *>(QStringLiteral("timeFilter"));
    {
        SCOPED_TRACE("the time slider filters each collection by its own photos' times");
        // The click near the left end gives the slider focus and the action moves it to its
        // minimum; any value below the maximum of 9 turns the filter on.
        useSlider(timeSlider, 30, QAbstractSlider::SliderToMinimum);
        ASSERT_LT(timeSlider->value(), 9);
        ASSERT_TRUE(scene().time_filter_active());
        // The filter's time is the latest photo it keeps in either collection.
        auto timeOf = [this](int p, int i) { return sli::acquisitionTime(scene().collection(p)->texts(i).value(0)); };
        // The cutoff is the latest time among the photos kept in both collections together.
        QDateTime until;
        for (int p = 0; p < 2; ++p) {
            for (int i : scene().filtered_photos(p))
                until = std::max(until, timeOf(p, i));
        }
        // In each collection, every photo must be kept exactly once when its time is at or before
        // the cutoff, and must not be kept otherwise.
        for (int p = 0; p < 2; ++p) {
            const std::vector<int> &kept = scene().filtered_photos(p);
            for (int i = 0; i < scene().collection(p)->photoCount(); ++i) {
                const bool passes = timeOf(p, i) <= until;
                EXPECT_EQ(std::count(kept.begin(), kept.end(), i), passes ? 1 : 0) << "collection " << p << " photo " << i;
            }
        }
        screenshot(QStringLiteral("05-time-filter"));
        // Back at the maximum of 9, the filter is off again.
        useSlider(timeSlider, timeSlider->width() - 30, QAbstractSlider::SliderToMaximum);
        ASSERT_EQ(timeSlider->value(), 9);
        EXPECT_FALSE(scene().time_filter_active());
    }
    {
        SCOPED_TRACE("arrow keys after the slider fly between photos");
        EXPECT_EQ(window_->focusWidget(), view());
        const int from = scene().active()->current();
        // Of the current photo's neighbours, the first that exists, in the order left, right, up,
        // down, is chosen; a negative entry means there is none in that direction.
        const auto &n = scene().neighbour_graph()[size_t(from)];
        const std::pair<Qt::Key, int> arrows[] = {
            {Qt::Key_Left, n.left}, {Qt::Key_Right, n.right}, {Qt::Key_Up, n.up}, {Qt::Key_Down, n.down}};
        const auto arrow = std::find_if(std::begin(arrows), std::end(arrows), [](auto a) { return a.second >= 0; });
        ASSERT_NE(arrow, std::end(arrows));
        key(arrow->first);
        // The arrow key is handled by the view and leaves the slider where it was, even though the
        // slider was the last widget clicked.
        EXPECT_EQ(timeSlider->value(), 9);
        EXPECT_FALSE(scene().time_filter_active());
        expectShown(arrow->second);
        screenshot(QStringLiteral("06-arrow-key"));
    }
    {
        SCOPED_TRACE("F7 with the slider at its end keeps every photo");
        // F7 turns the filter on even with the slider at its end, so every photo of both
        // collections passes; a second F7 turns it off.
        key(Qt::Key_F7);
        EXPECT_TRUE(scene().time_filter_active());
        for (int p = 0; p < 2; ++p)
            EXPECT_EQ(int(scene().filtered_photos(p).size()), scene().collection(p)->photoCount());
        screenshot(QStringLiteral("07-f7"));
        key(Qt::Key_F7);
        EXPECT_FALSE(scene().time_filter_active());
    }
    {
        SCOPED_TRACE("small layout keeps the strip clear; moves alone never change the strip heights");
        // Moves along a row 10 pixels above the bottom of the view, over the strip; afterwards F5
        // must keep the map and the pad above the strip's height.
        for (int x = 0; x < view()->width(); x += 40)
            hover(QPoint(x, view()->height() - 10));
        key(Qt::Key_F5);
        const QRect map = scene().map_overlay()->rectangle();
        const QRect pad = scene().pad_overlay()->rectangle();
        EXPECT_GE(map.y(), scene().bar(0)->height());
        EXPECT_GE(pad.y(), scene().bar(0)->height());
        screenshot(QStringLiteral("08-small-layout"));
        key(Qt::Key_F6);
        // Moving the pointer over the strip and switching layouts leave the stored heights at the
        // 0.2 set in SetUp.
        EXPECT_EQ(ViewerSettings::global().barHeight[0], 0.2f);
        EXPECT_EQ(ViewerSettings::global().barHeight[1], 0.2f);
    }
    {
        SCOPED_TRACE("CLOSE with both dialogs open ends the program");
        // Each button opens a dialog; of the top-level widgets, the last one that is an
        // OptionsDialog is the one checked.
        window_->findChild<QPushButton *>(QStringLiteral("Options"))->click();
        window_->findChild<QPushButton *>(QStringLiteral("OpenNet"))->click();
        QWidget *options = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            options = qobject_cast<OptionsDialog *>(w) ? w : options;
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->isVisible());
        // Both open over the window, not at the screen's corner.
        EXPECT_TRUE(window_->frameGeometry().contains(options->frameGeometry().center()));
        screenshot(QStringLiteral("09-dialogs-open"));
        // The program's event loop ends once no window of it is left open.
        QTimer::singleShot(0, window_.get(), [this] { window_->read_message(QStringLiteral("CLOSE")); });
        EXPECT_EQ(QApplication::exec(), 0);
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
}

} // namespace
