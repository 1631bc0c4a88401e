// cairn-build: makes a .crn multiresolution model from a triangle mesh.
#include "tools/cairn_builder.h"
#include "tools/command_line.h"
#include "tools/progress_bar.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const cn::CommandLine line = cn::parseCommandLine(app.arguments().mid(1));
    if (line.action == cn::CommandLine::Action::Help) {
        std::fputs(qPrintable(cn::usageText()), stdout);
        return 0;
    }
    if (line.action == cn::CommandLine::Action::Error) {
        std::fprintf(stderr, "cairn-build: %s\n\n%s", qPrintable(line.error), qPrintable(cn::usageText()));
        return 2;
    }
    cn::ProgressBar bar(stderr);
    cn::CairnBuilder builder(line.options);
    cn::CairnBuilder::Progress progress;
    // The bar redraws its line in place, which only a terminal shows as one line.
    if (!line.options.quiet && isatty(fileno(stderr)))
        progress = [&bar](double fraction) { bar.update(fraction); };
    const bool built = builder.build(line.input, line.output, progress);
    bar.finish();
    if (!built) {
        std::fprintf(stderr, "cairn-build: %s\n", qPrintable(builder.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(cn::summaryText(builder.summary())));
    return 0;
}
