// Driving the loaded scene as a user does, through the view's widget with
// QTest: thumbnails, double clicks on the current photo, arrow keys, the
// time filter, picking and resizing a bar; pictures of the view prove what
// is drawn.
#include <GL/glew.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numeric>
#include <random>
#include <thread>

#include "memory/base_token.h"
#include "memory/gl_driver_lock.h"
#include "src/thumbnail.h"
#include "src/touch_camera_controller.h"
#include "src/visible_photo_change.h"
#include "tests/src/scene/scene_view_fixture.h"

namespace {

using testdata::DatasetPlan;
using testdata::PhotoSet;

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

class SceneNavigation : public SceneViewTest
{
protected:
    void SetUp() override
    {
        SceneViewTest::SetUp();
        PhotoSet ground;
        ground.count = 6;
        PhotoSet aerial;
        aerial.count = 3;
        aerial.bar = QStringLiteral("top");
        aerial.x0 = 1.0f;
        aerial.spacing = 4.0f;
        aerial.height = 14.0f;
        DatasetPlan plan;
        plan.collections = {ground, aerial};
        ASSERT_TRUE(open(write(plan)));
        // The first frame takes the camera to the current photo; then the
        // thumbnails glide to their places.
        paint();
        settleBars();
    }

    void settleBars()
    {
        for (int frame = 0; frame < 1000 && (scene_.bar(0)->isAnimating() || scene_.bar(1)->isAnimating()); ++frame)
            paint();
    }

    // The view position (Qt's, y from the top) of a thumbnail's centre.
    QPoint thumbnailCentre(int barPosition, int i)
    {
        ThumbnailBar &bar = *scene_.bar(barPosition);
        const Thumbnail::Geometry &g = bar.thumbnail(i)->current();
        const int x = bar.originX() + int((g.x + 1.0f) / 2.0f * float(bar.width()));
        const int yUp = bar.originY() + int((g.y * float(bar.orientation()) + 1.0f) / 2.0f * float(bar.height()));
        return QPoint(x, view_->height() - yUp);
    }

    // A pointer move without buttons, delivered at once (QTest's moves go
    // through the X server and may arrive later).
    void hover(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &move);
    }

    QPoint viewCentre() const { return QPoint(view_->width() / 2, view_->height() / 2); }

    // What picking reads when every frame of the active collection is
    // drawn, nearest index to the current photo's first.
    int pickByDrawingEveryFrame(int x, int y)
    {
        ImageCollectionRenderer &c = collection(0);
        std::vector<int> photos(size_t(c.photoCount()));
        std::iota(photos.begin(), photos.end(), 0);
        std::stable_sort(photos.begin(), photos.end(), [&](int a, int b) {
            return std::abs(a - c.current()) < std::abs(b - c.current());
        });
        view_->makeCurrent();
        const int readX = std::max(x - 2, 0);
        const int readY = std::max(view_->height() - y - 2, 0);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_SCISSOR_TEST);
        glScissor(readX, readY, 1, 1);
        scene_.in_view([&] { c.drawCameraOutlines(photos, false, true, false); });
        unsigned char pixel[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(readX, readY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glPopAttrib();
        return int(pixel[0] | pixel[1] << 8 | pixel[2] << 16) - 1;
    }

    // Paints until the current photo's thumbnail texture is on the GPU.
    void waitForThumbnail(int p, int i)
    {
        for (int frame = 0; frame < 400 && !collection(p).loResToken(i)->onGPU(); ++frame) {
            paint();
            QTest::qWait(20);
        }
        ASSERT_TRUE(collection(p).loResToken(i)->onGPU());
    }

    QColor pixel(const QImage &image, QPoint at) { return image.pixelColor(at); }
};

TEST_F(SceneNavigation, ClickOnAThumbnailFliesThereAndMovesBothCollections)
{
    ASSERT_EQ(collection(0).current(), 0);
    ASSERT_EQ(scene_.bar(0)->current(), 0);
    view_->grabFrameBuffer().save(screenshotPath(QStringLiteral("scene-start")));

    const QPoint target = thumbnailCentre(0, 2);
    hover(target);
    QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, target);
    EXPECT_EQ(collection(0).current(), 2);
    EXPECT_EQ(collection(0).active(), 2);
    EXPECT_EQ(scene_.bar(0)->current(), 2);
    // The top collection's nearest photo to ground photo 2 (x = 4) is its
    // photo 1 (x = 5).
    EXPECT_EQ(collection(1).current(), 1);

    paint();
    const qvx::Shotf camera = scene_.camera_controller()->camera();
    EXPECT_FLOAT_EQ(camera.translation[0], 4.0f);
    EXPECT_FLOAT_EQ(camera.translation[2], 10.0f);
    EXPECT_EQ(scene_.info_line(0), QStringLiteral(" 2020:01:03 10:00:00"));
    // The picture shows the photos' frames too (Space).
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_TRUE(scene_.flag(scene_renderer::ShowFrusta));
    paint();
    view_->grabFrameBuffer().save(screenshotPath(QStringLiteral("scene-after-flight")));
}

TEST_F(SceneNavigation, DoubleClicksOnTheCurrentPhotoZoomItsFullPicture)
{
    waitForThumbnail(0, 0);
    hover(viewCentre());
    ASSERT_EQ(collection(0).highlighted(), -2);

    QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, viewCentre());
    EXPECT_EQ(scene_.camera_action(), scene_renderer::PhotoZoom2);
    paint();
    const QImage zoomed = view_->grabFrameBuffer();
    zoomed.save(screenshotPath(QStringLiteral("scene-photo-zoom2")));
    // The photo covers the view around its centre, in the photo's colour.
    const QColor photo = testdata::photoColour(0, 0);
    EXPECT_TRUE(near(pixel(zoomed, viewCentre()), photo)) << pixel(zoomed, viewCentre()).name().toStdString();
    EXPECT_TRUE(near(pixel(zoomed, viewCentre() + QPoint(150, -100)), photo));

    QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, viewCentre());
    EXPECT_EQ(scene_.camera_action(), scene_renderer::PhotoZoom4);
    // A left drag pans the zoomed photo.
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, viewCentre());
    QMouseEvent drag(QEvent::MouseMove, QPointF(viewCentre() + QPoint(40, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &drag);
    paint();
    EXPECT_GT(scene_.photo_offset(0), 0.0f);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, viewCentre() + QPoint(40, 0));

    QTest::mouseDClick(view_.get(), Qt::LeftButton, Qt::NoModifier, viewCentre() + QPoint(40, 0));
    EXPECT_EQ(scene_.camera_action(), scene_renderer::FreeNavigationAction);
    EXPECT_EQ(scene_.photo_offset(0), 0.0f);
    EXPECT_EQ(scene_.photo_offset(1), 0.0f);
}

TEST_F(SceneNavigation, ArrowKeysFollowTheNeighbourGraph)
{
    // The key asks for a flight; the current photo follows the camera.
    QTest::keyClick(view_.get(), Qt::Key_Right);
    paint();
    paint();
    EXPECT_FLOAT_EQ(scene_.camera_controller()->camera().translation[0], 2.0f);
    EXPECT_EQ(collection(0).current(), 1);
    QTest::keyClick(view_.get(), Qt::Key_Right);
    paint();
    paint();
    EXPECT_EQ(collection(0).current(), 2);
    QTest::keyClick(view_.get(), Qt::Key_Left);
    paint();
    paint();
    EXPECT_EQ(collection(0).current(), 1);
    // Nothing lies above or below on this line of photos.
    QTest::keyClick(view_.get(), Qt::Key_Up);
    paint();
    paint();
    EXPECT_EQ(collection(0).current(), 1);
}

TEST_F(SceneNavigation, TimeFilterSelectsByDateAndItsLastStepLetsAllThrough)
{
    QSignalSpy restore(&scene_, &scene_renderer::restore_time_filter_slider);
    scene_.set_time_filter(0);
    EXPECT_TRUE(scene_.time_filter_active());
    EXPECT_EQ(scene_.filtered_photos(), std::vector<int>{0});
    EXPECT_EQ(scene_.info_line(2), QDateTime(QDate(2020, 1, 1), QTime(10, 0)).toString());
    // Step 4 of 9 over days 1 to 6 ends on day 3.2: day 3 is nearest.
    scene_.set_time_filter(4);
    EXPECT_EQ(scene_.filtered_photos(), (std::vector<int>{0, 1, 2}));
    paint();
    view_->grabFrameBuffer().save(screenshotPath(QStringLiteral("scene-time-filter")));

    scene_.set_time_filter(9);
    EXPECT_FALSE(scene_.time_filter_active());
    ASSERT_EQ(restore.count(), 1);
    EXPECT_EQ(restore.at(0).at(0).toInt(), 9);
}

TEST_F(SceneNavigation, PickingFindsThePhotoUnderThePointer)
{
    // From high above the start camera sees the frames of several photos.
    touch_camera_controller &controller = *scene_.camera_controller();
    qvx::Shotf above = controller.camera();
    above.translation = qvx::Point3f(0.0f, 0.0f, 30.0f);
    controller.set_camera(above);

    // Photo k's frame centre is at (2k, 0, 5), 25 below the camera.
    const double f = 1.0 / std::tan(24.0 * M_PI / 180.0);
    const double aspect = double(view_->width()) / double(view_->height());
    for (int k : {1, 3}) {
        const double ndcX = f / aspect * (2.0 * k) / 25.0;
        const int x = int((ndcX + 1.0) / 2.0 * view_->width());
        EXPECT_EQ(scene_.pick(x + 2, view_->height() / 2 - 2), k) << "photo " << k;
        EXPECT_EQ(collection(0).highlighted(), k);
    }
    EXPECT_EQ(scene_.pick(5, 5), -1);
    EXPECT_EQ(collection(0).highlighted(), -1);

    // Seen from random places, at random pixels: the same photo as every
    // frame drawn gives.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(0.0f, 10.0f);
    std::uniform_real_distribution<float> height(9.0f, 16.0f);
    int hits = 0;
    for (int place = 0; place < 6; ++place) {
        qvx::Shotf camera = above;
        camera.translation = qvx::Point3f(across(random), across(random) / 10.0f - 0.5f, height(random));
        controller.set_camera(camera);
        for (int k = 0; k < 80; ++k) {
            const int x = view_->width() / 4 + int(random() % unsigned(view_->width() / 2));
            const int y = view_->height() / 4 + int(random() % unsigned(view_->height() / 2));
            const int expected = pickByDrawingEveryFrame(x, y);
            ASSERT_EQ(scene_.pick(x, y), expected) << "place " << place << " at " << x << ", " << y;
            hits += expected >= 0 ? 1 : 0;
        }
    }
    EXPECT_GT(hits, 10);

    // The photo cache uploads in a context sharing the view's textures,
    // holding the driver lock: picking and depth reads wait for it.
    std::array<double, 3> point;
    for (const std::function<void()> &glWork : std::vector<std::function<void()>>{
             [&] { scene_.pick(5, 5); }, [&] { scene_.surface_point(400, 300, point, nullptr); }}) {
        std::atomic<bool> released{false};
        std::promise<void> held;
        std::thread uploads([&] {
            const std::lock_guard<std::recursive_mutex> driver(glDriverLock());
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            released = true;
        });
        held.get_future().wait();
        glWork();
        EXPECT_TRUE(released);
        uploads.join();
    }
}

TEST_F(SceneNavigation, AnIdleViewStopsAskingForFrames)
{
    waitForThumbnail(0, 0);
    bool wantsMore = true;
    for (int frame = 0; frame < 300 && wantsMore; ++frame) {
        paint();
        QTest::qWait(20);
        wantsMore = scene_.needs_redraw() || scene_.is_animating();
    }
    EXPECT_FALSE(wantsMore);

    // Only images that show ask for frames of their own when they arrive.
    const int current = collection(0).current();
    const int other = current == 0 ? 1 : 0;
    StripOnScreen strip{&collection(0), scene_.bar(0), true, true, false};
    EXPECT_TRUE(photoChangeShows(strip, current, true));
    EXPECT_FALSE(photoChangeShows(strip, other, true));
    EXPECT_TRUE(photoChangeShows(strip, other, false));
    strip.thumbnailsShown = false;
    EXPECT_FALSE(photoChangeShows(strip, other, false));
    strip.nearImages = true;
    EXPECT_TRUE(photoChangeShows(strip, other, true));
}

TEST_F(SceneNavigation, DraggedBarHeightIsRemembered)
{
    ThumbnailBar &bar = *scene_.bar(0);
    const int before = bar.height();
    // The inner edge of the bottom bar, seen from the top of the view.
    const QPoint edge(view_->width() / 2, view_->height() - before + 2);
    hover(edge);
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, edge);
    QMouseEvent drag(QEvent::MouseMove, QPointF(edge - QPoint(0, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &drag);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, edge - QPoint(0, 30));
    EXPECT_EQ(bar.height(), before + 30);
    EXPECT_FLOAT_EQ(ViewerSettings::global().barHeight[0], float(before + 30) / float(view_->height()));
}

} // namespace
