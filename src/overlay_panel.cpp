/*
 * Two OpenGL helpers for panels drawn over the view. Each saves and restores the GL state it
 * changes, so the caller's scene settings survive.
 */
#include "src/overlay_panel.h"

#include <GL/glew.h>

#include <QFont>
#include <QGLWidget>

namespace overlay_panel {

void drawBox(const QGLWidget &view, int x, int y, int width, int height, float alpha)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With the top at 0 and the bottom at the height, y grows downwards, which matches window
    // pixels.
    glOrtho(0.0, view.width(), view.height(), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    glRectf(float(x), float(y), float(x + width), float(y + height));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void drawLines(QGLWidget &view, int x, int y, const QStringList &lines)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    const QFont font(QStringLiteral("Sans"), 9);
    for (int i = 0; i < lines.size(); ++i)
        view.renderText(x, y + (i + 1) * kLineHeight - 4, lines[i], font);
    glPopAttrib();
}

} // namespace overlay_panel
