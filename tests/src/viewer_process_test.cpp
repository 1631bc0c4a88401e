// The veduta-viewer program as the user starts it: the information options,
// and a run under the suite's X server that is closed like a user closes a
// window, after which the settings store holds the window's geometry.
#include <gtest/gtest.h>

#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

const QString kViewer = QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer");

// The process that owns window, as Qt announces it in _NET_WM_PID, or 0.
qint64 ownerOf(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success
        && data && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// The first window below root titled title that belongs to process owner,
// or 0. Other suites share the X server and show windows of the same title.
Window findWindow(Display *display, Window root, const char *title, qint64 owner)
{
    char *name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match && ownerOf(display, root) == owner)
            return root;
    }
    Window parent = 0;
    Window rootReturn = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findWindow(display, children[i], title, owner);
    if (children)
        XFree(children);
    return found;
}

// Asks the window to close as a window manager's close button does.
void sendDeleteRequest(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Windows of the viewer may vanish between listing and asking for their
// names; such requests then simply find nothing.
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

class ViewerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XSetErrorHandler(ignoreXErrors);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "the suite runs under an X server";
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    QString storeFile() const { return config_.path() + "/mirador/VEDUTA.conf"; }

    // Starts the viewer, waits for its mapped window, lets check look at it,
    // then closes it and returns the exit code.
    int runAndClose(const std::function<void(Window)> &check, const QStringList &arguments = {})
    {
        QProcess viewer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config_.path());
        env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::ForwardedChannels);
        viewer.start(kViewer, arguments);
        if (!viewer.waitForStarted())
            return -1;
        viewer_ = &viewer;
        const std::unique_ptr<QProcess *, void (*)(QProcess **)> forget(&viewer_, [](QProcess **p) { *p = nullptr; });
        Window window = 0;
        while (viewerRuns() && !(window = shownWindow("VEDUTA Viewer")))
            QThread::msleep(50);
        if (!window)
            return -1;
        // Let the first paints and geometry events settle before closing.
        QThread::msleep(300);
        check(window);
        if (!viewerRuns())
            return -1;
        // A close request that lands while a modal box is still winding down is
        // ignored by the window, as a user's click would be: ask again, bounded.
        for (int attempt = 0; attempt < 60 && viewerRuns(); ++attempt) {
            sendDeleteRequest(display_, window);
            viewer.waitForFinished(1000);
        }
        if (viewerRuns()) {
            viewer.kill();
            viewer.waitForFinished(-1);
            return -1;
        }
        return viewer.exitStatus() == QProcess::NormalExit ? viewer.exitCode() : -1;
    }

    // The window titled title if it is shown, else 0.
    Window shownWindow(const char *title)
    {
        const Window window = findWindow(display_, DefaultRootWindow(display_), title, viewer_ ? viewer_->processId() : -1);
        XWindowAttributes attributes = {};
        if (window && XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable)
            return window;
        return 0;
    }

    // Waits for a window titled title to show, then closes it and waits
    // until it is hidden.
    void closeWhenShown(const char *title)
    {
        Window window = 0;
        while (viewerRuns() && !(window = shownWindow(title)))
            QThread::msleep(50);
        if (!window)
            return;
        sendDeleteRequest(display_, window);
        while (viewerRuns() && shownWindow(title))
            QThread::msleep(50);
    }

    // Also notices a viewer that has ended meanwhile (its state changes only
    // when the process is waited for).
    bool viewerRuns() const
    {
        return viewer_ && viewer_->state() == QProcess::Running && !viewer_->waitForFinished(0);
    }

    QRect geometryOf(Window window)
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    Display *display_ = nullptr;
    QProcess *viewer_ = nullptr;
    QTemporaryDir config_;
};

TEST(ViewerOptions, HelpAndVersionAnswerAndExit)
{
    QProcess help;
    help.start(kViewer, QStringList{"--help"});
    ASSERT_TRUE(help.waitForFinished(-1));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("Usage: veduta-viewer [-C] [--photo N] [dataset]\n"));

    QProcess version;
    version.start(kViewer, QStringList{"--version"});
    ASSERT_TRUE(version.waitForFinished(-1));
    EXPECT_EQ(version.exitCode(), 0);
    const QString text = QString::fromUtf8(version.readAllStandardOutput());
    EXPECT_TRUE(QRegularExpression("^veduta-viewer \\d+\\.\\d+\\.\\d+\\n$").match(text).hasMatch())
        << text.toStdString();
}

TEST_F(ViewerRun, ClosingSavesTheSettingsAndTheNextStartRestoresThem)
{
    QRect first;
    ASSERT_EQ(runAndClose([&](Window w) { first = geometryOf(w); }), 0);
    ASSERT_TRUE(QFile::exists(storeFile()));
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    EXPECT_EQ(first, QRect((screenWidth - 1024) / 2, (screenHeight - 768) / 2, 1024, 768));
    {
        QSettings store(storeFile(), QSettings::IniFormat);
        EXPECT_EQ(store.value("options/ramusage").toInt(), 1024);
        EXPECT_EQ(store.value("options/gpuusage").toInt(), 256);
        EXPECT_EQ(store.value("options/max_recent_files").toInt(), 5);
        EXPECT_EQ(store.value("options/barheight").toString(), QStringLiteral("0.2 0.2"));
        EXPECT_EQ(store.value("options/win_size").toSize(), QSize(1024, 768));
        EXPECT_EQ(store.value("options/win_pos").toPoint(), first.topLeft());
        // The user moves the window elsewhere before the next start.
        store.setValue("options/win_pos", QPoint(50, 70));
        store.setValue("options/win_size", QSize(900, 650));
        store.setValue("options/ramusage", 3000);
    }

    QRect second;
    ASSERT_EQ(runAndClose([&](Window w) { second = geometryOf(w); }), 0);
    EXPECT_EQ(second, QRect(50, 70, 900, 650));
    QSettings store(storeFile(), QSettings::IniFormat);
    EXPECT_EQ(store.value("options/win_pos").toPoint(), QPoint(50, 70));
    EXPECT_EQ(store.value("options/win_size").toSize(), QSize(900, 650));
    EXPECT_EQ(store.value("options/ramusage").toInt(), 3000);
}

TEST_F(ViewerRun, DatasetOnTheCommandLineIsOpenedAsTheOpenButtonWould)
{
    const QString missing = QStringLiteral("/nonexistent/site.sli");
    ASSERT_EQ(runAndClose([&](Window) { closeWhenShown("Source not found"); }, {missing}), 0);
    QSettings store(storeFile(), QSettings::IniFormat);
    EXPECT_EQ(store.value("options/last_open_dataset").toStringList(), QStringList{missing});
}

} // namespace
