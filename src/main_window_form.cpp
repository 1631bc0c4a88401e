/*
 * Builds the main window's widgets and actions in code. setupUi sizes the window, creates the
 * actions and nests an inner grid inside a margin-free outer grid on the central widget. The inner
 * grid's top row is an empty vertical box, spanning eleven columns, that is kept for the view. The
 * second row holds the progress bar, status label, time slider, a spacer and seven buttons.
 * retranslateUi then sets every text and shortcut; it dereferences the pointers that setupUi
 * fills, so it must not run before setupUi.
 */
#include "src/main_window_form.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Property key under which makeButton stores a button's designed maximum width; fitToLabel reads
// the value back, so both must use this same key.
const char *const kNominalWidth = "nominalMaximumWidth";

QAction *makeAction(QMainWindow *window, const char *name)
{
    // Parented to the window so it is deleted with it; makeAction adds it to no widget or menu.
    QAction *action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QPushButton *makeButton(QWidget *parent, const char *name, int maximumWidth)
{
    QPushButton *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumHeight(48);
    button->setMaximumWidth(maximumWidth);
    // A click must not take the keyboard from the view.
    button->setFocusPolicy(Qt::NoFocus);
    // The nominal width is kept apart because fitToLabel overwrites the maximum width. Without it,
    // a later retranslation would start from the widened value and could never narrow the button
    // again.
    button->setProperty(kNominalWidth, maximumWidth);
    return button;
}

// The form's maximum width, widened where the label needs more in the
// current font so that no text is clipped.
void fitToLabel(QPushButton *button)
{
    const int nominal = button->property(kNominalWidth).toInt();
    // Clearing the old cap first makes the result depend only on the nominal width and the current
    // hint: nominal 60 with a hint of 74 gives 74, and a hint of 50 gives 60.
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setMaximumWidth(std::max(nominal, button->sizeHint().width()));
}

QString translate(const char *text)
{
    // Every text is looked up in the "MainWindow" context, so translations must file these strings
    // under that context.
    return QApplication::translate("MainWindow", text);
}

} // namespace

void MainWindowForm::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(1024, 768);
    window->setMinimumSize(800, 600);
    window->setFocusPolicy(Qt::ClickFocus);
    window->setWindowIcon(QIcon(QStringLiteral(":/images/sightline_splash.png")));
    window->setWindowOpacity(1.0);
    setupActions(window);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setMaximumSize(826, 480);
    gridLayout_2 = new QGridLayout(centralWidget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    // The layout's maximum size, not the form's 826 x 480, limits the widget.
    gridLayout_2->setSizeConstraint(QLayout::SetMaximumSize);
    // The inner grid holds both rows; the outer grid only places it on the central widget with no
    // spacing or margins.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    OpenGLContainer = new QVBoxLayout();
    OpenGLContainer->setObjectName(QStringLiteral("OpenGLContainer"));
    OpenGLContainer->setSpacing(0);
    // Columns 0 to 10 are exactly the eleven columns of the control row: three widgets, a spacer
    // and seven buttons. The view is therefore as wide as the controls.
    gridLayout->addLayout(OpenGLContainer, 0, 0, 1, 11);
    // setupControls adds to gridLayout, so it has to run after gridLayout is created.
    setupControls(centralWidget);
    gridLayout_2->addLayout(gridLayout, 0, 0, 1, 1);
    window->setCentralWidget(centralWidget);

    // Texts come last, once every widget and action that retranslateUi touches exists.
    retranslateUi(window);
}

void MainWindowForm::setupActions(QMainWindow *window)
{
    actionOpen_from_HD = makeAction(window, "actionOpen_from_HD");
    actionOpen_data_from_network_internet = makeAction(window, "actionOpen_data_from_network_internet");
    actionClose = makeAction(window, "actionClose");
    actionOptions = makeAction(window, "actionOptions");
    actionFull_screen_on_off = makeAction(window, "actionFull_screen_on_off");
    // The only checkable action, so it can show whether full screen is on.
    actionFull_screen_on_off->setCheckable(true);
    actionIndex = makeAction(window, "actionIndex");
    actionAbout_Sightline = makeAction(window, "actionAbout_Sightline");
}

void MainWindowForm::setupControls(QWidget *parent)
{
    progressBar = new QProgressBar(parent);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMaximumWidth(80);
    progressBar->setRange(0, 100);
    progressBar->setValue(-1);
    gridLayout->addWidget(progressBar, 1, 0);

    status_label = new QLabel(parent);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setMinimumWidth(40);
    status_label->setScaledContents(false);
    status_label->setTextInteractionFlags(Qt::NoTextInteraction);
    gridLayout->addWidget(status_label, 1, 1);

    timeFilter = new QSlider(parent);
    timeFilter->setObjectName(QStringLiteral("timeFilter"));
    // Created disabled; nothing in this file enables it.
    timeFilter->setEnabled(false);
    // 400 pixels wide where the row has room; narrower windows shrink it
    // rather than push the buttons over it.
    timeFilter->setMinimumSize(120, 16);
    timeFilter->setMaximumWidth(400);
    timeFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timeFilter->setMouseTracking(true);
    // The slider is worked with the mouse; the arrow keys stay with the view.
    timeFilter->setFocusPolicy(Qt::NoFocus);
    timeFilter->setAcceptDrops(false);
    // Ten positions, 0 to 9, with a tick at each, starting at the top end.
    timeFilter->setRange(0, 9);
    timeFilter->setValue(9);
    timeFilter->setOrientation(Qt::Horizontal);
    timeFilter->setTickPosition(QSlider::TicksBelow);
    timeFilter->setTickInterval(1);
    gridLayout->addWidget(timeFilter, 1, 2);

    // The expanding spacer in column 3 takes the row's spare width and pushes the buttons towards
    // the right edge.
    gridLayout->addItem(new QSpacerItem(48, 16, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);

    OpenFile = makeButton(parent, "OpenFile", 60);
    OpenNet = makeButton(parent, "OpenNet", 60);
    Thumbs = makeButton(parent, "Thumbs", 60);
    Fullscreen = makeButton(parent, "Fullscreen", 60);
    Near = makeButton(parent, "Near", 60);
    // Options starts at 40 pixels instead of 60; fitToLabel still widens it if its text needs
    // more.
    Options = makeButton(parent, "Options", 40);
    Close = makeButton(parent, "Close", 60);
    QPushButton *const buttons[] = {OpenFile, OpenNet, Thumbs, Fullscreen, Near, Options, Close};
    // The buttons fill columns 4 to 10 in array order, which is their order on screen.
    int column = 4;
    for (QPushButton *button : buttons)
        gridLayout->addWidget(button, 1, column++);
}

void MainWindowForm::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(translate("VEDUTA Viewer"));
    actionOpen_from_HD->setText(translate("Open data from hard disk"));
    actionOpen_from_HD->setShortcut(QKeySequence(translate("Ctrl+O")));
    actionOpen_data_from_network_internet->setText(translate("Open data from network/internet"));
    actionOpen_data_from_network_internet->setShortcut(QKeySequence(translate("Ctrl+N")));
    actionClose->setText(translate("Close"));
    actionClose->setShortcut(QKeySequence(translate("Esc")));
    actionOptions->setText(translate("Options..."));
    actionOptions->setShortcut(QKeySequence(translate("Ctrl+T")));
    actionFull_screen_on_off->setText(translate("Full screen on/off"));
    actionFull_screen_on_off->setShortcut(QKeySequence(translate("Ctrl+F")));
    actionIndex->setText(translate("Index"));
    actionIndex->setShortcut(QKeySequence(translate("F1")));
    actionAbout_Sightline->setText(translate("About 3D Sightline"));
    status_label->setText(QString());
    OpenFile->setText(translate("Open Disk"));
    OpenNet->setText(translate("Open Net"));
    Thumbs->setText(translate("Thumbs"));
    Fullscreen->setText(translate("Fullscreen"));
    Near->setText(translate("Near img"));
    Options->setText(translate("Opt"));
    Close->setText(translate("Close"));
    // Widths are refitted after the texts change, since each button's size hint follows its new
    // label in the current font.
    for (QPushButton *button : {OpenFile, OpenNet, Thumbs, Fullscreen, Near, Options, Close})
        fitToLabel(button);
}
