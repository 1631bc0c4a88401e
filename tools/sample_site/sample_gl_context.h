#pragma once
// A current OpenGL context on an offscreen surface, for drawing the sample
// site's pictures without a window. Kept apart from the drawing code because
// Qt's GL headers and glew.h cannot meet in one file.
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace sample {

class SampleGlContext
{
public:
    SampleGlContext();
    ~SampleGlContext();

    // Creates the context and makes it current. Needs a QGuiApplication.
    bool start();

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
};

} // namespace sample
