#include "src/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <iostream>

#include "base/http_transfer.h"
#include "base/viewer_settings.h"
#include "communicator/connection_thread.h"
#include "src/net_open_dialog.h"
#include "src/options_dialog.h"
#include "src/glwidget.h"
#include "src/scene_renderer.h"
#include "src/viewer_resources.h"

namespace {

const QSize kFormSize(1024, 768);
const QPoint kUnfullscreenedPos(0, 24);

// One diagnostic line on standard output, flushed at once.
void printLine(const QString &text)
{
    std::cout << text.toLocal8Bit().constData() << std::endl;
}

} // namespace

MainWindow::MainWindow(int argc, char **argv, QWidget *parent)
    : QMainWindow(parent)
{
    initViewerResources();
    form_.setupUi(this);
    commandChannel_ = argc > 1 && argv[1] && QString::fromLocal8Bit(argv[1]) == QLatin1String("-C");
    connectScene();
    createView();
    createDialogs();
    ViewerSettings::global().addRecentDataset(QString());
    restoreGeometry();
    startCommandChannel();

    connect(form_.actionOpen_data_from_network_internet, &QAction::triggered, this, &MainWindow::openNET);
    connect(form_.actionClose, &QAction::triggered, this, &MainWindow::close);
    connect(form_.actionOptions, &QAction::triggered, this, &MainWindow::showOptions);
    connect(form_.actionAbout_Sightline, &QAction::triggered, this, &MainWindow::aboutSightline);
    QMetaObject::connectSlotsByName(this);
}

MainWindow::~MainWindow()
{
    // The options window has no parent; it goes with the window it belongs to.
    delete options_;
}

void MainWindow::connectScene()
{
    scene_renderer &scene = scene_renderer::instance();
    connect(&scene, &scene_renderer::set_progress_bar, form_.progressBar, &QProgressBar::setValue);
    scene.set_time_filter_steps(form_.timeFilter->maximum() + 1);
    connect(&scene, &scene_renderer::restore_time_filter_slider, form_.timeFilter, &QSlider::setValue);
    // Queued: the commands held behind a load run after it, not inside it.
    connect(&scene, &scene_renderer::load_ended, this, &MainWindow::runDeferredCommands, Qt::QueuedConnection);
}

void MainWindow::createView()
{
    view_ = new GLWidget();
    // The view keeps the keyboard: the arrow keys step between photos.
    view_->setFocusPolicy(Qt::StrongFocus);
    form_.OpenGLContainer->addWidget(view_);
    // A click on the window's own background (or on a control that takes no
    // focus) hands the keyboard back to the view.
    setFocusProxy(view_);
    view_->setFocus(Qt::OtherFocusReason);
    connect(view_, &GLWidget::setStatusBar, form_.status_label, &QLabel::setText);
    connect(view_, &GLWidget::error, this, &MainWindow::showMessage);
}

void MainWindow::createDialogs()
{
    // The options window has no parent: it is a top-level window of its own.
    auto *options = new OptionsDialog();
    scene_renderer &scene = scene_renderer::instance();
    connect(options, &OptionsDialog::ramCacheChanged, &scene, &scene_renderer::setRAMcapacity);
    connect(options, &OptionsDialog::gpuCacheChanged, &scene, &scene_renderer::setGPUcapacity);
    options_ = options;

    auto *netOpen = new NetOpenDialog(this);
    connect(netOpen, &NetOpenDialog::urlChosen, this, &MainWindow::open);
    netOpen_ = netOpen;
}

void MainWindow::startCommandChannel()
{
    // Lines arrive on the reading thread; the queued connection runs each
    // command on the GUI thread, one after the other.
    connection_thread &reader = connection_thread::instance();
    connect(&reader, &connection_thread::received, this, &MainWindow::read_message);
    // A CLOSE or a newer LOAD ends the network transfers at once, so that a
    // stalled server does not keep the commands before it waiting.
    reader.setOnRead([](const QString &command) {
        if (command == QLatin1String("LOAD") || command == QLatin1String("CLOSE"))
            HttpTransfer::abortAll();
    });
    if (commandChannel_)
        reader.start(QThread::InheritPriority);
}

void MainWindow::restoreGeometry()
{
    const ViewerSettings &settings = ViewerSettings::global();
    const bool stored = !settings.windowMaximized && settings.windowPos != QPoint(0, 0)
                        && settings.windowSize != QSize(-1, -1);
    if (stored) {
        move(settings.windowPos);
        resize(settings.windowSize);
        return;
    }
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

QPoint MainWindow::centredPosition(const QPoint &outerPos, const QSize &outer, const QSize &inner)
{
    return QPoint(outerPos.x() + (outer.width() - inner.width()) / 2,
                  outerPos.y() + (outer.height() - inner.height()) / 2);
}

void MainWindow::centreOverWindow(QWidget *dialog)
{
    dialog->move(centredPosition(pos(), geometry().size(), dialog->size()));
}

void MainWindow::openDataset(const QString &name)
{
    if (name.isEmpty())
        return;
    ViewerSettings::global().addRecentDataset(name);
    open(name);
}

void MainWindow::open(QString filename)
{
    form_.timeFilter->setEnabled(true);
    view_->open(filename);
}

bool MainWindow::close()
{
    closeDialogs();
    view_->stopRender();
    view_->clear_data();
    view_->close();
    return QMainWindow::close();
}

void MainWindow::closeDialogs()
{
    // An open dialog would keep the program running once this window is
    // gone; edits not applied are dropped without asking.
    if (options_) {
        options_->loadSettings();
        options_->hide();
    }
    if (netOpen_)
        netOpen_->hide();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    closeDialogs();
    QMainWindow::closeEvent(event);
}

void MainWindow::reload_images(QString current_id)
{
    printLine(QStringLiteral("Reloading images!"));
    view_->reload_images();
    bool ok = false;
    const int id = current_id.toInt(&ok);
    if (ok && id >= 0)
        view_->go_to_id(id);
}

void MainWindow::go_to_geo_position(QString lon_lat)
{
    printLine(QStringLiteral("Corvus framework command - go to long lat: ") + lon_lat);
    view_->go_to(lon_lat);
}

void MainWindow::minimize_application()
{
    showMinimized();
}

void MainWindow::maximize_application()
{
    showMaximized();
}

void MainWindow::restore_application()
{
    showMaximized();
    showNormal();
}

void MainWindow::read_message(QString msg)
{
    deferredCommands_.append(msg);
    runDeferredCommands();
}

void MainWindow::runDeferredCommands()
{
    if (runningCommand_)
        return;
    runningCommand_ = true;
    const connection_thread &reader = connection_thread::instance();
    const scene_renderer &scene = scene_renderer::instance();
    while (!deferredCommands_.isEmpty()) {
        // A command after a load acts on the loaded dataset, so it waits for
        // the index read, unless a newer LOAD or a CLOSE is on its way anyway.
        if (scene.loading() && reader.pendingLoads() == 0 && reader.pendingCloses() == 0)
            break;
        runCommand(deferredCommands_.takeFirst());
    }
    runningCommand_ = false;
}

void MainWindow::runCommand(const QString &msg)
{
    const QStringList words = msg.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString &command = words.at(0);
    const QString argument = words.value(1);
    connection_thread &reader = connection_thread::instance();
    reader.taken(command);
    // Commands still run in order, but no load that a later LOAD replaces or
    // a pending CLOSE ends is worth the time of a burst.
    const bool loads = command == QLatin1String("LOAD") || command == QLatin1String("RELOAD_IMAGES");
    if (loads && (reader.pendingCloses() > 0 || (command == QLatin1String("LOAD") && reader.pendingLoads() > 0)))
        return;
    if (command == QLatin1String("LOAD"))
        open(argument);
    else if (command == QLatin1String("CLOSE"))
        close();
    else if (command == QLatin1String("RELOAD_IMAGES"))
        reload_images(argument);
    else if (command == QLatin1String("GO_TO_GEO_POSITION"))
        go_to_geo_position(argument + QLatin1Char(' ') + words.value(2));
    else if (command == QLatin1String("MINIMIZE"))
        minimize_application();
    else if (command == QLatin1String("MAXIMIZE"))
        maximize_application();
    else if (command == QLatin1String("RESTORE"))
        restore_application();
    else
        printLine(QStringLiteral("WARNING!! Unknown Command: ") + command);
}

void MainWindow::openRecent()
{
    if (QAction *action = qobject_cast<QAction *>(sender()))
        open(action->data().toString());
}

void MainWindow::openNET()
{
    if (!netOpen_)
        return;
    centreOverWindow(netOpen_);
    netOpen_->show();
}

void MainWindow::showOptions()
{
    if (!options_)
        return;
    centreOverWindow(options_);
    options_->show();
}

void MainWindow::toggleOptions()
{
    if (!options_)
        return;
    if (options_->isVisible())
        options_->hide();
    else
        showOptions();
}

void MainWindow::showMessage(QString title, QString body)
{
    // Also in the log: a host driving the viewer through its commands sees no box.
    qWarning().noquote() << title + QStringLiteral(": ") + body;
    if (!commandChannel_) {
        QMessageBox::warning(this, title, body, QMessageBox::Ok);
        return;
    }
    // Under a host, shown without a nested event loop: the load that reported
    // the failure goes on, and host commands (CLOSE) are not held up or run
    // in the middle of it.
    auto *box = new QMessageBox(QMessageBox::Warning, title, body, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::aboutSightline()
{
    QMessageBox::about(this, tr("About 3D Sightline"),
                       tr("<p><b>VEDUTA Viewer</b> %1</p>"
                          "<p>Explore a site through its 3D model and the photographs "
                          "registered to it.</p>")
                           .arg(QCoreApplication::applicationVersion()));
}

QString MainWindow::askForIndexFile(const QString &startLocation)
{
    return QFileDialog::getOpenFileName(this, tr("Open file"), startLocation, tr("VEDUTA index file (*.sli)"));
}

void MainWindow::on_OpenFile_clicked()
{
    const QStringList &recent = ViewerSettings::global().recentDatasets;
    QString start;
    if (!recent.isEmpty() && QFileInfo::exists(recent.first()))
        start = recent.first();
    openDataset(askForIndexFile(start));
}

void MainWindow::on_OpenNet_clicked()
{
    openNET();
}

void MainWindow::on_Close_clicked()
{
    close();
}

void MainWindow::on_Thumbs_clicked()
{
    view_->thumbs_clicked();
}

void MainWindow::on_Fullscreen_clicked()
{
    if (!isFullScreen()) {
        showFullScreen();
        return;
    }
    move(kUnfullscreenedPos);
    showNormal();
    resize(kFormSize);
}

void MainWindow::leaveFullScreen()
{
    showNormal();
    resize(kFormSize);
    move(kUnfullscreenedPos);
}

void MainWindow::on_Near_clicked()
{
    view_->near_img_clicked();
}

void MainWindow::on_Options_clicked()
{
    toggleOptions();
}

void MainWindow::on_timeFilter_valueChanged(int value)
{
    scene_renderer::instance().set_time_filter(value);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F:
        if (isFullScreen())
            leaveFullScreen();
        else
            showFullScreen();
        break;
    case Qt::Key_O:
        toggleOptions();
        break;
    default:
        // Other keys stop here: the window has no use for them.
        break;
    }
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    Q_UNUSED(event);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    Q_UNUSED(event);
    ViewerSettings &settings = ViewerSettings::global();
    settings.windowPos = frameGeometry().topLeft();
    settings.windowMaximized = isMaximized();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    ViewerSettings &settings = ViewerSettings::global();
    settings.windowSize = event->size();
    settings.windowMaximized = isMaximized();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        form_.retranslateUi(this);
}
