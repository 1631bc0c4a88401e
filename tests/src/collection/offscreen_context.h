#pragma once
// A current GL context drawing into a square framebuffer with colour (RGBA8)
// and depth, for reading back what the collection renderer drew. Kept apart
// from the GLEW users: Qt's GL headers must not follow glew.h.
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace collectiontest {

class OffscreenContext
{
public:
    OffscreenContext();
    ~OffscreenContext();

    // Creates the context, makes it current and binds a size x size framebuffer.
    bool start(int size);

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

} // namespace collectiontest
