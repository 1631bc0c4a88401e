// The viewer started by a host framework with "-C": commands written to its
// standard input run in the window, and CLOSE ends the program.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kViewer = QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer");

TEST(CommandChannelProcess, CommandsFromStandardInputRunUntilClose)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.start(kViewer, {QStringLiteral("-C")});
    ASSERT_TRUE(viewer.waitForStarted());
    viewer.write("load site.sli\n\nMINIMIZE\nRESTORE\t now\nMAXIMIZE\nCLOSE\n");
    ASSERT_TRUE(viewer.waitForFinished(-1));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);

    // The reading thread and the window write their lines independently, so
    // only the reader's own order is fixed.
    const QString printed = QString::fromLatin1(viewer.readAllStandardOutput());
    EXPECT_TRUE(printed.startsWith(QStringLiteral("Running connection thread!!\nWaiting Message!!\n"))) << printed.toStdString();
    EXPECT_EQ(printed.count(QStringLiteral("Message Incoming!!\n")), 5) << printed.toStdString();
    EXPECT_GE(printed.count(QStringLiteral("Waiting Message!!\n")), 7) << printed.toStdString();
    EXPECT_EQ(printed.count(QStringLiteral("WARNING!! Unknown Command: ")), 1);
    EXPECT_TRUE(printed.contains(QStringLiteral("WARNING!! Unknown Command: load"))) << printed.toStdString();
}

} // namespace
