/*
 * Keeps one texture per snapshot, tied to the GL context that made it. capture copies a window
 * rectangle of the current draw buffer into that texture and reallocates storage only when the
 * size changes. draw puts the pixels back through an orthographic quad that covers the same
 * rectangle. isValid fails after invalidate, in another context, or once the texture name no
 * longer names a texture.
 */
#include <GL/glew.h>

#include "src/overlay_snapshot.h"

#include <QGLContext>

bool OverlaySnapshot::isValid() const
{
    return _valid && _context == QGLContext::currentContext() && glIsTexture(_texture);
}

void OverlaySnapshot::capture(const QRect &rect)
{
    _valid = false;
    if (rect.width() <= 0 || rect.height() <= 0 || !QGLContext::currentContext())
        return;
    if (_context != QGLContext::currentContext() || (_texture != 0 && !glIsTexture(_texture))) {
        // The name belonged to another context: this one makes its own.
        _texture = 0;
        _textureWidth = _textureHeight = 0;
        _context = QGLContext::currentContext();
    }
    glPushAttrib(GL_TEXTURE_BIT | GL_PIXEL_MODE_BIT);
    // Whatever is being drawn to is what gets read.
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    // The attribute push includes GL_PIXEL_MODE_BIT, so the caller's read buffer returns at
    // glPopAttrib.
    glReadBuffer(GLenum(drawBuffer));
    if (_texture == 0)
        glGenTextures(1, &_texture);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // A new texture has size 0x0, so it is always set up here; a second 300x200 capture reuses the
    // storage.
    if (rect.width() != _textureWidth || rect.height() != _textureHeight) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A single level with nearest filtering keeps the texture complete without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rect.width(), rect.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        _textureWidth = rect.width();
        _textureHeight = rect.height();
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.x(), rect.y(), rect.width(), rect.height());
    glPopAttrib();
    _rect = rect;
    _valid = true;
}

void OverlaySnapshot::draw() const
{
    if (!isValid())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(_rect.x(), _rect.y(), _rect.width(), _rect.height());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The bottom-left origin matches glCopyTexSubImage2D, which reads rows from the bottom, so the
    // image is not flipped.
    glOrtho(0.0, _rect.width(), 0.0, _rect.height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Every texel lands on the pixel it came from, as it was.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // GL_REPLACE ignores the current colour, so the texels are drawn unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const float w = float(_rect.width());
    const float h = float(_rect.height());
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, h);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
