// veduta-viewer [-C] [--photo N] [dataset]
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/viewer_settings.h"
#include "src/glwidget.h"
#include "src/key_guide.h"
#include "src/main_window.h"
#include "src/scene_index_loader.h"
#include "src/scene_renderer.h"
#include "src/view_sharing.h"
#include "src/view_timeline.h"

namespace {

const char *const kUsage =
    "Usage: veduta-viewer [-C] [--photo N] [dataset]\n"
    "Shows a site's 3D model and the photographs registered to it.\n"
    "\n"
    "  dataset    a dataset index (.sli): a file path or an http:// URL,\n"
    "             opened once the window is shown\n"
    "  -C         (first argument only) read commands from standard input\n"
    "  --photo N  once the dataset is open, go to its photo N (as Ctrl+C copies it;\n"
    "             the top strip's photos are numbered on after the bottom strip's)\n"
    "  --keys     print the keys and mouse actions (the README's tables) and exit\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// --help and --version answer before any window system is needed.
bool answersInformationRequest(int argc, char **argv, int *exitCode)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            *exitCode = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--keys") == 0) {
            std::cout << key_guide_markdown().toStdString();
            *exitCode = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "veduta-viewer " << VEDUTA_VERSION << "\n";
            *exitCode = 0;
            return true;
        }
    }
    return false;
}

struct StartPlace
{
    QString dataset;
    int photo = -1;
};

// The dataset named on the command line (the first other argument after an
// optional leading "-C") and the photo of "--photo N".
StartPlace startPlace(const QStringList &arguments)
{
    StartPlace place;
    int index = 1;
    if (arguments.value(index) == QLatin1String("-C"))
        ++index;
    for (; index < arguments.size(); ++index) {
        if (arguments[index] == QLatin1String("--photo")) {
            bool ok = false;
            const int photo = arguments.value(++index).toInt(&ok);
            if (ok && photo >= 0)
                place.photo = photo;
            else
                std::cerr << "veduta-viewer: --photo takes a photo number\n";
        } else if (place.dataset.isEmpty()) {
            place.dataset = arguments[index];
        }
    }
    return place;
}

// Image-format plug-ins are looked for in the current directory too.
void widenLibraryPaths()
{
    QStringList paths = QCoreApplication::libraryPaths();
    paths.append(QDir::currentPath());
    QCoreApplication::setLibraryPaths(paths);
}

// Qt's network layer polls the machine's interfaces every ten seconds for
// as long as the program runs, waking threads of an otherwise idle viewer;
// nothing here follows network configurations. A value the user set stays.
void stopNetworkConfigurationPolling()
{
    if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT"))
        qputenv("QT_BEARER_POLL_TIMEOUT", "-1");
}

} // namespace

int main(int argc, char **argv)
{
    int exitCode = 0;
    if (answersInformationRequest(argc, argv, &exitCode))
        return exitCode;

    stopNetworkConfigurationPolling();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("mirador"));
    QCoreApplication::setApplicationName(QStringLiteral("VEDUTA"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEDUTA_VERSION));
    ViewerSettings &settings = ViewerSettings::global();
    settings.load();
    widenLibraryPaths();

    MainWindow *window = new MainWindow(argc, argv);
    ViewTimeline::watchWindow(window);
    if (settings.windowMaximized)
        window->showMaximized();
    else
        window->show();

    const StartPlace place = startPlace(QCoreApplication::arguments());
    if (!place.dataset.isEmpty())
        QTimer::singleShot(0, window, [window, place] {
            window->openDataset(place.dataset);
            if (place.photo >= 0)
                view_sharing::goToPhotoNumber(scene_renderer::instance(), place.photo);
        });

    const int result = app.exec();
    if (result == 0)
        settings.save();
    // An index read that CLOSE abandoned is not waited for, and the objects
    // it still uses must not be torn down under it.
    if (scene_index_loader::running() > 0) {
        // Not every stream: standard input is locked by the command reader.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(result);
    }
    return result;
}
