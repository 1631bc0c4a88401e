/*
 * Draws the uploaded mesh into an offscreen framebuffer and reads the pixels back. upload copies
 * positions, colours and indices into three GL buffers once per mesh. Each render call binds the
 * framebuffer through bindTarget, which resizes its renderbuffers only when the size changes,
 * draws with fixed-function state and unbinds it again. renderPhoto also reads the depth buffer to
 * find the nearest surface. Every call needs the context that was current when initialise ran.
 */
#include <GL/glew.h>

#include "tools/sample_site/sample_renderer.h"

#include <algorithm>
#include <vector>

namespace sample {

// The three buffers are made together in upload and the framebuffer and its two renderbuffers
// together in bindTarget, so one handle per group shows whether that group exists.
SampleRenderer::~SampleRenderer()
{
    const GLuint buffers[3] = {m_vertexBuffer, m_colourBuffer, m_indexBuffer};
    if (m_vertexBuffer)
        glDeleteBuffers(3, buffers);
    if (m_framebuffer) {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(1, &m_colourTarget);
        glDeleteRenderbuffers(1, &m_depthTarget);
    }
}

bool SampleRenderer::initialise(QString *error)
{
    // Set before glewInit so that entry points are also loaded on core-profile contexts.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        *error = QStringLiteral("the OpenGL entry points could not be loaded");
        return false;
    }
    glGetError(); // glewInit may leave an error behind on core contexts
    // glewInit can succeed and still leave these function pointers null; calling them later would
    // jump through a null pointer.
    if (!glGenFramebuffers || !glGenBuffers) {
        *error = QStringLiteral("OpenGL without framebuffer or buffer objects");
        return false;
    }
    return true;
}

void SampleRenderer::upload(const cn::SourceMesh &mesh)
{
    // The buffers are created once; a second upload replaces their contents and keeps the handles.
    if (!m_vertexBuffer) {
        GLuint buffers[3];
        glGenBuffers(3, buffers);
        m_vertexBuffer = buffers[0];
        m_colourBuffer = buffers[1];
        m_indexBuffer = buffers[2];
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.positions.size() * sizeof(float)), mesh.positions.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m_colourBuffer);
    // Colours are four bytes per vertex, so the byte count is the element count; drawMesh reads
    // them as four unsigned bytes.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.colours.size()), mesh.colours.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.triangles.size() * sizeof(uint32_t)),
                 mesh.triangles.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // One index per triangle corner, which is the count glDrawElements expects.
    m_indexCount = int(mesh.triangles.size());
}

void SampleRenderer::bindTarget(int width, int height)
{
    if (!m_framebuffer) {
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_colourTarget);
        glGenRenderbuffers(1, &m_depthTarget);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // A new size reallocates both renderbuffers and reattaches them; the same size reuses the
    // storage as it is.
    if (width != m_targetWidth || height != m_targetHeight) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_colourTarget);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depthTarget);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colourTarget);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthTarget);
        m_targetWidth = width;
        m_targetHeight = height;
    }
    glViewport(0, 0, width, height);
}

void SampleRenderer::drawSky() const
{
    // Identity matrices make the quad below cover clip space exactly, so the gradient fills the
    // whole frame.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the depth test off, GL writes no depth, so the sky leaves the cleared depth of 1 that
    // renderPhoto later treats as "nothing seen".
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glColor3ub(200, 214, 228); // haze at the bottom of the frame
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glColor3ub(104, 146, 204); // deeper blue overhead
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
}

void SampleRenderer::drawMesh() const
{
    // GL_LESS against the cleared depth of 1 lets the nearest surface win wherever triangles
    // overlap.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Light is already baked into the vertex colours, and both faces of a triangle must show.
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m_colourBuffer);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    // Everything is unbound and the client states are switched off again, so later fixed-function
    // drawing such as drawSky is not fed from these arrays.
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

QImage SampleRenderer::readColour(int width, int height) const
{
    QImage image(width, height, QImage::Format_RGBA8888);
    // Rows of RGBA bytes are a multiple of 4 bytes long, matching QImage's 32-bit scanlines, so
    // the pixels land directly in the image.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // GL rows run bottom-up.
    return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

SampleRenderer::Photo SampleRenderer::renderPhoto(const qvx::Shotf &camera, int width, int height, float nearPlane,
                                                  float farPlane)
{
    // The sky goes first, then the mesh under the camera's projection overwrites it wherever
    // geometry is seen.
    bindTarget(width, height);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSky();

    // The frustum comes from the camera's half extent at the near plane, not from width and
    // height, so any resolution shows the same field of view.
    const qvx::Point2f half = camera.imageHalfExtentAt(nearPlane);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-half.x(), half.x(), -half.y(), half.y(), nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(camera.viewMatrix().transposed().data()); // GL takes columns first
    drawMesh();

    Photo photo;
    photo.image = readColour(width, height);
    std::vector<float> depth(size_t(width) * size_t(height));
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    // Depth 1 is the cleared value; a smaller minimum means some triangle was drawn.
    const float nearest = *std::min_element(depth.begin(), depth.end());
    if (nearest < 1.0f) {
        // Inverts the perspective depth mapping to get a distance in front of the camera. With
        // near 1 and far 100, a stored depth of 0.5 gives ndc 0 and 200 / 101 ≈ 1.98.
        const float ndc = 2.0f * nearest - 1.0f;
        photo.nearestDepth = 2.0f * nearPlane * farPlane / (farPlane + nearPlane - ndc * (farPlane - nearPlane));
    } else {
        photo.nearestDepth = farPlane;
    }
    // Restores the default framebuffer, so drawing after the render does not land offscreen.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return photo;
}

QImage SampleRenderer::renderMap(const std::array<double, 16> &modelToMap, double left, double right, double bottom,
                                 double top, int width, int height)
{
    bindTarget(width, height);
    // This olive colour shows wherever the map rectangle extends beyond the mesh.
    glClearColor(0.26f, 0.29f, 0.22f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Looking down: heights up to a kilometre either side of the map plane.
    glOrtho(left, right, bottom, top, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    // The transpose load takes the row-major array as it is.
    glLoadTransposeMatrixd(modelToMap.data());
    drawMesh();
    QImage image = readColour(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
}

} // namespace sample
