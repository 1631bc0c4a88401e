#pragma once
// Separate top-level window where the user sets the RAM and GPU cache sizes
// and the view's background colour. It edits the process-wide
// ViewerSettings and reports new cache sizes through its signals.
#include <QColor>
#include <QWidget>

class QGridLayout;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;

struct OptionsDialogForm
{
    QTabWidget *options_tab = nullptr;
    QWidget *generalTab = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *label_10 = nullptr;
    QPushButton *m_bgcolor = nullptr;
    QWidget *memoryTab = nullptr;
    QGridLayout *gridLayout1 = nullptr;
    QLabel *label = nullptr;
    QSpinBox *edit_ram = nullptr;
    QLabel *label_2 = nullptr;
    QSpinBox *edit_gpu = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QPushButton *button_undo = nullptr;
    QPushButton *button_apply = nullptr;
    QPushButton *button_close = nullptr;

    // Creates the widgets as children of dialog and sets their texts.
    void setupUi(QWidget *dialog);
};

class OptionsDialog : public QWidget
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    const OptionsDialogForm &form() const { return ui_; }
    bool hasChanges() const { return changed_; }
    QColor chosenColor() const { return color_; }

signals:
    void ramCacheChanged(int sizeMB);
    void gpuCacheChanged(int sizeMB);

public slots:
    void loadSettings();
    void saveSettings();
    void someChange();
    bool checkCachesProportions();
    void on_m_bgcolor_clicked(bool);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setPendingButtonsEnabled(bool enabled);
    bool keepRamAtLeastGpu();
    bool keepGpuAtMostRam();

    OptionsDialogForm ui_;
    bool changed_ = false;
    QColor color_;
};
