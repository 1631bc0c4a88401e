// Opening datasets into the scene: what a load builds, its progress values,
// the index variants (bars shared or missing, unprojectable shots, no model)
// and the failures that must reach the user while the viewer stays usable.
#include <QDir>
#include <QFile>

#include <dirent.h>

#include "memory/image_token.h"
#include "memory/pccontroller.h"
#include "src/touch_camera_controller.h"
#include "mesh/model3d.h"
#include "src/minimap.h"
#include "src/scene_index_loader.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"
#include "tests/src/scene/scene_view_fixture.h"
#include "tests/support/nginx_server.h"
#include "tools/cairn_builder.h"
#include "cairn/cairn_controller.h"

#include <QTextStream>
#include <thread>

namespace {

using testdata::DatasetPlan;
using testdata::PhotoSet;

PhotoSet photos(int count, const QString &bar = QStringLiteral("bottom"))
{
    PhotoSet set;
    set.count = count;
    set.bar = bar;
    return set;
}

// Resident memory of this process, in kilobytes.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Threads of the process once the workers that free a finished load's index are done.
int threadCount()
{
    for (int wait = 0; wait < 500 && scene_index_loader::running() > 0; ++wait)
        QTest::qWait(10);
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

QString tokenFile(BaseToken *token)
{
    return static_cast<ImageToken *>(token)->fileName();
}

using SceneLoad = SceneViewTest;

TEST_F(SceneLoad, BuildsBarsCollectionsModelAndReportsProgress)
{
    DatasetPlan plan;
    plan.collections = {photos(6), photos(3, QStringLiteral("top"))};
    QSignalSpy progress(&scene_, &scene_renderer::set_progress_bar);
    ASSERT_TRUE(open(write(plan)));

    QList<int> values;
    for (const QList<QVariant> &call : progress)
        values << call.at(0).toInt();
    // A frame drawn once the load is done reports how far the photos are
    // (96, or 100 with the current photo's full image).
    while (values.size() > 13 && (values.back() == 96 || values.back() == 100))
        values.removeLast();
    EXPECT_EQ(values, (QList<int>{0, 25, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95, 99}));

    ASSERT_NE(scene_.bar(0), nullptr);
    ASSERT_NE(scene_.bar(1), nullptr);
    EXPECT_EQ(collection(0).photoCount(), 6);
    EXPECT_EQ(collection(1).photoCount(), 3);
    EXPECT_EQ(scene_.bar(0)->thumbnailCount(), 6);
    EXPECT_EQ(scene_.bar(1)->orientation(), -1);
    EXPECT_EQ(scene_.active_collection(), 0);
    EXPECT_TRUE(scene_.flag(scene_renderer::ModelReady));
    EXPECT_EQ(scene_.photo_cache()->photoCount(), 9);
    EXPECT_TRUE(scene_.map_overlay()->isVisible());
    // Cameras along x, 2 apart: the diagonal of their box.
    EXPECT_FLOAT_EQ(scene_.scene_size(), 10.0f);
    // The start camera stands nearest to photo 0: it is current and active,
    // and its texts fill the info lines.
    EXPECT_EQ(collection(0).current(), 0);
    EXPECT_EQ(collection(0).active(), 0);
    EXPECT_EQ(scene_.info_line(0), QStringLiteral(" 2020:01:01 10:00:00"));
    EXPECT_TRUE(scene_.info_line(1).startsWith(QStringLiteral(" Long: E 8d 54m")));
    EXPECT_EQ(scene_.neighbour_graph().size(), 6u);
    EXPECT_EQ(scene_.neighbour_graph()[0].right, 1);

    // What a cache thread hands a thumbnail reaches it at the frame's start.
    BaseToken *token = collection(1).loResToken(2);
    std::thread([token] { emit token->availabilityChanged(false); }).join();
    scene_.take_delivered_pictures();
    EXPECT_TRUE(scene_.bar(1)->thumbnail(2)->unavailable());
}

TEST_F(SceneLoad, IndexVariantsShapeTheScene)
{
    // Every collection in the top bar: only bar 1 exists and is active.
    DatasetPlan topOnly;
    topOnly.collections = {photos(2, QStringLiteral("top"))};
    topOnly.model = QStringLiteral("multi_model");
    ASSERT_TRUE(open(write(topOnly)));
    EXPECT_EQ(scene_.bar(0), nullptr);
    EXPECT_EQ(scene_.collection(0), nullptr);
    EXPECT_EQ(scene_.active_collection(), 1);
    // "multi_model" loads nothing and the load still completes.
    EXPECT_EQ(scene_.model(), nullptr);
    EXPECT_FALSE(scene_.flag(scene_renderer::ModelReady));

    // Two records in one bar share its bar and renderer; the second's
    // photos start after the first's.
    DatasetPlan shared;
    shared.collections = {photos(4), photos(3)};
    shared.projectionReliability = QStringLiteral("0.01");
    ASSERT_TRUE(open(write(shared)));
    EXPECT_EQ(scene_.bar(1), nullptr);
    EXPECT_EQ(collection(0).photoCount(), 7);
    EXPECT_EQ(scene_.bar(0)->startOffsets(), (std::vector<int>{0, 4}));
    EXPECT_EQ(scene_.bar(0)->thumbnailCount(), 7);
    EXPECT_TRUE(tokenFile(collection(0).hiResToken(5)).endsWith(QStringLiteral("photos/c1_p1.jpg")));
    // Photo 5 is the second record's photo 1, 0.5 degrees further east.
    EXPECT_TRUE(collection(0).texts(5).value(1).startsWith(QStringLiteral("E 9d 24m")));
    EXPECT_FLOAT_EQ(collection(0).projectionReliability(), 0.5f);

    shared.projectionReliability = QStringLiteral("0.011");
    ASSERT_TRUE(open(write(shared)));
    EXPECT_FLOAT_EQ(collection(0).projectionReliability(), 0.011f);
}

TEST_F(SceneLoad, PhotosOfUnprojectableShotsAreLeftOutAndTheRestKeepTheirOwnFiles)
{
    PhotoSet set = photos(5);
    set.unprojectable = {1, 3};
    DatasetPlan plan;
    plan.collections = {set};
    ASSERT_TRUE(open(write(plan)));
    ImageCollectionRenderer &c = collection(0);
    ASSERT_EQ(c.photoCount(), 3);
    // Photo 1 is shot 2: its camera, its files and its texts.
    EXPECT_FLOAT_EQ(c.camera(1).translation[0], 4.0f);
    EXPECT_TRUE(tokenFile(c.hiResToken(1)).endsWith(QStringLiteral("photos/c0_p2.jpg")));
    EXPECT_TRUE(tokenFile(c.loResToken(2)).endsWith(QStringLiteral("thumbs/c0_p4.jpg")));
    EXPECT_EQ(c.texts(1).value(0), QStringLiteral("2020:01:03 10:00:00"));
    EXPECT_EQ(scene_.bar(0)->thumbnailCount(), 3);
    EXPECT_EQ(scene_.photo_cache()->photoCount(), 3);
}

TEST_F(SceneLoad, ReloadingImagesKeepsTheModelObject)
{
    DatasetPlan plan;
    plan.collections = {photos(3)};
    ASSERT_TRUE(open(write(plan)));
    Model3D *model = scene_.model();
    ASSERT_NE(model, nullptr);
    QSignalSpy loaded(&scene_, &scene_renderer::loaded);
    scene_.reload_images();
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(scene_.model(), model);
    EXPECT_TRUE(scene_.flag(scene_renderer::ModelReady));
    EXPECT_EQ(collection(0).photoCount(), 3);
}

TEST_F(SceneLoad, FailuresReachTheUserAndTheNextLoadStillWorks)
{
    QSignalSpy errors(&scene_, &scene_renderer::error);
    EXPECT_FALSE(open(dir_.filePath(QStringLiteral("missing.sli"))));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Source not found"));

    const QString broken = dir_.filePath(QStringLiteral("broken.sli"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<scene><collection thumbnailBar=\"bottom\">");
    file.close();
    QSignalSpy progress(&scene_, &scene_renderer::set_progress_bar);
    EXPECT_FALSE(open(broken));
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 0);

    testsupport::NginxServer nginx;
    const quint16 closedPort = testsupport::NginxServer::unusedPort();
    EXPECT_FALSE(open(QStringLiteral("http://127.0.0.1:%1/site.sli").arg(closedPort)));
    EXPECT_EQ(errors.count(), 3);

    DatasetPlan plan;
    plan.collections = {photos(2)};
    EXPECT_TRUE(open(write(plan)));
    EXPECT_EQ(collection(0).photoCount(), 2);
}

TEST_F(SceneLoad, DatasetServedOverHttpLoadsWithItsModelAndPhotos)
{
    DatasetPlan plan;
    plan.collections = {photos(4)};
    write(plan);
    // One thumbnail is missing on the server: its strip shows it unavailable.
    QFile::remove(dir_.filePath(QStringLiteral("thumbs/c0_p3.jpg")));
    testsupport::NginxServer nginx;
    ASSERT_TRUE(nginx.start(dir_.path()));
    // A host asks for photo 2 right after asking for the dataset: the
    // flight waits for the index to arrive.
    QSignalSpy loaded(&scene_, &scene_renderer::loaded);
    view_->open(nginx.url(QStringLiteral("/site.sli")));
    scene_.go_to_id(2);
    ASSERT_TRUE(loaded.wait(20000));
    paint();
    EXPECT_FLOAT_EQ(scene_.camera_controller()->camera().translation[0], 4.0f);
    EXPECT_EQ(scene_.info_line(0), QStringLiteral(" 2020:01:03 10:00:00"));

    EXPECT_TRUE(scene_.flag(scene_renderer::ModelReady));
    ASSERT_EQ(collection(0).photoCount(), 4);
    EXPECT_TRUE(tokenFile(collection(0).hiResToken(0)).startsWith(QStringLiteral("http://127.0.0.1:")));
    // The thumbnails stream in through the photo caches.
    const Thumbnail *missing = scene_.bar(0)->thumbnail(3);
    for (int frame = 0; frame < 400 && !(collection(0).loResToken(0)->onGPU() && missing->unavailable()); ++frame) {
        paint();
        QTest::qWait(25);
    }
    EXPECT_TRUE(collection(0).loResToken(0)->onGPU());
    EXPECT_TRUE(missing->unavailable());
    EXPECT_FALSE(scene_.bar(0)->thumbnail(0)->unavailable());
}

TEST_F(SceneLoad, RepeatedLoadsDoNotPileUpThreadsOrMemory)
{
    DatasetPlan plan;
    plan.collections = {photos(4), photos(2, QStringLiteral("top"))};
    const QString index = write(plan);
    // The first loads warm up what stays for the program's life (the GL
    // driver's threads and pools, Qt's caches).
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(open(index));
        paint();
    }
    const int threadsAfterOne = threadCount();
    const long residentAfterOne = residentKb();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(open(index));
        paint();
    }
    EXPECT_EQ(threadCount(), threadsAfterOne);
    // Each load's photo cache, tokens and textures go with the next load:
    // nothing grows with the number of loads beyond allocator noise.
    printf("resident after one load %ld kB, after twenty more %ld kB\n", residentAfterOne, residentKb());
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer parks freed blocks in its quarantine (hundreds of MB)
    // instead of reusing them, so resident size only means something in the
    // plain build.
    EXPECT_LT(residentKb(), residentAfterOne + 16 * 1024);
#endif
}

TEST_F(SceneLoad, CamerasAtOnePointStillGiveFiniteFlightsAndAFarPlanePastTheModel)
{
    PhotoSet set = photos(3);
    set.spacing = 0.0f;
    DatasetPlan plan;
    plan.collections = {set};
    ASSERT_TRUE(open(write(plan)));
    EXPECT_FLOAT_EQ(scene_.scene_size(), 0.0f);
    scene_.set_flag(scene_renderer::AnimatedFlights, true);
    scene_.go_to_id(1);
    EXPECT_TRUE(scene_.is_animating());
    paint();
    const qvx::Shotf camera = scene_.camera_controller()->camera();
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(std::isfinite(camera.translation[a]));
    // The ground lies 10 below the cameras and reaches 50 to each side.
    EXPECT_GT(scene_.far_plane(), 60.0f);
}

// A multiresolution ground of many patches where the plane lies, all olive.
QString writeGroundModel(const QString &folder)
{
    const QString ply = QDir(folder).filePath(QStringLiteral("ground.ply"));
    QFile file(ply);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    const int n = 40;
    QTextStream out(&file);
    out << "ply\nformat ascii 1.0\nelement vertex " << (n + 1) * (n + 1)
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green"
           "\nproperty uchar blue\nelement face "
        << 2 * n * n
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            out << -50 + 100.0 * i / n << ' ' << -50 + 100.0 * j / n << ' ' << 0.5 * std::sin(i * 0.7 + j) << " 120 140 40\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            out << "3 " << a << ' ' << b << ' ' << d << "\n3 " << a << ' ' << d << ' ' << c << '\n';
        }
    file.close();
    cn::BuildOptions options;
    options.patchTriangles = 64;
    options.quiet = true;
    cn::CairnBuilder builder(options);
    const QString crn = QDir(folder).filePath(QStringLiteral("ground.crn"));
    return builder.build(ply, crn) ? crn : QString();
}

TEST_F(SceneLoad, WithoutInputTheModelRefinesAfterTheLoadAndThenTheViewRests)
{
    // The photos never arrive: only the load and the patches ask for frames.
    DatasetPlan plan;
    plan.collections = {photos(2)};
    ASSERT_FALSE(writeGroundModel(dir_.path()).isEmpty());
    plan.model = QStringLiteral("./ground.crn");
    const QString index = write(plan);
    QDir(dir_.filePath(QStringLiteral("photos"))).removeRecursively();
    QDir(dir_.filePath(QStringLiteral("thumbs"))).removeRecursively();
    CairnController &controller = CairnController::instance();
    ASSERT_TRUE(open(index));

    // No paint from here on but the ones the view asks for itself.
    uint32_t frames = controller.frame;
    bool resting = false;
    for (int waited = 0; waited < 30000 && !resting; waited += 500) {
        QTest::qWait(500);
        resting = controller.frame == frames && controller.frame > 0 && !controller.renderer.blocked;
        frames = controller.frame;
    }
    EXPECT_TRUE(resting) << "frames " << frames << (controller.renderer.blocked ? ", still waiting for patches" : "");
    EXPECT_GT(controller.renderer.faces_drawn, 100u) << "refined past the coarse levels";
    // At the current photo, whose picture never came: the model, not an empty quad.
    const QColor centre = view_->grabFrameBuffer().pixelColor(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(centre.green() > centre.blue() + 40) << centre.name().toStdString();
}

} // namespace
