/*
 * A top-level window that edits the process-wide ViewerSettings. The spin boxes and the colour
 * button feed someChange(), which marks edits as pending and enables Apply and Undo. Undo and
 * every showing copy the settings back into the widgets. Apply, or Yes on the question asked when
 * the window hides with pending edits, runs saveSettings. That first makes RAM at least GPU and
 * only then writes the values. A cache size is emitted only when it differs from the stored one,
 * while the colour is always written.
 */
#include "src/options_dialog.h"

#include "base/viewer_settings.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QSpinBox *makeSpinBox(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    // Starts at the lowest allowed value; loadSettings replaces it when the window is shown.
    spin->setValue(minimum);
    return spin;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

void OptionsDialogForm::setupUi(QWidget *dialog)
{
    dialog->setObjectName(QStringLiteral("optionsWidget"));
    dialog->resize(386, 395);
    dialog->setWindowTitle(QStringLiteral("VEDUTA Options"));
    auto *outer = new QVBoxLayout(dialog);

    options_tab = new QTabWidget(dialog);
    options_tab->setObjectName(QStringLiteral("options_tab"));
    outer->addWidget(options_tab);

    // Made without a parent; addTab reparents it into the tab widget.
    generalTab = new QWidget();
    formLayout = new QFormLayout(generalTab);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    label_10 = new QLabel(QStringLiteral("Background color"), generalTab);
    label_10->setObjectName(QStringLiteral("label_10"));
    auto *colorRow = new QHBoxLayout();
    m_bgcolor = makeButton(generalTab, "m_bgcolor", QStringLiteral("..."));
    m_bgcolor->setMaximumWidth(30);
    colorRow->addWidget(m_bgcolor);
    colorRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    formLayout->addRow(label_10, colorRow);
    options_tab->addTab(generalTab, QStringLiteral("General"));

    memoryTab = new QWidget();
    gridLayout1 = new QGridLayout(memoryTab);
    gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
    label = new QLabel(QStringLiteral("RAM usage (MB)"), memoryTab);
    label->setObjectName(QStringLiteral("label"));
    edit_ram = makeSpinBox(memoryTab, "edit_ram", 64, 4096);
    label_2 = new QLabel(QStringLiteral("GPU memory usage (MB)"), memoryTab);
    label_2->setObjectName(QStringLiteral("label_2"));
    edit_gpu = makeSpinBox(memoryTab, "edit_gpu", 32, 2048);
    textBrowser = new QTextBrowser(memoryTab);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    textBrowser->setEnabled(false);
    textBrowser->setHtml(QStringLiteral(
        "<html><body style=\"font-family:sans-serif; font-size:9pt;\">"
        "<p>The values indicated above are only indicative. It is recomended to set them "
        "between 30% and 60% of the available memory.</p>"
        "<p>These values are in megabytes.</p></body></html>"));
    gridLayout1->addWidget(label, 0, 0);
    gridLayout1->addWidget(edit_ram, 0, 1);
    gridLayout1->addWidget(label_2, 1, 0);
    gridLayout1->addWidget(edit_gpu, 1, 1);
    gridLayout1->addWidget(textBrowser, 2, 0, 1, 2);
    options_tab->addTab(memoryTab, QStringLiteral("Memory"));
    options_tab->setCurrentIndex(0);

    auto *buttons = new QHBoxLayout();
    button_undo = makeButton(dialog, "button_undo", QStringLiteral("&Undo"));
    button_apply = makeButton(dialog, "button_apply", QStringLiteral("&Apply"));
    button_close = makeButton(dialog, "button_close", QStringLiteral("&Close"));
    // Esc presses Close, which hides the window and so can raise the unsaved-changes question.
    button_close->setShortcut(QKeySequence(QStringLiteral("Esc")));
    buttons->addWidget(button_undo);
    buttons->addWidget(button_apply);
    buttons->addWidget(button_close);
    outer->addLayout(buttons);
}

OptionsDialog::OptionsDialog(QWidget *parent)
    : QWidget(parent)
{
    ui_.setupUi(this);
    // Close only hides the window; whether the edits are kept is decided in hideEvent.
    connect(ui_.button_close, SIGNAL(clicked()), this, SLOT(hide()));
    connect(ui_.button_undo, SIGNAL(clicked()), this, SLOT(loadSettings()));
    connect(ui_.button_apply, SIGNAL(clicked()), this, SLOT(saveSettings()));
    // This connection is made before connectSlotsByName attaches on_m_bgcolor_clicked, so the same
    // click marks a change before the colour dialog opens.
    connect(ui_.m_bgcolor, SIGNAL(clicked()), this, SLOT(someChange()));
    connect(ui_.edit_ram, SIGNAL(valueChanged(int)), this, SLOT(someChange()));
    connect(ui_.edit_gpu, SIGNAL(valueChanged(int)), this, SLOT(someChange()));
    // The RAM and GPU budgets are compared when they are applied (Apply, or
    // Yes when the window hides), not while the user switches windows.
    QMetaObject::connectSlotsByName(this);
}

void OptionsDialog::loadSettings()
{
    const ViewerSettings &settings = ViewerSettings::global();
    // QSpinBox clamps values outside its range, so a stored 8000 shows as 4096 and is saved as
    // 4096 on the next Apply.
    ui_.edit_ram->setValue(settings.ramCacheMB);
    ui_.edit_gpu->setValue(settings.gpuCacheMB);
    color_.setRgbF(settings.backgroundColor[0], settings.backgroundColor[1],
                   settings.backgroundColor[2], settings.backgroundColor[3]);
    // Setting the spin boxes ran someChange(); nothing is pending after a load.
    changed_ = false;
    setPendingButtonsEnabled(false);
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reloading on each showing drops edits that were neither applied nor kept through the hide
    // question.
    loadSettings();
}

void OptionsDialog::someChange()
{
    changed_ = true;
    setPendingButtonsEnabled(true);
}

void OptionsDialog::on_m_bgcolor_clicked(bool)
{
    // An invalid colour means the dialog was cancelled, and the previous colour stays.
    const QColor picked = QColorDialog::getColor(color_, nullptr);
    if (picked.isValid())
        color_ = picked;
}

bool OptionsDialog::checkCachesProportions()
{
    // When this runs as a slot, sender() tells which spin box triggered it, and the box the user
    // just edited is the one that gets corrected.
    if (sender() == ui_.edit_ram)
        return keepRamAtLeastGpu();
    if (sender() == ui_.edit_gpu)
        return keepGpuAtMostRam();
    // Called directly (Apply): the stored RAM budget must never end up
    // below the GPU budget, whichever box was edited last.
    return keepRamAtLeastGpu();
}

bool OptionsDialog::keepRamAtLeastGpu()
{
    if (ui_.edit_ram->value() >= ui_.edit_gpu->value())
        return true;
    QMessageBox::warning(this, QStringLiteral("RAM size warning"),
                         QStringLiteral("RAM cache size must be greater or equal than GPU cache size!"),
                         QMessageBox::Ok);
    // Raising RAM to the GPU value fires valueChanged and so someChange, which keeps Apply
    // enabled. For RAM 128 and GPU 256 the box becomes 256, and nothing is saved until Apply is
    // pressed again.
    ui_.edit_ram->setValue(ui_.edit_gpu->value());
    return false;
}

bool OptionsDialog::keepGpuAtMostRam()
{
    if (ui_.edit_gpu->value() <= ui_.edit_ram->value())
        return true;
    QMessageBox::warning(this, QStringLiteral("GPU size warning"),
                         QStringLiteral("GPU cache size must be smaller or equal than RAM cache size!"),
                         QMessageBox::Ok);
    ui_.edit_gpu->setValue(ui_.edit_ram->value());
    return false;
}

void OptionsDialog::saveSettings()
{
    // A failed check has already warned and corrected a box, and the settings stay as they were.
    if (!checkCachesProportions())
        return;
    changed_ = false;
    ViewerSettings &settings = ViewerSettings::global();
    const int ram = ui_.edit_ram->value();
    if (ram != settings.ramCacheMB) {
        settings.ramCacheMB = ram;
        // Listeners hear only real changes, so applying an unchanged RAM size emits nothing.
        emit ramCacheChanged(ram);
    }
    const int gpu = ui_.edit_gpu->value();
    if (gpu != settings.gpuCacheMB) {
        settings.gpuCacheMB = gpu;
        emit gpuCacheChanged(gpu);
    }
    // The colour is written on every apply, unlike the cache sizes.
    settings.backgroundColor[0] = static_cast<float>(color_.redF());
    settings.backgroundColor[1] = static_cast<float>(color_.greenF());
    settings.backgroundColor[2] = static_cast<float>(color_.blueF());
    settings.backgroundColor[3] = static_cast<float>(color_.alphaF());
    setPendingButtonsEnabled(false);
}

void OptionsDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without pending edits the window hides without asking.
    if (!changed_)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("The configuration has changed"),
        QStringLiteral("You have unsaved changes. Would you like to save your changes?"),
        QMessageBox::Yes | QMessageBox::No);
    // No leaves the edits in the widgets with changed_ still set; the next showing reloads the
    // settings over them.
    if (answer == QMessageBox::Yes)
        saveSettings();
}

void OptionsDialog::setPendingButtonsEnabled(bool enabled)
{
    // Both buttons are usable only while an edit is pending.
    ui_.button_apply->setEnabled(enabled);
    ui_.button_undo->setEnabled(enabled);
}
