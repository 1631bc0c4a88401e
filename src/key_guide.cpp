/*
 * Holds every key and mouse action of the viewer as one static list and prints it as Markdown.
 * key_guide builds the list once and hands every caller that same vector. key_guide_table keeps
 * the entries of one section, in list order, as rows of a two-column table. key_guide_markdown
 * puts the three section tables one after another, each under its heading line.
 */
#include "src/key_guide.h"

#include <QStringList>

const std::vector<key_action> &key_guide()
{
    using S = key_action;
    // A function-local static is built at the first call, with initialisation that the language
    // makes thread-safe, and lives to program exit, so the returned reference stays valid. The
    // texts are UTF-8 (the × signs) and are read back with fromUtf8.
    static const std::vector<key_action> list = {
        {S::MainWindow, "F", "toggle full screen (leaving it gives a 1024 × 768 window)"},
        {S::MainWindow, "O", "show or hide the options dialog"},
        {S::View, "Space", "show or hide the photo frusta"},
        {S::View, "Left, Up, Right, Down", "fly to the neighbouring photo in that direction"},
        {S::View, "I", "animated flights on or off"},
        {S::View, "M", "show or hide the minimap"},
        {S::View, "N", "show the photos near the current one"},
        {S::View, "R", "reload the photos"},
        {S::View, "T", "show or hide the thumbnail strips"},
        {S::View, "F1", "click-to-fly on or off"},
        {S::View, "F2", "filter the frusta by range"},
        {S::View, "F3", "switch the minimap's picture source and reload the photos"},
        {S::View, "F5 / F6", "small / large minimap and direction pad"},
        {S::View, "F7", "time filter on or off"},
        {S::View, "F8", "free navigation (then W, S, A, D move, the wheel moves up and down, P pauses the photo caches)"},
        {S::View, "F9", "show or hide the status panel (frame rate, model detail, cache use, network traffic)"},
        {S::View, "F10", "fly to the photo nearest to longitude 8.9366, latitude 38.96 (the sample site)"},
        {S::View, "H or ?", "show or hide this help"},
        {S::View, "Enter", "fly to the best photo of the spot picked with Ctrl+click, in either strip"},
        {S::View, "Esc", "clear the measurement and the photos of a spot"},
        {S::View, "Ctrl+C", "copy a command line that reopens this dataset at the current photo"},
        {S::View, "Ctrl+S", "save the view as a PNG picture"},
        {S::Mouse, "hover a photo frame", "highlight it (frames show with Space)"},
        {S::Mouse, "click", "fly to the highlighted photo, or back to the current one over empty space (F1 switches it off)"},
        {S::Mouse, "double-click the current photo", "zoom the full photo (2×, 4×, back to 3D); dragging then pans it"},
        {S::Mouse, "left-drag", "turn the camera (sideways turns first)"},
        {S::Mouse, "right-drag", "move the camera, with free navigation (F8)"},
        {S::Mouse, "Shift+click on the model", "show the point's latitude, longitude and altitude"},
        {S::Mouse, "Shift+click a second point", "show the distance and height difference to the first, in metres"},
        {S::Mouse, "Ctrl+click on the model", "find the photos that see that spot; they are marked in their strips"},
        {S::Mouse, "Ctrl+click on the minimap", "find the photos that see the ground at that map position"},
        {S::Mouse, "click on a strip", "fly to that photo; dragging along a strip scrubs through it"},
        {S::Mouse, "wheel over a strip", "scroll it"},
        {S::Mouse, "drag a strip's inner edge", "resize it"},
        {S::Mouse, "click or drag on the minimap", "fly to the nearest photo"},
        {S::Mouse, "double-click the minimap's lower left corner", "zoom the map"},
    };
    return list;
}

QString key_guide_table(key_action::Section section)
{
    QStringList lines;
    // Only the Mouse section heads its first column "Mouse"; MainWindow and View both use "Key".
    lines << (section == key_action::Mouse ? QStringLiteral("| Mouse | Action |") : QStringLiteral("| Key | Action |"));
    lines << QStringLiteral("|---|---|");
    // A section with no entries still yields the header and separator lines, giving an empty table
    // rather than nothing.
    for (const key_action &entry : key_guide())
        if (entry.section == section)
            lines << QStringLiteral("| %1 | %2 |").arg(QString::fromUtf8(entry.keys), QString::fromUtf8(entry.action));
    // Ends with a newline after the last row, so each table is complete on its own, as the README
    // holds it.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString key_guide_markdown()
{
    // Each table already ends in a newline, so the leading "\n" of the next heading leaves one
    // blank line between a table and the following heading.
    return QStringLiteral("In the main window:\n\n") + key_guide_table(key_action::MainWindow) +
           QStringLiteral("\nIn the 3D view:\n\n") + key_guide_table(key_action::View) +
           QStringLiteral("\nWith the mouse:\n\n") + key_guide_table(key_action::Mouse);
}
