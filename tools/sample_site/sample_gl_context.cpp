/*
 * Creates an offscreen surface and an OpenGL context, and makes the context current on them in
 * start(). Both are owned here, and the destructor releases the context from the current thread.
 */
#include "tools/sample_site/sample_gl_context.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace sample {

SampleGlContext::SampleGlContext() = default;

SampleGlContext::~SampleGlContext()
{
    if (m_context)
        m_context->doneCurrent();
}

bool SampleGlContext::start()
{
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->create();
    m_context = std::make_unique<QOpenGLContext>();
    return m_context->create() && m_context->makeCurrent(m_surface.get());
}

} // namespace sample
