// First-view benchmark. Runs the real viewer (veduta-viewer -C) and hands it
// "LOAD" for the sample site, from disk and from a loopback nginx, and for
// the site's plain-mesh variant (site-mesh.sli) in the same run. Prints, in
// seconds since the viewer's process started: the window shown, the view's
// first frame, the first frame with the model, every visible thumbnail shown, the current photo at
// full resolution, the view at rest (no more frames asked); then the CPU the
// viewer used at rest and its peak resident memory.
// Run under a display, software GL:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" ./first_view_bench [SITE_DIR] [--runs N]
// SITE_DIR defaults to build/sample-site, made there when missing. The
// environment's VEDUTA_BENCH_VIEWER names another viewer program to run
// (e.g. an older build, for a before-and-after comparison).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/first_view/viewer_run.h"
#include "tests/support/nginx_server.h"

namespace {

using firstview::RunResult;

const double kRunLimitSeconds = 120.0;

struct Column
{
    QString title;
    QString dataset;
    std::vector<RunResult> runs;
};

// Median of one event over the runs that saw it; -1 when none did.
double median(const Column &column, const QString &event)
{
    std::vector<double> values;
    for (const RunResult &run : column.runs)
        if (run.events.contains(event))
            values.push_back(run.events.value(event));
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Get>
double medianOf(const Column &column, Get get)
{
    std::vector<double> values;
    for (const RunResult &run : column.runs)
        values.push_back(get(run));
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

bool ensureSite(const QString &dir)
{
    if (QFile::exists(dir + QStringLiteral("/site.sli")) && QFile::exists(dir + QStringLiteral("/site-mesh.sli")))
        return true;
    std::printf("first_view: making the sample site in %s (a minute or two)\n", qPrintable(dir));
    std::fflush(stdout);
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    maker.start(QStringLiteral(VEDUTA_SITE_MAKER), {dir});
    return maker.waitForFinished(-1) && maker.exitCode() == 0;
}

// A settings store of its own: a 1024 x 768 window at the screen's corner.
bool writeSettings(const QString &configHome)
{
    QDir().mkpath(configHome + QStringLiteral("/mirador"));
    QFile file(configHome + QStringLiteral("/mirador/VEDUTA.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[options]\nwin_pos=@Point(0 0)\nwin_size=@Size(1024 768)\nwin_maximized=false\n");
    return true;
}

double loadAverage()
{
    double load = -1.0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(f);
    }
    return load;
}

void printRow(const char *name, const std::vector<Column> &columns, const QString &event, const char *goal)
{
    std::printf("%-34s", name);
    for (const Column &column : columns) {
        const double value = median(column, event);
        if (value < 0)
            std::printf(" %14s", "-");
        else
            std::printf(" %12.2f s", value);
    }
    std::printf("   %s\n", goal);
}

// Seconds from the window shown to `event`.
void printSinceWindow(const char *name, const std::vector<Column> &columns, const QString &event, const char *goal)
{
    std::printf("%-34s", name);
    for (const Column &column : columns) {
        const double value = median(column, event);
        const double window = median(column, QStringLiteral("window-shown"));
        if (value < 0 || window < 0)
            std::printf(" %14s", "-");
        else
            std::printf(" %12.2f s", value - window);
    }
    std::printf("   %s\n", goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int runs = 3;
    const int runsAt = arguments.indexOf(QStringLiteral("--runs"));
    if (runsAt >= 0 && runsAt + 1 < arguments.size()) {
        runs = std::max(1, arguments[runsAt + 1].toInt());
        arguments.erase(arguments.begin() + runsAt, arguments.begin() + runsAt + 2);
    }
    const QString site = QDir(arguments.value(0, QStringLiteral(VEDUTA_BINARY_DIR "/sample-site"))).absolutePath();
    if (!ensureSite(site)) {
        std::fprintf(stderr, "first_view: no sample site in %s\n", qPrintable(site));
        return 1;
    }
    QTemporaryDir config;
    if (!config.isValid() || !writeSettings(config.path())) {
        std::fprintf(stderr, "first_view: cannot write the viewer's settings\n");
        return 1;
    }
    testsupport::NginxServer server;
    const bool served = server.start(site);
    if (!served)
        std::fprintf(stderr, "first_view: no HTTP runs: %s\n", qPrintable(server.errorString()));

    std::vector<Column> columns = {{QStringLiteral("disk"), site + QStringLiteral("/site.sli"), {}},
                                   {QStringLiteral("disk, mesh"), site + QStringLiteral("/site-mesh.sli"), {}}};
    if (served) {
        columns.push_back({QStringLiteral("http"), server.url(QStringLiteral("site.sli")), {}});
        columns.push_back({QStringLiteral("http, mesh"), server.url(QStringLiteral("site-mesh.sli")), {}});
    }
    const QString viewer = qEnvironmentVariableIsEmpty("VEDUTA_BENCH_VIEWER")
                               ? QStringLiteral(VEDUTA_VIEWER)
                               : qEnvironmentVariable("VEDUTA_BENCH_VIEWER");
    const double loadBefore = loadAverage();
    // Rounds in turn, so a change in the machine's load touches every column alike.
    for (int r = 0; r < runs; ++r) {
        for (Column &column : columns) {
            RunResult run = firstview::runViewer(viewer, column.dataset, config.path(), kRunLimitSeconds);
            if (!run.complete)
                std::fprintf(stderr, "first_view: %s, run %d: %s\n", qPrintable(column.title), r + 1,
                             qPrintable(run.error));
            column.runs.push_back(run);
        }
    }

    std::printf("\n%s -C, LOAD of %s; medians of %d runs, seconds since the process started\n",
                qPrintable(viewer), qPrintable(site), runs);
    std::printf("%-34s", "moment");
    for (const Column &column : columns)
        std::printf(" %14s", qPrintable(column.title));
    std::printf("   goal\n");
    printRow("window shown", columns, QStringLiteral("window-shown"), "");
    printRow("first frame of the view", columns, QStringLiteral("first-frame"), "");
    printRow("first frame with the model", columns, QStringLiteral("model-shown"), "");
    printRow("every visible thumbnail shown", columns, QStringLiteral("thumbnails-shown"), "within 1.5 s");
    printRow("current photo at full resolution", columns, QStringLiteral("photo-full"), "");
    printRow("view at rest", columns, QStringLiteral("at-rest"), "within 3 s");
    printSinceWindow("  model after the window", columns, QStringLiteral("model-shown"),
                     "within 1.0 s (disk), 1.5 s (http)");
    // The same moments from the window on, for goals read that way.
    printSinceWindow("  thumbnails after the window", columns, QStringLiteral("thumbnails-shown"), "");
    printSinceWindow("  at rest after the window", columns, QStringLiteral("at-rest"), "");
    std::printf("%-34s", "CPU at rest (% of one core)");
    for (const Column &column : columns)
        std::printf(" %12.1f %%", medianOf(column, [](const RunResult &run) { return run.idleCpuPercent; }));
    std::printf("   near 0\n%-34s", "peak resident memory");
    for (const Column &column : columns)
        std::printf(" %11.0f MB", medianOf(column, [](const RunResult &run) { return run.peakRssMb; }));
    std::printf("\nload average: %.2f before, %.2f after (on %d cores)\n", loadBefore, loadAverage(),
                QThread::idealThreadCount());
    return 0;
}
