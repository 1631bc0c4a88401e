// veduta-make-sample-site [--scale full|small] [--quiet] OUTDIR
// Makes the bundled sample site (always the same for a given scale).
#include "tools/sample_site/sample_site_maker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstring>
#include <memory>

namespace {

// Help needs no window system: it is answered by a plain core application.
bool asksForHelp(int argc, char **argv)
{
    // Checks every argument after the program name against the help spellings. A match anywhere
    // counts, even after OUTDIR.
    for (int i = 1; i < argc; ++i) {
        for (const char *name : {"--help", "-h", "-?", "--help-all"}) {
            if (std::strcmp(argv[i], name) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    // A QGuiApplication is needed for the offscreen OpenGL context that drawing uses later. A help
    // request gets a plain QCoreApplication, so help can be printed with no window system. Holding
    // either one through the base pointer lets the parser below work with both.
    if (asksForHelp(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes the VEDUTA sample excavation site in OUTDIR."));
    parser.addHelpOption();
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("full (default) or small."),
                                   QStringLiteral("name"), QStringLiteral("full"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress lines."));
    parser.addOption(scale);
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Folder to write the site into."));
    // Help requests and unknown options are answered here by QCommandLineParser, which exits the
    // program. The checks below run only for real work.
    parser.process(*app);

    QTextStream err(stderr);
    sample::SampleSiteOptions options;
    // Usage mistakes, meaning a missing or extra OUTDIR or an unknown scale, exit with 2. A
    // failure while making the site exits with 1.
    if (parser.positionalArguments().size() != 1) {
        err << "usage: veduta-make-sample-site [--scale full|small] [--quiet] OUTDIR" << Qt::endl;
        return 2;
    }
    // A false return from forScale rejects the scale name, and the name is echoed back to the
    // user.
    if (!sample::SampleSiteOptions::forScale(parser.value(scale), options)) {
        err << "make-sample-site: unknown scale " << parser.value(scale) << " (full or small)" << Qt::endl;
        return 2;
    }
    options.quiet = parser.isSet(quiet);
    sample::SampleSiteMaker maker(options);
    // The maker writes the whole site into the one positional argument. On failure its errorString
    // is the only detail reported.
    if (!maker.make(parser.positionalArguments().first())) {
        err << "make-sample-site: " << maker.errorString() << Qt::endl;
        return 1;
    }
    return 0;
}
