#pragma once
// A GL context drawing into a square framebuffer object, that a test can
// release and make current again. Kept apart from the GLEW users because
// Qt's context headers must not follow glew.h.
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace overlaytest {

class OffscreenContext
{
public:
    OffscreenContext();
    ~OffscreenContext();

    // Creates the context, makes it current and binds a size x size framebuffer.
    bool start(int size);
    void release();
    bool makeCurrent();

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

} // namespace overlaytest
