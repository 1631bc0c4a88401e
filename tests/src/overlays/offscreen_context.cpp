/*
 * Sets up an offscreen surface, a GL context and a square framebuffer object, then lets a test
 * release the context and make it current again with that framebuffer rebound.
 */
#include "tests/src/overlays/offscreen_context.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

namespace overlaytest {

OffscreenContext::OffscreenContext() = default;

OffscreenContext::~OffscreenContext()
{
    // Resetting the framebuffer while its context is current frees its GL objects in that context.
    if (m_context && m_context->makeCurrent(m_surface.get())) {
        m_fbo.reset();
        m_context->doneCurrent();
    }
}

bool OffscreenContext::start(int size)
{
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->create();
    m_context = std::make_unique<QOpenGLContext>();
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return false;
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, size);
    return m_fbo->isValid() && m_fbo->bind();
}

void OffscreenContext::release()
{
    m_context->doneCurrent();
}

// Call only after start() succeeded; otherwise the context or framebuffer may be null.
bool OffscreenContext::makeCurrent()
{
    return m_context->makeCurrent(m_surface.get()) && m_fbo->bind();
}

} // namespace overlaytest
