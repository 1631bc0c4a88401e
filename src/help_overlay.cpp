/*
 * Builds the help text from the key guide and draws it as a translucent panel, centred vertically
 * and inset by a tenth of the view's width on each side.
 */
#include "src/help_overlay.h"

#include <QGLWidget>

#include <algorithm>

#include "src/key_guide.h"
#include "src/overlay_panel.h"

namespace {

QStringList helpLines()
{
    static const char *const headings[] = {"Main window", "3D view", "Mouse"};
    QStringList lines;
    int section = -1;
    for (const key_action &entry : key_guide()) {
        // A heading is added whenever an entry's section differs from the one before it, with a
        // blank line first unless it is the first heading.
        if (int(entry.section) != section) {
            section = int(entry.section);
            if (!lines.isEmpty())
                lines << QString();
            lines << QString::fromLatin1(headings[section]);
        }
        lines << QStringLiteral("   %1  —  %2").arg(QString::fromUtf8(entry.keys), QString::fromUtf8(entry.action));
    }
    return lines;
}

} // namespace

// Builds the whole list again only to count it.
int help_overlay::lineCount() { return helpLines().size(); }

void help_overlay::draw(QGLWidget &view) const
{
    if (!_visible)
        return;
    const QStringList lines = helpLines();
    // One extra line height beyond the text: drawLines starts half a line down, leaving half a
    // line below.
    const int height = (lines.size() + 1) * overlay_panel::kLineHeight;
    // A panel taller than the view starts at the top rather than above it.
    const int top = std::max(0, (view.height() - height) / 2);
    const int left = view.width() / 10;
    overlay_panel::drawBox(view, left, top, view.width() - 2 * left, height, 0.7f);
    overlay_panel::drawLines(view, left + 12, top + overlay_panel::kLineHeight / 2, lines);
}
