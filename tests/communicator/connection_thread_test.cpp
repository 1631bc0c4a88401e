/*
 * Tests the connection_thread command reader. runLoop drives readLoop synchronously over an
 * in-memory input stream, captures what it prints in a second memory stream, and records each
 * received signal with a QSignalSpy. Further tests check the process-wide instance and run the
 * real thread inside the probe program over a pipe.
 */
#include "communicator/connection_thread.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the read loop over the given input bytes; returns what it printed and
// the lines it emitted.
struct LoopResult
{
    std::string printed;
    QStringList received;
};

LoopResult runLoop(const std::string &input)
{
    LoopResult result;
    // If fmemopen returns null, the loop reads the process's standard input instead.
    std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    char *outBuffer = nullptr;
    size_t outSize = 0;
    // The buffer grows as the loop writes, and outBuffer and outSize are valid only after
    // fclose(out) flushes it, which is why fclose comes before assign and free comes after.
    std::FILE *out = open_memstream(&outBuffer, &outSize);
    // A local object rather than the instance; readLoop runs on the calling thread, so no thread
    // is started and the spy sees each emission directly.
    connection_thread reader;
    QSignalSpy spy(&reader, &connection_thread::received);
    reader.readLoop(in ? in : stdin, out);
    std::fclose(out);
    if (in)
        std::fclose(in);
    result.printed.assign(outBuffer, outSize);
    std::free(outBuffer);
    for (const QList<QVariant> &call : spy)
        result.received << call.at(0).toString();
    return result;
}

TEST(ConnectionThreadLoop, EmptyLinesAreSkippedAndEveryReadIsAnnounced)
{
    // A wait line precedes every read, including the final one that hits end of input; the empty
    // line gets a wait but no incoming line and no signal.
    const LoopResult result = runLoop("LOAD\n\nMAXIMIZE\n");
    EXPECT_EQ(result.printed,
              "Running connection thread!!\n"
              "Waiting Message!!\n" "Message Incoming!!\n"
              "Waiting Message!!\n"
              "Waiting Message!!\n" "Message Incoming!!\n"
              "Waiting Message!!\n");
    EXPECT_EQ(result.received, (QStringList{"LOAD", "MAXIMIZE"}));
}

TEST(ConnectionThreadLoop, LinesKeepTheirWordsAndAreReadAsLatin1)
{
    // The double space must survive, and byte 0xE9 read as Latin-1 must equal é written in UTF-8.
    const LoopResult result = runLoop("GO_TO_GEO_POSITION 11.25  43.7\nLOAD caf\xe9.sli\n");
    ASSERT_EQ(result.received.size(), 2);
    EXPECT_EQ(result.received.at(0), QStringLiteral("GO_TO_GEO_POSITION 11.25  43.7"));
    EXPECT_EQ(result.received.at(1), QString::fromUtf8("LOAD caf\xc3\xa9.sli"));
}

TEST(ConnectionThreadLoop, EndOfInputEndsTheLoopAndKeepsAnUnterminatedLastLine)
{
    const LoopResult empty = runLoop("");
    EXPECT_EQ(empty.printed, "Running connection thread!!\nWaiting Message!!\n");
    EXPECT_TRUE(empty.received.isEmpty());

    // A last line without a newline is still emitted.
    const LoopResult unterminated = runLoop("CLOSE");
    EXPECT_EQ(unterminated.received, QStringList{"CLOSE"});
}

TEST(ConnectionThreadInstance, OneObjectForTheWholeProcess)
{
    connection_thread &first = connection_thread::instance();
    EXPECT_EQ(&first, &connection_thread::instance());
    EXPECT_EQ(first.parent(), nullptr);
    EXPECT_FALSE(first.isRunning());
}

// The probe runs the real thread on its standard input; closing the pipe must
// end the thread, which ends the probe.
TEST(ConnectionThreadProcess, ReadsStandardInputUntilItIsClosed)
{
    QProcess probe;
    probe.start(QStringLiteral(PROBE_PATH), QStringList());
    ASSERT_TRUE(probe.waitForStarted());
    probe.write("RESTORE\n\nload x\n");
    // Closing the pipe gives the probe end of input. The probe quits only when the reader thread
    // finishes, and waitForFinished(-1) has no timeout, so a reader that ignores end of input
    // hangs the test.
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(-1));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()),
              QStringLiteral("Running connection thread!!\n"
                             "Waiting Message!!\nMessage Incoming!!\n"
                             "Waiting Message!!\n"
                             "Waiting Message!!\nMessage Incoming!!\n"
                             "Waiting Message!!\n"));
    EXPECT_EQ(QString::fromLatin1(probe.readAllStandardError()),
              QStringLiteral("received: RESTORE\nreceived: load x\n"));
}

} // namespace
