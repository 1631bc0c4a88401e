/*
 * Drives the network-open dialog as a user would, through its combo box and its OK and Cancel
 * buttons, and checks the URL it emits through urlChosen and the history it keeps in QSettings
 * under netopen/history. SetUp fixes the organisation and application names and removes that key,
 * so each test starts with an empty history. storeHistory and storedHistory read and write the key
 * directly, so a test can seed the list before the dialog loads it and inspect it after a choice.
 * MessageBoxAnswerer plays the user when the dialog warns modally.
 */
#include "src/net_open_dialog.h"

#include "tests/src/dialogs/message_box_answerer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class NetOpenDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both names are set before any QSettings is built, so every default-constructed QSettings
        // below reaches one store named by them.
        QCoreApplication::setOrganizationName(QStringLiteral("VedutaTests"));
        QCoreApplication::setApplicationName(QStringLiteral("netopen"));
        QSettings().remove(QStringLiteral("netopen/history"));
    }

    static void storeHistory(const QStringList &urls)
    {
        // Stored as a QVariantList of strings; storedHistory turns it back into a QStringList with
        // toStringList.
        QSettings().setValue(QStringLiteral("netopen/history"), QVariant(urls).toList());
    }

    static QStringList storedHistory()
    {
        return QSettings().value(QStringLiteral("netopen/history")).toStringList();
    }

    // Types the text into the combo box and presses OK as a user does.
    static void choose(NetOpenDialog &dialog, const QString &text)
    {
        // Showing loads the history into the combo box first, so the typed text must replace the
        // entry that is then current.
        dialog.show();
        QComboBox *path = dialog.form().m_path;
        // selectAll followed by del empties the line edit, so keyClicks yields exactly the given
        // text instead of appending to the loaded entry.
        path->lineEdit()->selectAll();
        path->lineEdit()->del();
        QTest::keyClicks(path->lineEdit(), text);
        QTest::mouseClick(dialog.form().m_ok, Qt::LeftButton);
    }
};

TEST_F(NetOpenDialogTest, AddressWithoutSchemeGetsHttpAndGoesFirst)
{
    storeHistory({"http://old.example/a.sli"});
    NetOpenDialog dialog;
    QSignalSpy chosen(&dialog, &NetOpenDialog::urlChosen);
    choose(dialog, QStringLiteral("models.example.org/data/site.sli"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("http://models.example.org/data/site.sli"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(storedHistory(),
              (QStringList{"http://models.example.org/data/site.sli", "http://old.example/a.sli"}));
}

TEST_F(NetOpenDialogTest, ShowingLoadsTheHistoryWithTheMostRecentCurrent)
{
    // The dialog is built before the history is stored, so the list is read on showing, not on
    // construction.
    NetOpenDialog dialog;
    storeHistory({"http://a/1.sli", "http://b/2.sli"});
    dialog.show();
    // Result 0, the rejected code: showing alone chooses nothing.
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(dialog.form().m_path->count(), 2);
    EXPECT_EQ(dialog.form().m_path->itemText(1), QStringLiteral("http://b/2.sli"));
    // The first stored entry, the most recent, is current; currentUrl then follows whatever the
    // combo box selects.
    EXPECT_EQ(dialog.form().m_path->currentText(), QStringLiteral("http://a/1.sli"));
    EXPECT_EQ(dialog.currentUrl(), QStringLiteral("http://a/1.sli"));
    dialog.form().m_path->setCurrentIndex(1);
    EXPECT_EQ(dialog.currentUrl(), QStringLiteral("http://b/2.sli"));
    dialog.hide();
}

TEST_F(NetOpenDialogTest, ChosenEntryMovesToTheFrontWithoutDuplicates)
{
    storeHistory({"http://a/1.sli", "http://b/2.sli", "http://c/3.sli", "http://d/4.sli"});
    NetOpenDialog dialog;
    QSignalSpy chosen(&dialog, &NetOpenDialog::urlChosen);
    dialog.show();
    // Index 2 is the third entry; after OK it moves to the front and the rest keep their order: c,
    // a, b, d.
    dialog.form().m_path->setCurrentIndex(2);
    QTest::mouseClick(dialog.form().m_ok, Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("http://c/3.sli"));
    EXPECT_EQ(storedHistory(),
              (QStringList{"http://c/3.sli", "http://a/1.sli", "http://b/2.sli", "http://d/4.sli"}));

    // Typed without the scheme, an entry already there is not added twice.
    choose(dialog, QStringLiteral("d/4.sli"));
    EXPECT_EQ(storedHistory(),
              (QStringList{"http://d/4.sli", "http://c/3.sli", "http://a/1.sli", "http://b/2.sli"}));
}

TEST_F(NetOpenDialogTest, HistoryKeepsTheTwentyMostRecent)
{
    NetOpenDialog dialog;
    // 22 choices against a limit of twenty: the oldest two, 0 and 1, fall off, leaving 21 first
    // and 2 last.
    for (int i = 0; i < 22; ++i)
        choose(dialog, QStringLiteral("http://host/%1.sli").arg(i));
    const QStringList history = storedHistory();
    ASSERT_EQ(history.size(), NetOpenDialog::historyLimit);
    EXPECT_EQ(history.first(), QStringLiteral("http://host/21.sli"));
    EXPECT_EQ(history.last(), QStringLiteral("http://host/2.sli"));

    // A store holding more than the limit is trimmed at the next choice.
    QStringList longer;
    for (int i = 0; i < 25; ++i)
        longer << QStringLiteral("http://long/%1.sli").arg(i);
    // 25 stored plus one new would make 26; the store is cut back to the limit with the new URL
    // first.
    storeHistory(longer);
    choose(dialog, QStringLiteral("http://new/x.sli"));
    EXPECT_EQ(storedHistory().size(), NetOpenDialog::historyLimit);
    EXPECT_EQ(storedHistory().first(), QStringLiteral("http://new/x.sli"));
}

TEST_F(NetOpenDialogTest, InvalidAddressWarnsAndKeepsTheDialogOpen)
{
    storeHistory({"http://a/1.sli"});
    NetOpenDialog dialog;
    QSignalSpy chosen(&dialog, &NetOpenDialog::urlChosen);
    MessageBoxAnswerer answerer;
    // The unclosed bracket of the IPv6 host makes the URL invalid; the answerer presses OK on the
    // single warning and records it.
    choose(dialog, QStringLiteral("http://[::1/site.sli"));
    EXPECT_EQ(answerer.titles, QStringList{"Wrong url"});
    EXPECT_EQ(answerer.texts, QStringList{"The specified url is not valid"});
    // The dialog stays open, emits nothing and writes nothing to the history.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(storedHistory(), QStringList{"http://a/1.sli"});

    // Cancel hides without a choice and leaves the history alone.
    QTest::mouseClick(dialog.form().m_cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(storedHistory(), QStringList{"http://a/1.sli"});
}

} // namespace
