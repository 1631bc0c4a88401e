#pragma once
// Shared by the photo cache suites: a hidden view whose context shares with
// the GPU level's, a photo cache controller, tokens that outlive it, and
// waits that follow the cache threads without time limits.
#include <GL/glew.h>

#include "memory/image_gpu.h"
#include "memory/image_ram.h"
#include "memory/image_token.h"
#include "memory/pccontroller.h"
#include "memory/texture_limits.h"
#include "tests/memory/test_pictures.h"

#include <QCoreApplication>
#include <QGLWidget>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace memorytest {

inline void waitUntil(const std::function<bool()> &condition)
{
    while (!condition()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

// The levels have gone idle: several polls in a row find every door closed.
inline void waitUntilIdle(PCController &pc)
{
    int quietPolls = 0;
    while (quietPolls < 5) {
        QCoreApplication::processEvents();
        quietPolls = pc.isWaiting() ? quietPolls + 1 : 0;
        QThread::msleep(20);
    }
}

class PhotoCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Like the GPU level's own widget, the view needs no window on screen
        // for its context (showing one only wakes the desktop services).
        view.resize(64, 64);
        view.makeCurrent();
        ASSERT_EQ(glewInit(), GLEW_OK);
        ASSERT_TRUE(view.isValid());
    }
    void TearDown() override
    {
        pc.finish();
        TextureLimits::setMaxTextureSize(savedMaxTextureSize);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    ImageToken *token(const QString &file, int level)
    {
        tokens.emplace_back(new ImageToken(file, level));
        return tokens.back().get();
    }
    QString writeJpeg(const QString &name, int w, int h, int seed)
    {
        EXPECT_TRUE(memorytest::writeQtJpeg(memorytest::photoPicture(w, h, seed), path(name), 90));
        return path(name);
    }

    QTemporaryDir dir;
    // Declared before the controller: the cache threads hold tokens until it finishes.
    std::vector<std::unique_ptr<ImageToken>> tokens;
    QGLWidget view;
    PCController pc;
    const int savedMaxTextureSize = TextureLimits::maxTextureSize();
};

} // namespace memorytest
