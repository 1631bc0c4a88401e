#pragma once
// The one top-level window: the view above a row of controls (progress,
// status, time filter, buttons), the dialogs, the recent-dataset list and
// the window geometry that is remembered between runs.
#include <QMainWindow>
#include <QString>

#include "src/main_window_form.h"

class QDialog;
class GLWidget;
class OptionsDialog;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // argc/argv are the program's; "-C" as first argument turns the command
    // channel on.
    MainWindow(int argc, char **argv, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What the open-file button does with a chosen name: remember it in the
    // recent list, then open it.
    void openDataset(const QString &name);

    GLWidget *view() const { return view_; }
    const MainWindowForm &form() const { return form_; }
    bool commandChannelEnabled() const { return commandChannel_; }

    // Top-left corner that centres an item of size inner over the rectangle
    // at position outerPos with size outer (integer halves, towards zero).
    static QPoint centredPosition(const QPoint &outerPos, const QSize &outer, const QSize &inner);

public slots:
    void open(QString filename);
    bool close();
    void reload_images(QString current_id);
    void go_to_geo_position(QString lon_lat);
    void minimize_application();
    void maximize_application();
    void restore_application();
    void read_message(QString msg);

protected slots:
    void openRecent();
    void openNET();
    void showOptions();
    void showMessage(QString title, QString body);
    void aboutSightline();

private slots:
    void on_OpenFile_clicked();
    void on_OpenNet_clicked();
    void on_Close_clicked();
    void on_Thumbs_clicked();
    void on_Fullscreen_clicked();
    void on_Near_clicked();
    void on_Options_clicked();
    void on_timeFilter_valueChanged(int value);

protected:
    // The platform's open-file dialog; returns the chosen name, or an empty
    // one when cancelled.
    virtual QString askForIndexFile(const QString &startLocation);

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void runCommand(const QString &msg);
    void runDeferredCommands();
    void connectScene();
    void createView();
    void createDialogs();
    void restoreGeometry();
    void startCommandChannel();
    void leaveFullScreen();
    void centreOverWindow(QWidget *dialog);
    void toggleOptions();
    void closeDialogs();

    MainWindowForm form_;
    OptionsDialog *options_ = nullptr;
    QDialog *netOpen_ = nullptr;
    GLWidget *view_ = nullptr;
    bool commandChannel_ = false;
    // Commands that arrived while another one ran (a nested event loop),
    // run after it in their order.
    bool runningCommand_ = false;
    QStringList deferredCommands_;
};
