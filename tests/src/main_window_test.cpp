// The main window driven through its buttons, keys, slots and events: the
// form, the geometry rules, the open-file button with the recent list, the
// warning box and the command words it understands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <memory>

#include "base/viewer_settings.h"
#include "src/glwidget.h"
#include "src/main_window.h"
#include "src/imagecollection_renderer.h"
#include "src/scene_renderer.h"
#include "tests/src/scene/test_dataset.h"
#include "tests/support/nginx_server.h"

namespace {

// Closes the message boxes that appear while it lives, keeping their texts.
class MessageBoxCatcher : public QObject
{
public:
    // Polls every 10 ms; a modal box's exec() runs its own event loop, so the timer fires while
    // the box is open and done() ends that loop.
    MessageBoxCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, &MessageBoxCatcher::poll);
        timer_.start(10);
    }
    QStringList titles;
    QStringList texts;

private:
    void poll()
    {
        // Only the active modal widget is checked, so a box that is not modal is left alone.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        titles << box->windowTitle();
        texts << box->text();
        box->done(QMessageBox::Ok);
    }
    QTimer timer_;
};

// argv for a window started with the given arguments.
class Arguments
{
public:
    // storage_ owns the bytes and pointers_ points into them, taken only after the program name is
    // prepended, so argv stays valid while the object lives.
    explicit Arguments(QList<QByteArray> args) : storage_(std::move(args))
    {
        storage_.prepend("veduta-viewer");
        for (QByteArray &a : storage_)
            pointers_.push_back(a.data());
        // argv[argc] is null as in a real argv.
        pointers_.push_back(nullptr);
    }
    int argc() const { return int(storage_.size()); }
    char **argv() { return pointers_.data(); }

private:
    QList<QByteArray> storage_;
    std::vector<char *> pointers_;
};

// A window whose open-file dialog answers with a prepared name.
class ScriptedWindow : public MainWindow
{
public:
    // The default Arguments is a temporary that lasts only through MainWindow's constructor.
    explicit ScriptedWindow(Arguments &&args = Arguments({})) : MainWindow(args.argc(), args.argv()) {}
    QString answer;
    QStringList startLocations;

protected:
    // Records each start location and returns the prepared answer instead of showing a dialog; an
    // empty answer acts as a cancel.
    QString askForIndexFile(const QString &startLocation) override
    {
        startLocations << startLocation;
        return answer;
    }
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are global, so each test starts and ends from reset values with a recent
        // list of at most five.
        ViewerSettings::global().reset();
        ViewerSettings::global().recentLimit = 5;
    }
    void TearDown() override { ViewerSettings::global().reset(); }

    static QPoint centredOnDesktop(const QSize &size)
    {
        const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
        // Integer halving, as the window's own centring is compared with it: a 1920x1080 desktop
        // and a 1024x768 window give (448, 156).
        return QPoint((desktop.width() - size.width()) / 2, (desktop.height() - size.height()) / 2);
    }
};

TEST_F(MainWindowTest, FormHasItsWidgetsAndTexts)
{
    ScriptedWindow window;
    EXPECT_EQ(window.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VEDUTA Viewer"));
    EXPECT_EQ(window.size(), QSize(1024, 768));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_FALSE(window.windowIcon().isNull());

    const std::pair<const char *, const char *> buttons[] = {
        {"OpenFile", "Open Disk"}, {"OpenNet", "Open Net"}, {"Thumbs", "Thumbs"},
        {"Fullscreen", "Fullscreen"}, {"Near", "Near img"}, {"Options", "Opt"}, {"Close", "Close"}};
    for (const auto &b : buttons) {
        auto *button = window.findChild<QPushButton *>(b.first);
        ASSERT_NE(button, nullptr) << b.first;
        EXPECT_EQ(button->text(), QString::fromLatin1(b.second));
        EXPECT_EQ(button->minimumHeight(), 48);
    }
    // The form's widths, widened where a label needs more: no text is clipped.
    EXPECT_GE(window.findChild<QPushButton *>("Options")->maximumWidth(), 40);
    EXPECT_GE(window.findChild<QPushButton *>("Close")->maximumWidth(), 60);
    for (const char *name : {"OpenFile", "Fullscreen"}) {
        const QPushButton *button = window.findChild<QPushButton *>(name);
        // The size hint is the width the label needs, so this width covers the text.
        EXPECT_GE(button->maximumWidth(), button->sizeHint().width()) << name;
    }

    const QSlider *slider = window.findChild<QSlider *>("timeFilter");
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 9);
    // The slider starts at its maximum, where the scene's time filter is off.
    EXPECT_EQ(slider->value(), 9);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(window.findChild<QProgressBar *>("progressBar")->value(), -1);
    EXPECT_TRUE(window.findChild<QLabel *>("status_label")->text().isEmpty());
    EXPECT_EQ(scene_renderer::instance().time_filter_steps(), 10);

    const QAction *close = window.findChild<QAction *>("actionClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(window.findChild<QAction *>("actionFull_screen_on_off")->isCheckable());
    EXPECT_EQ(window.findChild<QAction *>("actionOptions")->text(), QStringLiteral("Options..."));
    // Seven actions in all, so an added or missing action fails here.
    EXPECT_EQ(window.findChildren<QAction *>().size(), 7);
}

TEST_F(MainWindowTest, LanguageChangeSetsTheTextsAgainAndClearsTheStatus)
{
    ScriptedWindow window;
    auto *status = window.findChild<QLabel *>("status_label");
    status->setText("busy");
    window.findChild<QPushButton *>("Near")->setText("x");
    QEvent change(QEvent::LanguageChange);
    // Retranslating restores the form's button texts and empties the status label.
    QApplication::sendEvent(&window, &change);
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_EQ(window.findChild<QPushButton *>("Near")->text(), QStringLiteral("Near img"));
}

TEST_F(MainWindowTest, FirstStartIsCentredAtTheFormsSize)
{
    ScriptedWindow window;
    EXPECT_EQ(window.size(), QSize(1024, 768));
    EXPECT_EQ(window.pos(), centredOnDesktop(QSize(1024, 768)));
}

TEST_F(MainWindowTest, StoredGeometryIsRestored)
{
    ViewerSettings::global().windowPos = QPoint(30, 40);
    ViewerSettings::global().windowSize = QSize(900, 700);
    ScriptedWindow window;
    EXPECT_EQ(window.pos(), QPoint(30, 40));
    EXPECT_EQ(window.size(), QSize(900, 700));
}

TEST_F(MainWindowTest, PositionAtTheOriginCountsAsNoStoredGeometry)
{
    // A stored position at the origin is taken as none stored, so the form's size and centring are
    // used.
    ViewerSettings::global().windowPos = QPoint(0, 0);
    ViewerSettings::global().windowSize = QSize(900, 700);
    ScriptedWindow window;
    EXPECT_EQ(window.size(), QSize(1024, 768));
    EXPECT_EQ(window.pos(), centredOnDesktop(QSize(1024, 768)));
}

TEST_F(MainWindowTest, MaximizedStartIgnoresTheStoredGeometry)
{
    ViewerSettings::global().windowPos = QPoint(30, 40);
    ViewerSettings::global().windowSize = QSize(900, 700);
    // A maximized start keeps the form's geometry rather than the stored one.
    ViewerSettings::global().windowMaximized = true;
    ScriptedWindow window;
    EXPECT_EQ(window.size(), QSize(1024, 768));
    EXPECT_EQ(window.pos(), centredOnDesktop(QSize(1024, 768)));
}

TEST_F(MainWindowTest, MovesAndResizesAreRemembered)
{
    ScriptedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(1000, 740);
    QTRY_COMPARE(ViewerSettings::global().windowSize, QSize(1000, 740));
    window.move(50, 60);
    // The stored position is the frame's top-left, not the client area's.
    QTRY_COMPARE(ViewerSettings::global().windowPos, window.frameGeometry().topLeft());
    EXPECT_NE(ViewerSettings::global().windowPos, QPoint(0, 0));
    EXPECT_FALSE(ViewerSettings::global().windowMaximized);
}

TEST_F(MainWindowTest, CommandChannelOnlyWithCapitalCFirst)
{
    EXPECT_TRUE(ScriptedWindow(Arguments({"-C"})).commandChannelEnabled());
    EXPECT_TRUE(ScriptedWindow(Arguments({"-C", "site.sli"})).commandChannelEnabled());
    EXPECT_FALSE(ScriptedWindow(Arguments({})).commandChannelEnabled());
    EXPECT_FALSE(ScriptedWindow(Arguments({"-c"})).commandChannelEnabled());
    // "-C" counts only as the first argument and only in capitals.
    EXPECT_FALSE(ScriptedWindow(Arguments({"site.sli", "-C"})).commandChannelEnabled());
}

TEST_F(MainWindowTest, OpenFileRemembersTheNameAndReportsAMissingSource)
{
    ScriptedWindow window;
    window.answer = "/nonexistent/site.sli";
    MessageBoxCatcher boxes;
    // The click returns only after the warning box, caught in its nested loop, is closed.
    window.findChild<QPushButton *>("OpenFile")->click();

    // With no recent datasets the dialog starts at an empty location.
    EXPECT_EQ(window.startLocations, QStringList{QString()});
    EXPECT_EQ(ViewerSettings::global().recentDatasets, QStringList{"/nonexistent/site.sli"});
    // The name is remembered and the time slider enabled even though the source does not exist.
    EXPECT_TRUE(window.findChild<QSlider *>("timeFilter")->isEnabled());
    EXPECT_EQ(boxes.titles, QStringList{"Source not found"});
    EXPECT_EQ(boxes.texts, QStringList{"The selected source does not exist!"});
}

TEST_F(MainWindowTest, BrokenDatasetsEachEndInAWarningAndTheNextOpensNormally)
{
    QTemporaryDir data;
    const QString broken = data.filePath("broken.sli");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A model element left open makes the index malformed.
    file.write("<scene><model filename=\"./m.ply\"></scene>");
    file.close();
    // A port with nothing listening makes the load fail with a connection error.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/site.sli").arg(testsupport::NginxServer::unusedPort());
    testdata::PhotoSet photos;
    photos.count = 3;
    testdata::DatasetPlan plan;
    plan.collections = {photos};
    const QString good = testdata::writeDataset(data.path(), plan);

    ScriptedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MessageBoxCatcher boxes;
    QSignalSpy loaded(&scene_renderer::instance(), &scene_renderer::loaded);
    // Each open ends in one warning box or one finished load.
    int outcomes = 0;
    for (const QString &name : {broken, unreachable, good}) {
        window.answer = name;
        window.findChild<QPushButton *>("OpenFile")->click();
        ++outcomes;
        // Each open adds one outcome, a box or a loaded signal, so the next name is opened only
        // after the previous one ended.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size() + loaded.size(), outcomes, 20000);
    }
    ASSERT_EQ(boxes.titles.size(), 2);
    // The second box names the URL that could not be reached.
    EXPECT_TRUE(boxes.texts.at(1).contains(unreachable)) << boxes.texts.at(1).toStdString();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(scene_renderer::instance().collection(0)->photoCount(), 3);
    // Newest first: good was opened last.
    EXPECT_EQ(ViewerSettings::global().recentDatasets, (QStringList{good, unreachable, broken}));
}

TEST_F(MainWindowTest, OpenFileStartsAtTheMostRecentExistingDataset)
{
    QTemporaryFile index;
    ASSERT_TRUE(index.open());
    ViewerSettings::global().recentDatasets = QStringList{index.fileName(), "/elsewhere/b.sli"};
    ScriptedWindow window;
    // An empty answer leaves the recent list as it was and the slider disabled.
    window.answer.clear(); // cancelled
    window.findChild<QPushButton *>("OpenFile")->click();
    EXPECT_EQ(window.startLocations, QStringList{index.fileName()});
    EXPECT_EQ(ViewerSettings::global().recentDatasets.size(), 2);
    EXPECT_FALSE(window.findChild<QSlider *>("timeFilter")->isEnabled());

    // When the first entry is gone, the start is empty even though the second exists.
    ViewerSettings::global().recentDatasets = QStringList{"/gone/a.sli", index.fileName()};
    window.findChild<QPushButton *>("OpenFile")->click();
    EXPECT_EQ(window.startLocations.last(), QString());
}

TEST_F(MainWindowTest, ErrorsOfTheViewBecomeWarningBoxes)
{
    ScriptedWindow window;
    MessageBoxCatcher boxes;
    // The window turns the view's error signal into a warning box with the same title and text.
    emit window.view()->error("Title", "Body text");
    EXPECT_EQ(boxes.titles, QStringList{"Title"});
    EXPECT_EQ(boxes.texts, QStringList{"Body text"});
}

TEST_F(MainWindowTest, ProgressAndTimeFilterFollowTheScene)
{
    ScriptedWindow window;
    scene_renderer &scene = scene_renderer::instance();
    emit scene.set_progress_bar(40);
    EXPECT_EQ(window.findChild<QProgressBar *>("progressBar")->value(), 40);

    QSignalSpy redraws(&scene, &scene_renderer::redraw);
    auto *slider = window.findChild<QSlider *>("timeFilter");
    // Any value below the maximum turns the filter on with one redraw.
    slider->setValue(3);
    EXPECT_TRUE(scene.time_filter_active());
    EXPECT_EQ(redraws.count(), 1);
    // The scene setting the slider back to 9 turns the filter off.
    emit scene.restore_time_filter_slider(9);
    EXPECT_EQ(slider->value(), 9);
    EXPECT_FALSE(scene.time_filter_active());
}

TEST_F(MainWindowTest, ThumbsAndNearButtonsToggleTheScene)
{
    ScriptedWindow window;
    scene_renderer &scene = scene_renderer::instance();
    const bool thumbs = scene.flag(scene_renderer::ThumbnailsVisible);
    const bool nearImage = scene.flag(scene_renderer::NearImage);
    window.findChild<QPushButton *>("Thumbs")->click();
    window.findChild<QPushButton *>("Near")->click();
    EXPECT_EQ(scene.flag(scene_renderer::ThumbnailsVisible), !thumbs);
    EXPECT_EQ(scene.flag(scene_renderer::NearImage), !nearImage);
    window.findChild<QPushButton *>("Thumbs")->click();
    window.findChild<QPushButton *>("Near")->click();
    EXPECT_EQ(scene.flag(scene_renderer::ThumbnailsVisible), thumbs);
    EXPECT_EQ(scene.flag(scene_renderer::NearImage), nearImage);
}

TEST_F(MainWindowTest, LeavingFullScreenGivesTheFormSizeBelowTheTopEdge)
{
    ScriptedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The size before full screen is not restored: leaving it gives 1024x768 at (0, 24).
    window.resize(850, 620);

    window.findChild<QPushButton *>("Fullscreen")->click();
    EXPECT_TRUE(window.isFullScreen());
    window.findChild<QPushButton *>("Fullscreen")->click();
    EXPECT_FALSE(window.isFullScreen());
    QTRY_COMPARE(window.size(), QSize(1024, 768));
    QTRY_COMPARE(window.pos(), QPoint(0, 24));

    // Key F toggles the same way, pressed where the keyboard focus is.
    window.resize(900, 650);
    // The key goes to the view, where the keyboard focus is, and still toggles the window.
    QTest::keyClick(window.view(), Qt::Key_F);
    EXPECT_TRUE(window.isFullScreen());
    QTest::keyClick(window.view(), Qt::Key_F);
    EXPECT_FALSE(window.isFullScreen());
    QTRY_COMPARE(window.size(), QSize(1024, 768));
    QTRY_COMPARE(window.pos(), QPoint(0, 24));
}

TEST_F(MainWindowTest, CloseStopsTheViewAndClosesTheWindow)
{
    ScriptedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A finished load starts rendering in the view, which Close then stops.
    emit scene_renderer::instance().loaded();
    EXPECT_TRUE(window.view()->isRendering());
    window.findChild<QPushButton *>("Close")->click();
    EXPECT_FALSE(window.view()->isRendering());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, CommandWordsRunTheirSlots)
{
    ScriptedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    window.read_message("MAXIMIZE");
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    // Leading spaces are skipped and words after the command ignored.
    window.read_message("  RESTORE  extra words ");
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);

    MessageBoxCatcher boxes;
    // LOAD takes only the word after it; the rest is dropped.
    window.read_message("LOAD /nonexistent/a.sli ignored");
    EXPECT_EQ(scene_renderer::instance().source_location(), QStringLiteral("/nonexistent/a.sli"));
    EXPECT_EQ(boxes.titles, QStringList{"Source not found"});

    testing::internal::CaptureStdout();
    window.read_message("load /nonexistent/a.sli");
    window.read_message("");
    window.read_message("GO_TO_GEO_POSITION 8.9366 38.96");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Commands are case-sensitive, an empty line prints nothing, and the geo position is printed
    // with its two numbers.
    EXPECT_EQ(printed, "WARNING!! Unknown Command: load\n"
                       "Corvus framework command - go to long lat: 8.9366 38.96\n");

    // CLOSE through the command channel closes the window like the button.
    window.read_message("CLOSE");
    EXPECT_FALSE(window.isVisible());
}

TEST(CentredPosition, HalvesTheDifferenceTowardsZero)
{
    // Example: x = 100 + (1000 - 387) / 2 = 100 + 306 = 406 and y = 50 + (700 - 395) / 2 = 50 +
    // 152 = 202; in the second case (800 - 901) / 2 is -50, truncated towards zero.
    EXPECT_EQ(MainWindow::centredPosition(QPoint(100, 50), QSize(1000, 700), QSize(387, 395)), QPoint(406, 202));
    // A dialog larger than the window reaches beyond its corner.
    EXPECT_EQ(MainWindow::centredPosition(QPoint(0, 0), QSize(800, 600), QSize(901, 700)), QPoint(-50, -50));
}

} // namespace
