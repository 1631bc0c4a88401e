// The view's tools as a user meets them on a loaded scene: the help panel,
// measuring on the model, the photos that see a spot, and sharing the place.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <set>

#include "src/key_guide.h"
#include "src/minimap.h"
#include "src/spot_query.h"
#include "src/view_sharing.h"
#include "src/view_tools.h"
#include "tests/src/scene/scene_view_fixture.h"

namespace {

using testdata::DatasetPlan;
using testdata::PhotoSet;
using photo_set = std::set<std::pair<int, int>>;

// Whether the segment from a to b passes through box (the slab test).
bool crosses(const testdata::Box &box, const qvx::Point3f &a, const qvx::Point3f &b)
{
    float enter = 0.0f;
    float leave = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float d = b[k] - a[k];
        if (std::fabs(d) < 1e-9f) {
            if (a[k] < box.min[k] || a[k] > box.max[k])
                return false;
            continue;
        }
        const float t0 = (box.min[k] - a[k]) / d;
        const float t1 = (box.max[k] - a[k]) / d;
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
    }
    return enter <= leave;
}

class SceneTools : public SceneViewTest
{
protected:
    void SetUp() override
    {
        SceneViewTest::SetUp();
        PhotoSet ground;
        ground.count = 6;
        // Close enough for the narrow photos to share what they see.
        ground.spacing = 0.5f;
        PhotoSet aerial;
        aerial.count = 3;
        aerial.bar = QStringLiteral("top");
        aerial.x0 = 1.0f;
        aerial.spacing = 4.0f;
        aerial.height = 14.0f;
        DatasetPlan plan;
        plan.collections = {ground, aerial};
        // A pillar that stands between photo 2 and the spot the tests pick.
        plan.boxes = {pillar_};
        index_ = write(plan);
        ASSERT_TRUE(open(index_));
        paint();
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers)
    {
        QTest::mouseClick(view_.get(), Qt::LeftButton, modifiers, at);
        paint();
    }

    // Where the ray through a view pixel meets the ground plane z = 0, from
    // the camera over photo 0 (identity rotation, looking down from height h)
    // and the view's 48-degree vertical field of view.
    qvx::Point3f groundUnder(QPoint pixel, float height) const
    {
        const double t = std::tan(24.0 * M_PI / 180.0);
        const double aspect = double(kWidth) / double(kHeight);
        const double x = (2.0 * (pixel.x() + 0.5) / kWidth - 1.0) * t * aspect;
        const double y = (1.0 - 2.0 * (pixel.y() + 0.5) / kHeight) * t;
        return qvx::Point3f(float(x * height), float(y * height), 0.0f);
    }

    // The photos whose pictures frame spot and whose view of it the pillar
    // leaves free; blocked counts those it hides the spot from.
    photo_set photosSeeing(const qvx::Point3f &spot, int *blocked)
    {
        photo_set seeing;
        *blocked = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < collection(c).photoCount(); ++i) {
                const qvx::Shotf &camera = collection(c).camera(i);
                const qvx::Point2f px = camera.project(spot);
                if (camera.worldToCamera(spot).z() >= 0 || px.x() < 0 || px.y() < 0 ||
                    px.x() > camera.ViewportPx.x() || px.y() > camera.ViewportPx.y())
                    continue;
                if (crosses(pillar_, camera.translation, spot))
                    ++*blocked;
                else
                    seeing.insert({c, i});
            }
        return seeing;
    }

    photo_set found()
    {
        photo_set hits;
        for (const spot_hit &hit : view_->tools().spots().hits())
            hits.insert({hit.collection, hit.photo});
        return hits;
    }

    // The view pixel over map point (x, y) of the minimap.
    QPoint mapPixel(double x, double y) const
    {
        const minimap &map = *scene_.map_overlay();
        const QRect r = map.rectangle();
        const MapExtents &e = map.extents();
        const double px = r.x() + (x - e.left) / e.width() * r.width();
        const double py = r.y() + (y - e.bottom) / e.height() * r.height();
        return QPoint(int(px), kHeight - int(py));
    }

    const testdata::Box pillar_{{0.9f, -0.1f, 0.0f}, {1.0f, 0.1f, 9.0f}};
    QString index_;
};

TEST_F(SceneTools, HelpListsEveryKeyAndTheReadmeHoldsTheSameTables)
{
    QFile readme(QStringLiteral(VEDUTA_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    EXPECT_TRUE(text.contains(key_guide_markdown())) << "README's key tables differ from `veduta-viewer --keys`";

    view_tools &tools = view_->tools();
    QTest::keyClick(view_.get(), Qt::Key_H);
    ASSERT_TRUE(tools.help().isVisible());
    view_->grabFreshFrame().save(screenshotPath(QStringLiteral("tools-help")));
    QTest::keyClick(view_.get(), Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_FALSE(tools.help().isVisible());
    // H is no scene key: the scene's switches stay as they were.
    EXPECT_FALSE(scene_.flag(scene_renderer::ShowFrusta));

    status_panel &status = tools.status();
    QTest::keyClick(view_.get(), Qt::Key_F9);
    ASSERT_TRUE(status.isVisible());
    paint();
    const QStringList figures = status.lines();
    ASSERT_EQ(figures.size(), 5);
    EXPECT_GT(status.framesPerSecond(), 0);
    EXPECT_EQ(figures[1], QStringLiteral("Model: whole mesh, 14 triangles drawn"));
    EXPECT_TRUE(figures[3].startsWith(QStringLiteral("Photos: 9 in all, RAM "))) << figures[3].toStdString();
    view_->grabFreshFrame().save(screenshotPath(QStringLiteral("tools-status")));
    // Nothing changed: the panel's look asks for no frame.
    status.refresh();
    EXPECT_FALSE(status.refresh());
    QTest::keyClick(view_.get(), Qt::Key_F9);
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(status.refresh());
}

TEST_F(SceneTools, ShiftClicksMeasureTheDistanceBetweenTwoSurfacePoints)
{
    const QPoint a(200, 300);
    const QPoint b(620, 140);
    click(a, Qt::ShiftModifier);
    const view_measure &measure = view_->tools().measure();
    ASSERT_EQ(measure.points().size(), 1u);
    EXPECT_EQ(measure.lines().size(), 1);
    click(b, Qt::ShiftModifier);
    ASSERT_EQ(measure.points().size(), 2u);
    const qvx::Point3f pa = groundUnder(a, 10.0f);
    const qvx::Point3f pb = groundUnder(b, 10.0f);
    const double expected = (pb - pa).norm();
    EXPECT_NEAR(measure.distance(), expected, 0.01 * expected);
    EXPECT_NEAR(measure.heightDifference(), 0.0, 0.01 * expected);
    // A measuring click neither flies nor changes the photo.
    EXPECT_EQ(collection(0).current(), 0);
    view_->grabFreshFrame().save(screenshotPath(QStringLiteral("tools-measure")));
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    EXPECT_TRUE(measure.isEmpty());
}

TEST_F(SceneTools, CtrlClickFindsThePhotosThatSeeTheSpotAndEnterFliesToTheBest)
{
    // About (0.5, 0, 0): seen by ground photos from above and aerial ones from aside.
    const QPoint at(433, 300);
    const qvx::Point3f spot = groundUnder(at, 10.0f);
    view_->go_to_id(3);
    paint();
    ASSERT_EQ(collection(0).current(), 3);
    // Back over photo 0 for the click, as the expected spot assumes.
    view_->go_to_id(0);
    paint();
    click(at, Qt::ControlModifier);

    int blocked = 0;
    EXPECT_EQ(found(), photosSeeing(spot, &blocked));
    EXPECT_EQ(blocked, 1);
    const std::vector<spot_hit> &hits = view_->tools().spots().hits();
    ASSERT_GE(hits.size(), 2u);
    const spot_hit best = hits.front();
    EXPECT_EQ(best.collection, 0);
    EXPECT_NEAR(best.distance, 10.0f, 0.1f);
    EXPECT_EQ(scene_.bar(0)->marked().size() + scene_.bar(1)->marked().size(), hits.size());
    view_->grabFreshFrame().save(screenshotPath(QStringLiteral("tools-spot-photos")));

    // Enter takes the best photo of either strip, its strip becoming the active one.
    view_->go_to_id(3);
    paint();
    scene_.activate_collection(1);
    QTest::keyClick(view_.get(), Qt::Key_Return);
    paint();
    EXPECT_EQ(scene_.active_collection(), best.collection);
    EXPECT_EQ(collection(0).current(), best.photo);

    // Ctrl+click on the minimap asks for the ground at that map position
    // (one clear of the top strip, which covers the map's upper part).
    scene_.map_overlay()->setVisible(true);
    ASSERT_TRUE(scene_.map_overlay()->isReady());
    click(mapPixel(2.0, -0.45), Qt::ControlModifier);
    const qvx::Point3f ground = view_->tools().spots().spot();
    EXPECT_NEAR(ground.x(), 2.0f, 0.05f);
    EXPECT_NEAR(ground.y(), -0.45f, 0.05f);
    EXPECT_NEAR(ground.z(), 0.0f, 0.01f);
    const photo_set seeingGround = photosSeeing(ground, &blocked);
    EXPECT_EQ(found(), seeingGround);
    EXPECT_TRUE(seeingGround.count({1, 0}));
    EXPECT_EQ(collection(0).current(), best.photo);

    // Where the top strip's columns reach under the map, the map takes it too.
    const QRect r = scene_.map_overlay()->rectangle();
    const MapExtents &e = scene_.map_overlay()->extents();
    QPoint under(-1, -1);
    for (int y = r.top(); y <= r.bottom() && under.x() < 0; ++y)
        for (int x = r.left(); x <= r.right() && under.x() < 0; ++x)
            if (scene_.bar(1)->contains(x, y))
                under = QPoint(x, y);
    ASSERT_GE(under.x(), 0);
    click(QPoint(under.x(), kHeight - under.y()), Qt::ControlModifier);
    const double pixel = std::max(e.width() / r.width(), e.height() / r.height());
    EXPECT_NEAR(view_->tools().spots().spot().x(), e.left + (under.x() + 0.5 - r.x()) / r.width() * e.width(), pixel);
    EXPECT_EQ(collection(0).current(), best.photo);
}

TEST_F(SceneTools, CopiedPlaceNamesTheDatasetAndPhotoAndReopensThere)
{
    QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    view_->go_to_id(4);
    paint();
    ASSERT_EQ(collection(0).current(), 4);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = view_->tools().lastCopied().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("veduta-viewer --photo 4 ") + QFileInfo(index_).absoluteFilePath());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("GO_TO_GEO_POSITION ")));
    EXPECT_EQ(QApplication::clipboard()->text(), view_->tools().lastCopied());

    // The line's photo and dataset, as the program's start takes them.
    const QStringList words = lines[0].split(QLatin1Char(' '));
    ASSERT_TRUE(open(words[3]));
    view_->go_to_id(words[2].toInt());
    paint();
    EXPECT_EQ(collection(0).current(), 4);
    // The host's line goes to the same photo.
    view_->go_to_id(1);
    paint();
    view_->go_to(lines[1].section(QLatin1Char(' '), 1));
    paint();
    EXPECT_EQ(collection(0).current(), 4);

    // A photo of the top strip is numbered on after the bottom strip's.
    scene_.activate_collection(1);
    view_->go_to_id(2);
    paint();
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    const QString aerialLine = view_->tools().lastCopied().section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(aerialLine.section(QLatin1Char(' '), 2, 2), QStringLiteral("8"));
    ASSERT_TRUE(open(words[3]));
    view_sharing::goToPhotoNumber(scene_, aerialLine.section(QLatin1Char(' '), 2, 2).toInt());
    paint();
    EXPECT_EQ(scene_.active_collection(), 1);
    EXPECT_EQ(collection(1).current(), 2);

    const QImage saved = view_->grabFreshFrame();
    EXPECT_EQ(saved.size(), QSize(kWidth, kHeight));
    saved.save(screenshotPath(QStringLiteral("tools-saved-view")));
}

} // namespace
