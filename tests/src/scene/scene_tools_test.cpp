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
#include "src/spot_query.h"
#include "src/view_tools.h"
#include "tests/src/scene/scene_view_fixture.h"

namespace {

using testdata::DatasetPlan;
using testdata::PhotoSet;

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

    std::set<std::pair<int, int>> expected;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < collection(c).photoCount(); ++i) {
            const qvx::Shotf &camera = collection(c).camera(i);
            const qvx::Point2f px = camera.project(spot);
            if (camera.worldToCamera(spot).z() < 0 && px.x() >= 0 && px.y() >= 0 && px.x() <= camera.ViewportPx.x() &&
                px.y() <= camera.ViewportPx.y())
                expected.insert({c, i});
        }
    std::set<std::pair<int, int>> found;
    const std::vector<spot_hit> &hits = view_->tools().spots().hits();
    for (const spot_hit &hit : hits)
        found.insert({hit.collection, hit.photo});
    EXPECT_EQ(found, expected);
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(hits.front().collection, 0);
    EXPECT_NEAR(hits.front().distance, 10.0f, 0.1f);
    EXPECT_EQ(scene_.bar(0)->marked().size() + scene_.bar(1)->marked().size(), hits.size());
    view_->grabFreshFrame().save(screenshotPath(QStringLiteral("tools-spot-photos")));

    view_->go_to_id(3);
    paint();
    QTest::keyClick(view_.get(), Qt::Key_Return);
    paint();
    EXPECT_EQ(collection(0).current(), hits.front().photo);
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

    const QImage saved = view_->grabFreshFrame();
    EXPECT_EQ(saved.size(), QSize(kWidth, kHeight));
    saved.save(screenshotPath(QStringLiteral("tools-saved-view")));
}

} // namespace
