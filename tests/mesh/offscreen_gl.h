#pragma once
// A current compatibility-profile GL context drawing into a square
// framebuffer object with colour (RGBA8) and depth, kept apart
// from the GLEW users because Qt's GL headers must not follow glew.h.
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace meshtest {

class OffscreenGl
{
public:
    OffscreenGl();
    ~OffscreenGl();

    // Creates the context, makes it current and binds a size x size framebuffer.
    bool start(int size);

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

} // namespace meshtest
