/*
 * Checks the options dialog against the global ViewerSettings: what it loads when shown, which
 * cache-size signals Apply emits, the save prompt on hiding with pending changes, the colour
 * picker, and the rule that RAM is never stored below the GPU size. SetUp resets the settings and
 * gives them known values (RAM 1024 MB, GPU 256 MB, a bluish background); TearDown resets them
 * again so nothing leaks to other tests through the singleton. The dialog is a fixture member and
 * so is built before SetUp runs; every test shows it first so it loads the values SetUp wrote.
 */
#include "src/options_dialog.h"

#include "base/viewer_settings.h"
#include "tests/src/dialogs/message_box_answerer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewerSettings &settings = ViewerSettings::global();
        settings.reset();
        settings.ramCacheMB = 1024;
        settings.gpuCacheMB = 256;
        settings.backgroundColor[0] = 0.25f;
        settings.backgroundColor[1] = 0.5f;
        settings.backgroundColor[2] = 0.75f;
        settings.backgroundColor[3] = 1.0f;
    }

    void TearDown() override { ViewerSettings::global().reset(); }

    // Types a value into the box as a user does, without finishing the edit.
    static void typeValue(QSpinBox *box, int value)
    {
        // selectAll makes the typed digits replace the value; no Return or focus change follows,
        // so the edit stays unfinished.
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
    }

    OptionsDialog dialog;
};

TEST_F(OptionsDialogTest, ShowingLoadsTheSettingsWithNothingPending)
{
    dialog.show();
    EXPECT_EQ(dialog.form().edit_ram->value(), 1024);
    EXPECT_EQ(dialog.form().edit_gpu->value(), 256);
    // 0.75 survives the colour's 16-bit channels to within one step, 1/65535.
    EXPECT_NEAR(dialog.chosenColor().blueF(), 0.75, 1.0 / 65535);
    // Freshly loaded values are no change, so Apply and Undo start disabled; a setValue enables
    // Apply and Undo brings back the loaded 1024.
    EXPECT_FALSE(dialog.hasChanges());
    EXPECT_FALSE(dialog.form().button_apply->isEnabled());
    EXPECT_FALSE(dialog.form().button_undo->isEnabled());
    dialog.form().edit_ram->setValue(2048);
    EXPECT_TRUE(dialog.form().button_apply->isEnabled());
    QTest::mouseClick(dialog.form().button_undo, Qt::LeftButton);
    EXPECT_EQ(dialog.form().edit_ram->value(), 1024);
    EXPECT_FALSE(dialog.form().button_apply->isEnabled());
    dialog.hide();
}

TEST_F(OptionsDialogTest, ApplyEmitsOnlyChangedSizesAndAlwaysStoresTheColour)
{
    dialog.show();
    QSignalSpy ram(&dialog, &OptionsDialog::ramCacheChanged);
    QSignalSpy gpu(&dialog, &OptionsDialog::gpuCacheChanged);
    // The stored colour is altered without the dialog knowing; saveSettings writes the dialog's
    // 0.25 back although no size changed and no size signal fires.
    ViewerSettings::global().backgroundColor[0] = 0.0f; // changed behind the dialog
    dialog.saveSettings();
    EXPECT_EQ(ram.count(), 0);
    EXPECT_EQ(gpu.count(), 0);
    EXPECT_NEAR(ViewerSettings::global().backgroundColor[0], 0.25, 1.0 / 65535);

    // Only the GPU size differs, so Apply emits gpuCacheChanged once with 512, nothing for RAM,
    // and clears the pending state.
    dialog.form().edit_gpu->setValue(512);
    QTest::mouseClick(dialog.form().button_apply, Qt::LeftButton);
    EXPECT_EQ(ram.count(), 0);
    ASSERT_EQ(gpu.count(), 1);
    EXPECT_EQ(gpu.at(0).at(0).toInt(), 512);
    EXPECT_EQ(ViewerSettings::global().gpuCacheMB, 512);
    EXPECT_FALSE(dialog.hasChanges());
    EXPECT_FALSE(dialog.form().button_apply->isEnabled());
    dialog.hide();
}

TEST_F(OptionsDialogTest, HidingWithChangesAsksAndSavesOnlyOnYes)
{
    dialog.show();
    QSignalSpy ram(&dialog, &OptionsDialog::ramCacheChanged);
    dialog.form().edit_ram->setValue(2000);
    {
        // Answering No to the prompt still hides the dialog but discards the edit: no signal, and
        // RAM stays 1024.
        MessageBoxAnswerer answerer(QMessageBox::No);
        // Esc is the Close button's shortcut.
        EXPECT_EQ(dialog.form().button_close->shortcut(), QKeySequence(Qt::Key_Escape));
        QTest::mouseClick(dialog.form().button_close, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.titles.at(0), QStringLiteral("The configuration has changed"));
        EXPECT_EQ(answerer.texts.at(0),
                  QStringLiteral("You have unsaved changes. Would you like to save your changes?"));
    }
    EXPECT_EQ(ram.count(), 0);
    EXPECT_EQ(ViewerSettings::global().ramCacheMB, 1024);

    dialog.show();
    // Showing again reloads the stored 1024, not the discarded 2000.
    EXPECT_EQ(dialog.form().edit_ram->value(), 1024);
    dialog.form().edit_ram->setValue(3000);
    {
        // Answering Yes saves on hiding, so ramCacheChanged carries 3000 and the setting takes it.
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        QTest::mouseClick(dialog.form().button_close, Qt::LeftButton);
        EXPECT_EQ(answerer.texts.size(), 1);
    }
    ASSERT_EQ(ram.count(), 1);
    EXPECT_EQ(ram.at(0).at(0).toInt(), 3000);
    EXPECT_EQ(ViewerSettings::global().ramCacheMB, 3000);

    // Without changes hiding asks nothing.
    dialog.show();
    // The answerer exists before hide so that any prompt would be recorded; with nothing pending
    // none appears.
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    dialog.hide();
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST_F(OptionsDialogTest, CancelledColourPickerKeepsTheColourButMarksAChange)
{
    dialog.show();
    const QColor before = dialog.chosenColor();
    {
        MessageBoxAnswerer answerer;
        // The colour button opens a modal dialog that is not a message box; the answerer rejects
        // it and counts it.
        QTest::mouseClick(dialog.form().m_bgcolor, Qt::LeftButton);
        EXPECT_EQ(answerer.otherDialogs, 1);
    }
    EXPECT_EQ(dialog.chosenColor(), before);
    // A cancelled pick still marks a change, though the colour is the same.
    EXPECT_TRUE(dialog.form().button_apply->isEnabled());
    EXPECT_TRUE(dialog.form().button_undo->isEnabled());
    // Reloading clears the pending change, so the hide that follows has nothing to ask about.
    dialog.loadSettings();
    dialog.hide();
}

TEST_F(OptionsDialogTest, FinishingAnEditOrLeavingTheBoxWarnsOfNothing)
{
    // The proportion is checked on Apply, not whenever a box loses focus.
    dialog.show();
    dialog.form().options_tab->setCurrentIndex(1);
    QSpinBox *ramBox = dialog.form().edit_ram;
    MessageBoxAnswerer answerer;
    ramBox->setFocus();
    // 128 is below GPU 256, yet finishing it with Return and then moving focus to the GPU box
    // raises no warning and leaves 128 in the box.
    typeValue(ramBox, 128);
    QTest::keyClick(ramBox, Qt::Key_Return);
    dialog.form().edit_gpu->setFocus();
    EXPECT_EQ(answerer.titles.size(), 0);
    EXPECT_EQ(ramBox->value(), 128);
    dialog.loadSettings();
    dialog.hide();
}

TEST_F(OptionsDialogTest, ApplyNeverStoresRamBelowGpu)
{
    dialog.show();
    QSignalSpy ram(&dialog, &OptionsDialog::ramCacheChanged);
    QSignalSpy gpu(&dialog, &OptionsDialog::gpuCacheChanged);
    // Values set without an edit being finished, then Apply.
    dialog.form().edit_ram->setValue(100);
    MessageBoxAnswerer answerer;
    dialog.saveSettings();
    EXPECT_EQ(answerer.titles, QStringList{"RAM size warning"});
    EXPECT_EQ(ram.count(), 0);
    EXPECT_EQ(gpu.count(), 0);
    EXPECT_EQ(ViewerSettings::global().ramCacheMB, 1024);
    EXPECT_EQ(dialog.form().edit_ram->value(), 256);
    EXPECT_TRUE(dialog.hasChanges());

    // The second Apply stores the corrected 256, equal to the GPU size, and emits it once.
    dialog.saveSettings();
    ASSERT_EQ(ram.count(), 1);
    EXPECT_EQ(ram.at(0).at(0).toInt(), 256);
    EXPECT_GE(ViewerSettings::global().ramCacheMB, ViewerSettings::global().gpuCacheMB);
    dialog.hide();
}

} // namespace
