#pragma once
// The photo caches' GPU level: uploads images as textures on its own thread,
// in a hidden GL context that shares its objects with the main view, so the
// view can draw every texture made here.
#include "cache/cache.h"
#include "memory/base_token.h"

class QGLWidget;

class ImageGpu : public Cache<BaseToken>
{
public:
    explicit ImageGpu(quint64 capacity);
    ~ImageGpu() override;

    // GUI thread, before the level's thread starts: creates the hidden widget
    // sharing with `share`, records the driver's texture limits and hands the
    // context to this level's thread. True when the context is valid and shares.
    bool createGLContext(const QGLWidget *share);

    int size(BaseToken *token) override;
    int get(BaseToken *token) override;
    int drop(BaseToken *token) override;

protected:
    void end() override;
    std::recursive_mutex *stepLock() override;
    std::unique_lock<std::recursive_mutex> lockForStep() override;
    void stepEnded(bool worked) override;

private:
    // Makes the hidden context current on the calling thread; false when it cannot be.
    bool makeFakeCurrent();

    QGLWidget *fake = nullptr;
};
