// The persisted options: defaults of an empty store, fallbacks for unusable
// values, the round trip through the store and the recent-dataset list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "base/viewer_settings.h"

namespace {

// Each test gets its own temporary directory, so a store written by one test is never seen by
// another; within one test, every call of loadWith writes into the same file, and a key set by an
// earlier call stays until a later call overwrites it.
class ViewerSettingsStore : public ::testing::Test
{
protected:
    // The INI file inside the test's temporary directory, shared by all loadWith calls and by the
    // tests that open a QSettings on it themselves.
    QString storePath() const { return dir_.filePath(QStringLiteral("store.ini")); }

    // A settings object loaded from a store holding the given keys of the
    // group "options".
    ViewerSettings loadWith(const QVariantMap &options)
    {
        {
            // The writing QSettings lives in its own block so that it is destroyed, and its
            // changes are written to the file, before the reading QSettings below opens that file.
            QSettings store(storePath(), QSettings::IniFormat);
            // Keys are written under the group "options", the one load reads, so "ramusage" here
            // is the same key the process test reads as "options/ramusage".
            store.beginGroup(QStringLiteral("options"));
            for (auto it = options.begin(); it != options.end(); ++it)
                store.setValue(it.key(), it.value());
            store.endGroup();
        }
        QSettings store(storePath(), QSettings::IniFormat);
        ViewerSettings settings;
        settings.load(store);
        return settings;
    }

    QTemporaryDir dir_;
};

// Construction alone sets the budgets and recentLimit to 0 and leaves QSize(-1, -1), Qt's invalid
// size; the values 1024, 256 and 5 come only from load, as the empty-store test shows.
TEST(ViewerSettingsInitial, HoldsTheValuesOfAProgramThatLoadedNothing)
{
    const ViewerSettings settings;
    EXPECT_EQ(settings.ramCacheMB, 0);
    EXPECT_EQ(settings.gpuCacheMB, 0);
    EXPECT_EQ(settings.recentLimit, 0);
    EXPECT_EQ(settings.backgroundKind, ViewerSettings::PlainBackground);
    EXPECT_TRUE(settings.backgroundRings.isEmpty());
    EXPECT_FLOAT_EQ(settings.backgroundColor[0], 0.47058824f);
    EXPECT_FLOAT_EQ(settings.backgroundColor[1], 0.6392157f);
    EXPECT_FLOAT_EQ(settings.backgroundColor[2], 0.77254903f);
    EXPECT_FLOAT_EQ(settings.backgroundColor[3], 1.0f);
    EXPECT_EQ(settings.windowPos, QPoint(0, 0));
    EXPECT_EQ(settings.windowSize, QSize(-1, -1));
    EXPECT_FALSE(settings.windowMaximized);
    EXPECT_EQ(settings.startCamera.translation, qvx::Point3f(0, 0, 0));
    EXPECT_EQ(settings.startCamera.rotation, qvx::Matrix44f::identity());
}

TEST_F(ViewerSettingsStore, EmptyStoreGivesTheDefaults)
{
    // An empty map writes no key, so every value below is load's own default for a missing key.
    const ViewerSettings settings = loadWith({});
    EXPECT_EQ(settings.ramCacheMB, 1024);
    EXPECT_EQ(settings.gpuCacheMB, 256);
    EXPECT_TRUE(settings.recentDatasets.isEmpty());
    EXPECT_EQ(settings.recentLimit, 5);
    EXPECT_EQ(settings.windowPos, QPoint(0, 0));
    EXPECT_EQ(settings.windowSize, QSize(-1, -1));
    EXPECT_FALSE(settings.windowMaximized);
    EXPECT_TRUE(settings.instructions);
    EXPECT_FLOAT_EQ(settings.barHeight[0], 0.2f);
    EXPECT_FLOAT_EQ(settings.barHeight[1], 0.2f);
}

TEST_F(ViewerSettingsStore, UnconvertibleNumbersTakeTheirFallbacks)
{
    // Text that does not convert to an integer gives 256 and 128, not the 1024 and 256 of a
    // missing key; for max_recent_files it gives 0, which keeps no recent dataset at all.
    const ViewerSettings settings = loadWith({{"ramusage", "plenty"},
                                              {"gpuusage", "1.5GB"},
                                              {"max_recent_files", "many"}});
    EXPECT_EQ(settings.ramCacheMB, 256);
    EXPECT_EQ(settings.gpuCacheMB, 128);
    EXPECT_EQ(settings.recentLimit, 0);
}

TEST_F(ViewerSettingsStore, BudgetsOfNoMemoryAtAllTakeTheFallbacks)
{
    // A budget of zero or below is treated like unconvertible text: "-40" and "0" both give the
    // same 256 and 128.
    const ViewerSettings settings = loadWith({{"ramusage", "-40"}, {"gpuusage", "0"}});
    EXPECT_EQ(settings.ramCacheMB, 256);
    EXPECT_EQ(settings.gpuCacheMB, 128);
}

TEST_F(ViewerSettingsStore, StoredNumbersAreTakenAsTheyAre)
{
    // Numbers and numeric text are both accepted: 2048 stored as an integer and "512" stored as
    // text load unchanged.
    const ViewerSettings settings = loadWith({{"ramusage", 2048}, {"gpuusage", "512"}, {"max_recent_files", 2}});
    EXPECT_EQ(settings.ramCacheMB, 2048);
    EXPECT_EQ(settings.gpuCacheMB, 512);
    EXPECT_EQ(settings.recentLimit, 2);
}

TEST_F(ViewerSettingsStore, BarHeightsAreReadFromSpaceSeparatedText)
{
    // Runs of spaces before, between and after the two parts are skipped, so "  0.25   0.4 " gives
    // 0.25 and 0.4.
    EXPECT_FLOAT_EQ(loadWith({{"barheight", "  0.25   0.4 "}}).barHeight[0], 0.25f);
    EXPECT_FLOAT_EQ(loadWith({{"barheight", "  0.25   0.4 "}}).barHeight[1], 0.4f);
    // A part that is no number converts as the store's text conversion does.
    EXPECT_FLOAT_EQ(loadWith({{"barheight", "x 0.3"}}).barHeight[0], 0.0f);
}

TEST_F(ViewerSettingsStore, MissingOrNonFiniteBarHeightsKeepTheDefault)
{
    // Each part is taken only when it exists and is finite: one number sets only the first height,
    // empty text sets neither, and "nan inf" parses but leaves both at 0.2.
    ViewerSettings one = loadWith({{"barheight", "0.35"}});
    EXPECT_FLOAT_EQ(one.barHeight[0], 0.35f);
    EXPECT_FLOAT_EQ(one.barHeight[1], 0.2f);
    ViewerSettings none = loadWith({{"barheight", ""}});
    EXPECT_FLOAT_EQ(none.barHeight[0], 0.2f);
    EXPECT_FLOAT_EQ(none.barHeight[1], 0.2f);
    ViewerSettings odd = loadWith({{"barheight", "nan inf"}});
    EXPECT_FLOAT_EQ(odd.barHeight[0], 0.2f);
    EXPECT_FLOAT_EQ(odd.barHeight[1], 0.2f);
}

TEST_F(ViewerSettingsStore, SavedValuesComeBackUnchanged)
{
    ViewerSettings saved;
    saved.ramCacheMB = 3000;
    saved.gpuCacheMB = 700;
    // The list holds both a path and a URL, and its order must come back as saved.
    saved.recentDatasets = QStringList{"/data/b.sli", "http://host/a.sli"};
    saved.recentLimit = 7;
    saved.windowPos = QPoint(40, 60);
    saved.windowSize = QSize(900, 650);
    saved.windowMaximized = true;
    saved.instructions = false;
    saved.barHeight[0] = 0.35f;
    saved.barHeight[1] = 0.125f;
    {
        QSettings store(storePath(), QSettings::IniFormat);
        // The store is written in its own block so that the writer is gone before the reader below
        // opens the file.
        saved.save(store);
    }
    QSettings store(storePath(), QSettings::IniFormat);
    // Both heights are written as one space-separated text, the same form load parses back.
    EXPECT_EQ(store.value("options/barheight").toString(), QStringLiteral("0.35 0.125"));
    ViewerSettings loaded;
    loaded.load(store);
    EXPECT_EQ(loaded.ramCacheMB, 3000);
    EXPECT_EQ(loaded.gpuCacheMB, 700);
    EXPECT_EQ(loaded.recentDatasets, saved.recentDatasets);
    EXPECT_EQ(loaded.recentLimit, 7);
    EXPECT_EQ(loaded.windowPos, QPoint(40, 60));
    EXPECT_EQ(loaded.windowSize, QSize(900, 650));
    EXPECT_TRUE(loaded.windowMaximized);
    EXPECT_FALSE(loaded.instructions);
    EXPECT_FLOAT_EQ(loaded.barHeight[0], 0.35f);
    EXPECT_FLOAT_EQ(loaded.barHeight[1], 0.125f);
}

// Without a store argument, load and save use the application's own store, located from the
// organization and application names; under XDG_CONFIG_HOME this is the mirador/VEDUTA.conf file
// the process test reads.
TEST(ViewerSettingsDefaultStore, IsTheApplicationsStoreUnderTheConfigFolder)
{
    QCoreApplication::setOrganizationName(QStringLiteral("mirador"));
    QCoreApplication::setApplicationName(QStringLiteral("VEDUTA"));
    ViewerSettings saved;
    // Loading first means every field apart from ramCacheMB holds the store's values rather than
    // the constructor's zeros when save writes them.
    saved.load();
    saved.ramCacheMB = 1500;
    saved.save();

    // The expected path is built from XDG_CONFIG_HOME as the test runner sets it; with the
    // variable unset it begins with "/mirador" and the assertion fails.
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/mirador/VEDUTA.conf";
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QSettings direct(file, QSettings::IniFormat);
    EXPECT_EQ(direct.value("options/ramusage").toInt(), 1500);
    ViewerSettings loaded;
    loaded.load();
    EXPECT_EQ(loaded.ramCacheMB, 1500);
}

// Names are added in the order given, so the last of them ends up at the front of the list.
ViewerSettings withRecent(const QStringList &names, int limit)
{
    ViewerSettings settings;
    settings.recentLimit = limit;
    for (const QString &name : names)
        settings.addRecentDataset(name);
    return settings;
}

TEST(RecentDatasets, KeepTheMostRecentUpToTheLimit)
{
    // With a limit of 5, each add goes to the front; the sixth add pushes "1" out, which leaves 6
    // to 2.
    const ViewerSettings settings = withRecent({"1", "2", "3", "4", "5", "6"}, 5);
    EXPECT_EQ(settings.recentDatasets, (QStringList{"6", "5", "4", "3", "2"}));
}

TEST(RecentDatasets, ReopeningMovesToTheFrontWithoutGrowing)
{
    // Re-adding "a" from the back of c, b, a moves it to the front with no duplicate, so the list
    // stays at three entries.
    ViewerSettings settings = withRecent({"a", "b", "c"}, 5);
    settings.addRecentDataset("a");
    EXPECT_EQ(settings.recentDatasets, (QStringList{"a", "c", "b"}));
}

TEST(RecentDatasets, EmptyNameChangesNothing)
{
    ViewerSettings settings = withRecent({"a", "b"}, 5);
    settings.addRecentDataset(QString());
    EXPECT_EQ(settings.recentDatasets, (QStringList{"b", "a"}));
}

TEST(RecentDatasets, TrimsOneEntryPerUpdate)
{
    // A list stored under a larger limit shrinks by nothing: one in, one out.
    ViewerSettings settings;
    // Four entries under a limit of 2: adding "e" drops only the last entry "d", so four entries
    // remain, still above the limit.
    settings.recentDatasets = QStringList{"a", "b", "c", "d"};
    settings.recentLimit = 2;
    settings.addRecentDataset("e");
    EXPECT_EQ(settings.recentDatasets, (QStringList{"e", "a", "b", "c"}));
    // A limit of 0 keeps nothing.
    EXPECT_TRUE(withRecent({"a", "b"}, 0).recentDatasets.isEmpty());
}

} // namespace
