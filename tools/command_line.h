#pragma once
// The command line of cairn-build:
//   cairn-build input.{ply,obj,stl,off,vmi} output.crn [options]
#include "tools/build_options.h"

#include <QString>
#include <QStringList>

namespace cn {

struct CommandLine
{
    enum class Action { Build, Help, Error };

    Action action = Action::Error;
    QString input;
    QString output;
    BuildOptions options;
    QString error; // for Action::Error
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

// The usage text printed by --help and after an error.
QString usageText();

} // namespace cn
