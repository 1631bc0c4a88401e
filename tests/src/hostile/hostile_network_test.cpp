// The viewer program, driven by its host's commands, against servers that
// misbehave: it exits only on CLOSE and honours CLOSE within a few seconds
// whatever a transfer does, names the URL of every failure, loads the next
// good dataset, and keeps its memory and open files flat over many loads.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "tests/src/scene/test_dataset.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/nginx_server.h"
#include "tools/cairn_builder.h"

namespace {

// The path is fixed at build time from VEDUTA_BINARY_DIR, so each run drives the viewer built
// beside the test.
const QString kViewer = QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer");
// Bounds against hangs, not speed: generous for a loaded machine.
const int kCloseMs = 10000;
const int kLoadMs = 60000;

// Owns one running viewer and everything it has printed so far; waitFor counts matches over the
// whole output since start, so a caller waiting for a later occurrence passes the running total.
class Viewer
{
public:
    // Starts the process at once, so callers check started() before sending commands.
    // XDG_CONFIG_HOME points the viewer's configuration at the test's own directory, and
    // LIBGL_ALWAYS_SOFTWARE asks Mesa for software rendering.
    explicit Viewer(const QString &configDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        // Standard error goes into m_output too, so waitFor and the failure messages see both
        // streams.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // "-C" as the first argument turns on the command channel that command() writes to.
        m_process.start(kViewer, {QStringLiteral("-C")});
    }
    ~Viewer()
    {
        // A viewer left running by a failed assertion is killed and reaped here, so no process
        // outlives the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    bool started() { return m_process.waitForStarted(); }
    // Each command is one newline-terminated line; several lines may go in one write, as the burst
    // test does.
    void command(const QString &line) { m_process.write((line + QLatin1Char('\n')).toLocal8Bit()); }
    // Waits until the output holds `text` `times` times; false when the
    // viewer ended first or the bound passed.
    bool waitFor(const QString &text, int times, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // Example: after two loads the output holds "loading model " twice, so times 1 returns at
        // once and times 3 waits for a third.
        while (m_output.count(text) < times) {
            if (m_process.state() == QProcess::NotRunning || clock.elapsed() > ms)
                return false;
            // Output is collected in slices of at most 200 ms, so the bound may be overrun by one
            // slice; waiting for text never printed makes a pause that still collects output.
            m_process.waitForReadyRead(200);
            m_output += QString::fromLocal8Bit(m_process.readAll());
        }
        return true;
    }
    bool running() { return m_process.state() == QProcess::Running; }
    // CLOSE, and whether the viewer then ended well within the bound.
    bool closes()
    {
        command(QStringLiteral("CLOSE"));
        const bool ended = m_process.waitForFinished(kCloseMs);
        // Reads the last output after exit, so failure messages show what the viewer printed
        // before ending.
        m_output += QString::fromLocal8Bit(m_process.readAll());
        // A crash, still running at the bound, or a nonzero exit code all count as failure.
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    const QString &output() const { return m_output; }

    long residentKb() const { return procStatus(QByteArrayLiteral("VmRSS:")); }
    int openFiles() const
    {
        // Counts the entries of the process's descriptor directory; the tests only compare counts
        // taken from the same process.
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_process.processId())).entryList(QDir::NoDotAndDotDot | QDir::System).size());
    }

private:
    long procStatus(const QByteArray &key) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
        }
        return 0;
    }

    QProcess m_process;
    QString m_output;
};

struct NetworkFault
{
    const char *behaviour;
    const char *extension; // of the files that misbehave
    // Whether the failure is reported; a stalled or trickling one only
    // after the transfer is given up (seconds).
    bool reported;
};

// SetUp writes a dataset of three photos and serves its folder from the hostile server; m_data is
// declared before m_server, so the server is destroyed before its folder is removed.
class HostileNetwork : public ::testing::TestWithParam<NetworkFault>
{
protected:
    void SetUp() override
    {
        testdata::PhotoSet photos;
        photos.count = 3;
        testdata::DatasetPlan plan;
        plan.collections = {photos};
        m_good = testdata::writeDataset(m_data.path(), plan);
        ASSERT_TRUE(m_server.start(m_data.path()));
    }

    static QString modelLine(const QString &index)
    {
        // Example: the index /tmp/d/site.sli gives "loading model /tmp/d/plane.ply", the line
        // printed for the dataset's model.
        return QStringLiteral("loading model ") + QFileInfo(index).dir().filePath(QStringLiteral("plane.ply"));
    }

    QTemporaryDir m_data;
    QTemporaryDir m_config;
    QString m_good;
    testsupport::HostileHttpServer m_server;
};

} // namespace

TEST_P(HostileNetwork, FailureIsNamedTheNextLoadWorksAndCloseIsHonoured)
{
    const NetworkFault fault = GetParam();
    const QString behaviour = QString::fromLatin1(fault.behaviour);
    const QString url = m_server.url(behaviour, QString::fromLatin1(fault.extension), QStringLiteral("site.sli"));
    // With an empty file name only the prefix remains, so the error check matches whichever file
    // under the faulty URL failed.
    const QString prefix = m_server.url(behaviour, QString::fromLatin1(fault.extension), QString());
    Viewer viewer(m_config.path());
    ASSERT_TRUE(viewer.started());
    viewer.command(QStringLiteral("LOAD ") + url);
    // Unreported faults are only given time to reach the model line; whether they do is not
    // checked.
    if (fault.reported)
        EXPECT_TRUE(viewer.waitFor(QStringLiteral("Error while loading data from ") + prefix, 1, kLoadMs)) << viewer.output().toStdString();
    else
        viewer.waitFor(QStringLiteral("loading model "), 1, kLoadMs);
    viewer.command(QStringLiteral("LOAD ") + m_good);
    // The good dataset must still load after the fault, showing the failure left the viewer
    // usable.
    EXPECT_TRUE(viewer.waitFor(modelLine(m_good), 1, kLoadMs)) << viewer.output().toStdString();
    // Once more, and CLOSE while the fault is in progress.
    viewer.command(QStringLiteral("LOAD ") + url);
    // A 1.5 s pause that keeps collecting output, so the fault is under way when CLOSE arrives.
    viewer.waitFor(QStringLiteral("never printed"), 1, 1500);
    ASSERT_TRUE(viewer.running()) << viewer.output().toStdString();
    EXPECT_TRUE(viewer.closes()) << viewer.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileNetwork,
    ::testing::Values(NetworkFault{"stall", "sli", true}, NetworkFault{"trickle", "sli", true},
                      NetworkFault{"cut", "sli", true}, NetworkFault{"huge", "sli", true},
                      NetworkFault{"loop", "sli", true}, NetworkFault{"gzip", "sli", true},
                      NetworkFault{"cut", "ply", true}, NetworkFault{"404", "jpg", true},
                      NetworkFault{"stall", "jpg", false}, NetworkFault{"trickle", "jpg", false},
                      NetworkFault{"redirect", "any", false}),
    [](const ::testing::TestParamInfo<NetworkFault> &info) {
        // Gives names such as stall_sli and 404_jpg, keeping to the letters, digits and
        // underscores gtest allows.
        return std::string(info.param.behaviour) + "_" + info.param.extension;
    });

TEST_F(HostileNetwork, FailingPhotosAreNotHammered)
{
    Viewer viewer(m_config.path());
    ASSERT_TRUE(viewer.started());
    viewer.command(QStringLiteral("LOAD ") + m_server.url(QStringLiteral("500"), QStringLiteral("jpg"), QStringLiteral("site.sli")));
    viewer.waitFor(QStringLiteral("never printed"), 1, 4000);
    // Six photos (thumbnail and full image of three) in four seconds: a
    // first try and a few retries each, not dozens a second.
    EXPECT_LT(m_server.requestsFor(QStringLiteral(".jpg")), 6 * 5);
    EXPECT_TRUE(viewer.closes());
}

TEST_F(HostileNetwork, BurstOfLoadsRunsOnlyTheLastAndCloseIsHonoured)
{
    Viewer viewer(m_config.path());
    ASSERT_TRUE(viewer.started());
    QString burst;
    for (int i = 0; i < 2000; ++i)
        burst += QStringLiteral("LOAD ") + m_good + QLatin1Char('\n');
    viewer.command(burst.trimmed());
    EXPECT_TRUE(viewer.waitFor(modelLine(m_good), 1, kLoadMs));
    viewer.waitFor(QStringLiteral("never printed"), 1, 1000);
    // Fewer than ten model lines for 2000 requests shows the queued loads were collapsed.
    EXPECT_LT(viewer.output().count(modelLine(m_good)), 10);
    // CLOSE follows another 2000 LOADs in the same write; closes() then sends its own CLOSE and
    // waits.
    viewer.command(burst + QStringLiteral("CLOSE"));
    EXPECT_TRUE(viewer.closes());
}

TEST_F(HostileNetwork, RepeatedLoadsKeepMemoryAndOpenFilesFlat)
{
    testsupport::NginxServer nginx;
    ASSERT_TRUE(nginx.start(m_data.path()));
    // The same site with its model as a .crn, in a folder of its own.
    testdata::DatasetPlan plan;
    plan.collections = {testdata::PhotoSet()};
    plan.model = QStringLiteral("./plane.crn");
    testdata::writeDataset(m_data.filePath(QStringLiteral("crn")), plan);
    cn::BuildOptions options;
    options.quiet = true;
    // Converts the first dataset's plane.ply into crn/plane.crn, the file the second index refers
    // to.
    ASSERT_TRUE(cn::CairnBuilder(options).build(m_data.filePath(QStringLiteral("plane.ply")),
                                                m_data.filePath(QStringLiteral("crn/plane.crn"))));
    const QStringList sources = {m_good, m_data.filePath(QStringLiteral("crn/site.sli")), nginx.url(QStringLiteral("/site.sli")),
                                 nginx.url(QStringLiteral("/crn/site.sli"))};
    Viewer viewer(m_config.path());
    ASSERT_TRUE(viewer.started());
    int loads = 0;
    const auto loadRound = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            for (const QString &source : sources) {
                viewer.command(QStringLiteral("LOAD ") + source);
                // ++loads passes the running total; an ASSERT failure here only returns from the
                // lambda.
                ASSERT_TRUE(viewer.waitFor(QStringLiteral("loading model "), ++loads, kLoadMs));
                viewer.waitFor(QStringLiteral("never printed"), 1, 100);
            }
        }
    };
    // The baseline is taken after 20 loads, so growth during the first loads is not set against
    // the later 100.
    loadRound(5);
    const long resident = viewer.residentKb();
    const int files = viewer.openFiles();
    loadRound(25);
    printf("resident %ld kB -> %ld kB, open files %d -> %d\n", resident, viewer.residentKb(), files, viewer.openFiles());
    EXPECT_LE(viewer.openFiles(), files + 2);
    EXPECT_FALSE(viewer.output().contains(QStringLiteral("could not be loaded"))) << viewer.output().toStdString();
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer's quarantine keeps freed memory resident.
    EXPECT_LT(viewer.residentKb(), resident + 24 * 1024);
#endif
    // Only the last 4000 characters are shown, as the output of 120 loads is long.
    EXPECT_TRUE(viewer.closes()) << viewer.output().right(4000).toStdString();
}
