/*
 * Provides the overlays' GL helpers (textures, round points, pointer normalisation) and the pad: a
 * square in a corner of the view that draws its picture and a knob. While the pad is pressed and
 * dragged, each move emits the directions the pointer lies in and moves the knob to it. Release
 * centres the knob and emits Stop. Hit tests use the same coordinates as the rectangle that
 * glViewport receives.
 */
#include <GL/glew.h>

#include "src/slider.h"

#include <QGLContext>
#include <QGLWidget>
#include <QImage>

#include <algorithm>
#include <cmath>

#include "src/viewer_resources.h"

namespace overlay {

bool hasCurrentContext()
{
    return QGLContext::currentContext() != nullptr;
}

// Returns 0 for a null picture or when no context is current, and draw skips the quad for 0.
// Mipmaps are made only when the glGenerateMipmap entry point is loaded.
unsigned int makeTexture(const QImage &picture)
{
    if (picture.isNull() || !hasCurrentContext())
        return 0;
    const QImage texels = QGLWidget::convertToGLFormat(picture);
    const bool mipmaps = glGenerateMipmap != nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of a converted picture are tightly packed 32-bit texels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texels.width(), texels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.constBits());
    if (mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Deletes only with a current context, but resets name to 0 either way, so a second call does
// nothing.
void deleteTexture(unsigned int &name)
{
    if (name != 0 && hasCurrentContext()) {
        GLuint doomed = name;
        glDeleteTextures(1, &doomed);
    }
    name = 0;
}

// Leaves blending and point smoothing enabled; draw wraps it in glPushAttrib and glPopAttrib.
void drawRoundPoint(double x, double y, float size, float r, float g, float b, float a)
{
    beginRoundPoints(size, r, g, b, a);
    glVertex3d(x, y, kPlaneZ);
    glEnd();
}

// Opens a GL_POINTS batch, so the caller must add vertices and then call glEnd.
void beginRoundPoints(float size, float r, float g, float b, float a)
{
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(size);
    glColor4f(r, g, b, a);
    glBegin(GL_POINTS);
}

QPointF normalizedPointer(const QRect &rect, int x, int y)
{
    const double w = rect.width();
    const double h = rect.height();
    if (w <= 0.0 || h <= 0.0)
        return QPointF(0.0, 0.0);
    // Maps the rectangle onto -1..1. With x = 100 and width 200, pointer x 100 gives -1, 200 gives
    // 0 and 300 gives 1. An empty rectangle gives the origin.
    return QPointF(2.0 * x / w - (w + 2.0 * rect.x()) / w, 2.0 * y / h - (h + 2.0 * rect.y()) / h);
}

} // namespace overlay

namespace {

// Half-open interval test on real bounds.
bool within(double value, double start, double length)
{
    return value >= start && value < start + length;
}

} // namespace

slider::slider(bool topPlacement, QObject *parent)
    : QObject(parent)
    , _topPlacement(topPlacement)
{
}

// The pad lives as long as the scene controller, which ends after the GL
// context: the texture is left to the context then.
slider::~slider() = default;

void slider::resize(int width, int height, int bottomMargin)
{
    // A square, so that the round pad keeps its shape in any window.
    const int side = std::min(int(width * 0.25), height / 4);
    // In an 800×600 window the side is min(200, 150) = 150, so the pad is placed at x = 650 and,
    // on top, at y = 450.
    _rectangle = QRect(width - side, _topPlacement ? height - side : bottomMargin, side, side);
    _knob = QPointF(0.0, 0.0);
}

void slider::reset()
{
    // Each reset deletes the previous texture before it loads the picture again.
    initViewerResources();
    overlay::deleteTexture(_texture);
    _texture = overlay::makeTexture(QImage(_imagePath));
    _knob = QPointF(0.0, 0.0);
    _shown = true;
    _dragging = false;
}

void slider::clear()
{
    _shown = false;
    overlay::deleteTexture(_texture);
}

void slider::draw(float opacity)
{
    if (!_shown)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Limits drawing to the pad, so the -1..1 orthographic square fills it.
    glViewport(_rectangle.x(), _rectangle.y(), _rectangle.width(), _rectangle.height());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, overlay::kNear, overlay::kFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    if (_texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, _texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1.0f, 1.0f, 1.0f, opacity);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3d(-1.0, -1.0, overlay::kPlaneZ);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3d(1.0, -1.0, overlay::kPlaneZ);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3d(1.0, 1.0, overlay::kPlaneZ);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3d(-1.0, 1.0, overlay::kPlaneZ);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    // The knob, a 12-pixel yellow point at its normalised position.
    overlay::drawRoundPoint(_knob.x(), _knob.y(), 12.0f, 1.0f, 1.0f, 0.0f, 1.0f);

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

bool slider::contains(int x, int y) const
{
    return _shown && _rectangle.contains(x, y);
}

bool slider::mousePress(int x, int y)
{
    if (!contains(x, y))
        return false;
    _dragging = true;
    return true;
}

bool slider::mouseMove(int x, int y)
{
    // Leaving the pad ends the drag without emitting Stop.
    if (!contains(x, y)) {
        _dragging = false;
        return false;
    }
    // Inside the pad a move counts as handled even when no drag runs.
    if (!_dragging)
        return true;
    emitDirections(x, y);
    _knob = overlay::normalizedPointer(_rectangle, x, y);
    return true;
}

// Forward and backward split the middle third column at half height; left
// and right split the middle third row at half width. A corner point lies in
// one of each, so one move can report two directions.
void slider::emitDirections(int x, int y)
{
    const double rx = _rectangle.x();
    const double ry = _rectangle.y();
    const double w = _rectangle.width();
    const double h = _rectangle.height();
    // For a pad at (650, 0) with side 150: Forward is x 700..750 with y 75..150, and Backward is
    // the same columns with y 0..75. Left is x 650..725 with y 50..100, and Right is x 725..800 in
    // the same rows. Point (710, 80) emits Forward and Left.
    const double middleRow = ry + std::round(h / 3.0);
    if (within(x, rx + w / 3.0, w / 3.0) && within(y, ry + h / 2.0, h / 2.0))
        emit key_pressed(Forward);
    if (within(x, rx + w / 3.0, w / 3.0) && within(y, ry, h / 2.0))
        emit key_pressed(Backward);
    if (within(x, rx, w / 2.0) && within(y, middleRow, h / 3.0))
        emit key_pressed(Left);
    if (within(x, rx + w / 2.0, w / 2.0) && within(y, middleRow, h / 3.0))
        emit key_pressed(Right);
}

// Always centres the knob and emits Stop, even outside the pad. The result only tells whether the
// release was inside it.
bool slider::mouseRelease(int x, int y)
{
    _knob = QPointF(0.0, 0.0);
    _dragging = false;
    emit key_pressed(Stop);
    return contains(x, y);
}
