#pragma once
// A scene shown in a real GL view under the suite's X server, with a small
// dataset written to a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "base/viewer_settings.h"
#include "src/glwidget.h"
#include "src/imagecollection_renderer.h"
#include "src/scene_renderer.h"
#include "src/thumbnail_bar.h"
#include "tests/src/scene/test_dataset.h"

// Where screenshots of the tests are kept for a person to look at.
inline QString screenshotPath(const QString &name)
{
    QDir dir(QStringLiteral(VEDUTA_BINARY_DIR "/screenshots"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name + QStringLiteral(".png"));
}

class SceneViewTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    void SetUp() override
    {
        ViewerSettings::global().reset();
        ViewerSettings::global().ramCacheMB = 64;
        ViewerSettings::global().gpuCacheMB = 32;
        ViewerSettings::global().barHeight[0] = 0.2f;
        ViewerSettings::global().barHeight[1] = 0.2f;
        view_.reset(new GLWidget(scene_));
        view_->resize(kWidth, kHeight);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->updateGL();
        // Flights would make every step wait for an animation to end.
        scene_.set_flag(scene_renderer::AnimatedFlights, false);
    }

    void TearDown() override
    {
        scene_.release();
        view_.reset();
    }

    QString write(const testdata::DatasetPlan &plan) { return testdata::writeDataset(dir_.path(), plan); }

    // Opens as the view's open does and waits for the end of the load.
    bool open(const QString &location)
    {
        QSignalSpy loaded(&scene_, &scene_renderer::loaded);
        QSignalSpy failed(&scene_, &scene_renderer::error);
        view_->open(location);
        for (int waited = 0; waited < 20000 && loaded.isEmpty() && failed.isEmpty(); waited += 10)
            QTest::qWait(10);
        return !loaded.isEmpty();
    }

    // One whole paint of the view, as the event loop would run it.
    void paint() { view_->updateGL(); }

    ImageCollectionRenderer &collection(int p) { return *scene_.collection(p); }

    scene_renderer scene_;
    std::unique_ptr<GLWidget> view_;
    QTemporaryDir dir_;
};
