// cairn-build: makes a .crn multiresolution model from a triangle mesh.
#include "tools/cairn_builder.h"
#include "tools/command_line.h"
#include "tools/progress_bar.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// What the signal handler needs, prepared before it can run: it may only
// make async-signal-safe calls.
std::string partialFile;
// These are set before the handlers are installed, so the handler only reads them.
const char *interruptedMessage = "cairn-build: interrupted, no model written\n";
bool barOnTerminal = false;

// Removes the partial model, ends the bar's line when it was drawn, and leaves with status 130 for
// either signal. _exit runs no destructors or atexit handlers.
extern "C" void onInterrupt(int)
{
    ::unlink(partialFile.c_str());
    if (barOnTerminal)
        (void)!::write(STDERR_FILENO, "\n", 1);
    (void)!::write(STDERR_FILENO, interruptedMessage, std::strlen(interruptedMessage));
    ::_exit(130);
}

void removePartialModelOnInterrupt(const QString &output)
{
    // The encoded path is prepared here because the handler may not allocate.
    partialFile = QFile::encodeName(cn::CairnBuilder::partialPath(output)).toStdString();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name.
    const cn::CommandLine line = cn::parseCommandLine(app.arguments().mid(1));
    if (line.action == cn::CommandLine::Action::Help) {
        std::fputs(qPrintable(cn::usageText()), stdout);
        return 0;
    }
    if (line.action == cn::CommandLine::Action::Error) {
        std::fprintf(stderr, "cairn-build: %s\n\n%s", qPrintable(line.error), qPrintable(cn::usageText()));
        // Usage errors exit with 2, and a failed build exits with 1.
        return 2;
    }
    cn::ProgressBar bar(stderr);
    cn::CairnBuilder builder(line.options);
    cn::CairnBuilder::Progress progress;
    // The bar redraws its line in place, which only a terminal shows as one line.
    barOnTerminal = !line.options.quiet && isatty(fileno(stderr));
    if (barOnTerminal)
        progress = [&bar](double fraction) { bar.update(fraction); };
    // The handlers are installed before the build starts, so an interrupt at any point removes the
    // partial file.
    removePartialModelOnInterrupt(line.output);
    const bool built = builder.build(line.input, line.output, progress);
    // The bar is finished before any message is printed, a failure included.
    bar.finish();
    if (!built) {
        std::fprintf(stderr, "cairn-build: %s\n", qPrintable(builder.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(cn::summaryText(builder.summary())));
    return 0;
}
