/*
 * Creates an offscreen compatibility-profile GL context and binds a square framebuffer with depth
 * for rendering in tests. start must return true before any drawing. The destructor makes the
 * context current again so the framebuffer is released within the context that created it.
 */
#include "tests/mesh/offscreen_gl.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

namespace meshtest {

OffscreenGl::OffscreenGl() = default;

OffscreenGl::~OffscreenGl()
{
    if (m_context && m_context->makeCurrent(m_surface.get())) {
        m_fbo.reset();
        m_context->doneCurrent();
    }
}

bool OffscreenGl::start(int size)
{
    // The renderer draws with the fixed-function pipeline and display lists.
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(format);
    m_surface->create();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return false;
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, size, QOpenGLFramebufferObject::Depth);
    // A true result means drawing goes into the size x size framebuffer rather than the surface.
    return m_fbo->isValid() && m_fbo->bind();
}

} // namespace meshtest
