#include <GL/glew.h>

#include "memory/image_gpu.h"

#include "memory/gl_driver_lock.h"
#include "memory/gl_driver_turns.h"
#include "memory/texture_limits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGLWidget>

#include <cassert>

ImageGpu::ImageGpu(quint64 capacity)
    : Cache<BaseToken>(capacity)
{
    setObjectName(QStringLiteral("gpu"));
}

ImageGpu::~ImageGpu()
{
    delete fake;
}

bool ImageGpu::createGLContext(const QGLWidget *share)
{
    fake = new QGLWidget(nullptr, share);
    fake->makeCurrent();
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK)
        qWarning() << "gpu: GLEW:" << reinterpret_cast<const char *>(glewGetErrorString(glewStatus));
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    TextureLimits::setMaxTextureSize(maxSize);
    TextureLimits::setMipmapGeneration(glGenerateMipmapEXT != nullptr);
    fake->doneCurrent();
    // From now on the context is made current on this level's thread only.
    fake->context()->moveToThread(this);
    return fake->isValid() && fake->isSharing();
}

bool ImageGpu::makeFakeCurrent()
{
    if (!fake || !fake->isValid())
        return false;
    fake->makeCurrent();
    return QGLContext::currentContext() == fake->context();
}

int ImageGpu::size(BaseToken *token)
{
    return token->size();
}

int ImageGpu::get(BaseToken *token)
{
    std::lock_guard<std::recursive_mutex> driver(glDriverLock());
    if (!makeFakeCurrent())
        return -1;
    glEnable(GL_TEXTURE_2D);
    const bool uploaded = token->loadGPU();
    glFinish();
    if (!uploaded || token->GPUtexture() == 0)
        return -1;
    return token->size();
}

int ImageGpu::drop(BaseToken *token)
{
    assert(fake->isValid());
    assert(fake->isSharing());
    // A flush drops on the GUI thread after the level stopped: leave the
    // view's context current as it was.
    QGLContext *previous = const_cast<QGLContext *>(QGLContext::currentContext());
    std::lock_guard<std::recursive_mutex> driver(glDriverLock());
    if (makeFakeCurrent()) {
        glEnable(GL_TEXTURE_2D);
        token->dropGPU();
        glFinish();
    } else {
        token->dropGPU();
    }
    if (previous && previous != QGLContext::currentContext())
        previous->makeCurrent();
    return token->size();
}

std::recursive_mutex *ImageGpu::stepLock()
{
    return &glDriverLock();
}

std::unique_lock<std::recursive_mutex> ImageGpu::lockForStep()
{
    return GLDriverTurns::instance().lockForStep();
}

void ImageGpu::stepEnded(bool worked)
{
    GLDriverTurns::instance().stepEnded(worked);
}

void ImageGpu::end()
{
    GLDriverTurns::instance().stepEnded(false);
    // The thread ends: give the context back to the thread that owns the
    // widget, which deletes it and may flush this level.
    if (fake) {
        fake->doneCurrent();
        fake->context()->moveToThread(fake->thread());
    }
}
