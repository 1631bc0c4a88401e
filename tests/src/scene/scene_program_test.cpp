// The viewer program driven as its host framework drives it: commands on
// standard input with "-C" load a dataset and move through it, and the
// settings are saved at CLOSE; without "-C" the input is left alone.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "tests/src/scene/test_dataset.h"

namespace {

const QString kViewer = QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer");

class ViewerProgram : public ::testing::Test
{
protected:
    void start(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        viewer_.setProcessEnvironment(environment);
        viewer_.start(kViewer, arguments);
        ASSERT_TRUE(viewer_.waitForStarted());
    }

    // Whether the viewer still runs after waiting ms milliseconds.
    bool stillRunsAfter(int ms) { return !viewer_.waitForFinished(ms); }

    // Standard output so far, once it holds `text` `count` times (or after a minute).
    QByteArray outputOnceItHolds(const QByteArray &text, int count)
    {
        for (int waited = 0; waited < 60000 && output_.count(text) < count && viewer_.state() == QProcess::Running;
             waited += 100) {
            viewer_.waitForReadyRead(100);
            output_ += viewer_.readAllStandardOutput();
        }
        return output_;
    }

    void TearDown() override
    {
        if (viewer_.state() != QProcess::NotRunning) {
            viewer_.kill();
            viewer_.waitForFinished(-1);
        }
    }

    QTemporaryDir config_;
    QTemporaryDir data_;
    QProcess viewer_;
    QByteArray output_;
};

TEST_F(ViewerProgram, HostCommandsLoadADatasetAndMoveThroughIt)
{
    testdata::PhotoSet photos;
    photos.count = 5;
    testdata::DatasetPlan plan;
    plan.collections = {photos};
    const QString index = testdata::writeDataset(data_.path(), plan);
    start({QStringLiteral("-C")});

    const QString lon = QString::number(testdata::photoLongitude(0, 3), 'f', 4);
    const QString lat = QString::number(testdata::photoLatitude(0, 3), 'f', 4);
    const QString commands = QStringLiteral("LOAD %1\nGO_TO_GEO_POSITION %2 %3\nRELOAD_IMAGES 3\nload x\n\nMAXIMIZE\n")
                                 .arg(index, lon, lat);
    viewer_.write(commands.toLocal8Bit());
    // CLOSE drops whatever is still queued: it follows once the six have run.
    outputOnceItHolds("WARNING!! Unknown Command: load", 1);
    ASSERT_TRUE(stillRunsAfter(1500));
    viewer_.write("CLOSE\n");
    ASSERT_TRUE(viewer_.waitForFinished(60000));
    EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer_.exitCode(), 0);

    output_ += viewer_.readAllStandardOutput();
    const QStringList out = QString::fromLocal8Bit(output_).split(QLatin1Char('\n'));
    const QString err = QString::fromLocal8Bit(viewer_.readAllStandardError());
    EXPECT_EQ(out.value(0), QStringLiteral("Running connection thread!!"));
    EXPECT_EQ(out.value(1), QStringLiteral("Waiting Message!!"));
    // Six commands arrived; the empty line is not one.
    EXPECT_EQ(out.count(QStringLiteral("Message Incoming!!")), 6);
    const QStringList windowLines = {
        QStringLiteral("Corvus framework command - go to long lat: %1 %2").arg(lon, lat),
        QStringLiteral("Reloading images!"),
        QStringLiteral("WARNING!! Unknown Command: load"),
    };
    int previous = -1;
    for (const QString &line : windowLines) {
        const int at = out.indexOf(line);
        EXPECT_GT(at, previous) << line.toStdString();
        previous = at;
    }
    // The dataset was loaded twice (LOAD, then the reload) with its model.
    EXPECT_EQ(err.count(QStringLiteral("loading model ")), 1) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("minimap: loading default")), 2) << err.toStdString();

    QSettings store(config_.path() + QStringLiteral("/mirador/VEDUTA.conf"), QSettings::IniFormat);
    EXPECT_EQ(store.value(QStringLiteral("options/ramusage")).toInt(), 1024);
    EXPECT_TRUE(store.contains(QStringLiteral("options/barheight")));
}

TEST_F(ViewerProgram, EndOfInputLeavesTheViewerRunning)
{
    start({QStringLiteral("-C")});
    viewer_.write("MINIMIZE\n");
    viewer_.closeWriteChannel();
    // A loaded machine may take longer than the wait below to start the viewer.
    EXPECT_TRUE(outputOnceItHolds("Message Incoming!!", 1).contains("Message Incoming!!"));
    EXPECT_TRUE(stillRunsAfter(1500));
}

TEST_F(ViewerProgram, WithoutTheSwitchNothingIsReadOrPrinted)
{
    start({});
    viewer_.write("CLOSE\nMINIMIZE\n");
    viewer_.closeWriteChannel();
    EXPECT_TRUE(stillRunsAfter(1500));
    EXPECT_TRUE(viewer_.readAllStandardOutput().isEmpty());
}

} // namespace
