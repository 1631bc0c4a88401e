#pragma once
// Every key and mouse action of the viewer, in one list: the help overlay
// shows it and the README's user's-guide tables are printed from it
// (`veduta-viewer --keys`), so the two cannot drift apart.
#include <QString>

#include <vector>

struct key_action
{
    enum Section { MainWindow, View, Mouse };
    Section section;
    const char *keys;
    const char *action;
};

const std::vector<key_action> &key_guide();

// The Markdown table of one section, as the README holds it.
QString key_guide_table(key_action::Section section);
// All three tables, each after its heading line, for --keys.
QString key_guide_markdown();
