#pragma once
// The widgets and actions of the main window, built once in code and named
// so that slots can be connected to them by name.
class QAction;
class QGridLayout;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

struct MainWindowForm
{
    QWidget *centralWidget = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QVBoxLayout *OpenGLContainer = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *status_label = nullptr;
    QSlider *timeFilter = nullptr;
    QPushButton *OpenFile = nullptr;
    QPushButton *OpenNet = nullptr;
    QPushButton *Thumbs = nullptr;
    QPushButton *Fullscreen = nullptr;
    QPushButton *Near = nullptr;
    QPushButton *Options = nullptr;
    QPushButton *Close = nullptr;

    QAction *actionOpen_from_HD = nullptr;
    QAction *actionOpen_data_from_network_internet = nullptr;
    QAction *actionClose = nullptr;
    QAction *actionOptions = nullptr;
    QAction *actionFull_screen_on_off = nullptr;
    QAction *actionIndex = nullptr;
    QAction *actionAbout_Sightline = nullptr;

    // Creates every widget and action as children of window.
    void setupUi(QMainWindow *window);
    // Sets every text; run again on a language change. Clears the status label.
    void retranslateUi(QMainWindow *window);

private:
    void setupActions(QMainWindow *window);
    void setupControls(QWidget *parent);
};
