#pragma once
// Drawing helpers shared by the text panels laid over the view: a
// translucent dark rectangle in window pixels (y down) and white text on it.
#include <QStringList>

class QGLWidget;

namespace overlay_panel {

constexpr int kLineHeight = 14;

// Panel of the given size with its top-left corner at (x, y).
void drawBox(const QGLWidget &view, int x, int y, int width, int height, float alpha);
// Lines of text from (x, y) downwards, one kLineHeight apart.
void drawLines(QGLWidget &view, int x, int y, const QStringList &lines);

} // namespace overlay_panel
