// The local file source: exact ranges, re-entrant asynchronous delivery,
// write-back, and reads a damaged table may ask for.
#include "cairn/file_source.h"
#include "tests/cairn/model/log_capture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets a fresh temporary directory holding a 1000-byte file whose bytes are also kept in
// `content`, so any range read can be checked against `content.mid`.
class FileSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("model.crn");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Byte i is i*7 truncated to char; the pattern repeats every 256 bytes.
        for (int i = 0; i < 1000; ++i)
            content.append(char(i * 7));
        file.write(content);
    }

    // Reads the file back as stored, or an empty array when it cannot be opened, to check what
    // write-back left on disk.
    QByteArray onDisk() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
    QByteArray content;
};

} // namespace

TEST_F(FileSourceTest, OpenFailureWritesTheErrorToTheDebugLog)
{
    cn::FileSource source(dir.filePath("missing.crn"));
    testsupport::LogCapture log;
    // Opening a missing file fails and leaves exactly one non-empty line in the debug log.
    EXPECT_FALSE(source.open(true));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_FALSE(log.lines()[0].isEmpty());
}

TEST_F(FileSourceTest, SynchronousReadReturnsTheRange)
{
    cn::FileSource source(path);
    ASSERT_TRUE(source.open(true));
    char *mem = source.load(100, 96, false);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(QByteArray(mem, 96), content.mid(100, 96));
    source.release(mem, 100, 96, false);

    // Offset 1000 is the end of the 1000-byte file; an empty range there still gives a non-null
    // block, which is released like any other.
    mem = source.load(1000, 0, false);
    EXPECT_NE(mem, nullptr) << "0 bytes at the end of the file";
    source.release(mem, 1000, 0, false);
}

TEST_F(FileSourceTest, AsynchronousReadIsDeliveredBeforeLoadReturns)
{
    cn::FileSource source(path);
    ASSERT_TRUE(source.open(true));
    QByteArray delivered;
    int deliveries = 0;
    // The handler releases the block itself, since the delivered block is the test's to give back.
    QObject::connect(&source, &cn::DataSource::loaded, [&](char *mem, int size) {
        delivered = QByteArray(mem, size);
        ++deliveries;
        source.release(mem, 4, size, false);
    });
    // An asynchronous load returns null; a delivery count of 1 right after the call shows the
    // signal fired inside load.
    EXPECT_EQ(source.load(4, 10, true), nullptr);
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(delivered, content.mid(4, 10));
}

TEST_F(FileSourceTest, ReadsOutsideTheFileFailWithoutDelivery)
{
    cn::FileSource source(path);
    ASSERT_TRUE(source.open(true));
    QSignalSpy spy(&source, &cn::DataSource::loaded);
    QSignalSpy failures(&source, &cn::DataSource::loadFailed);
    testsupport::LogCapture log;
    // 990 + 11 = 1001 runs one byte past the end, and offset 1001 starts past it.
    EXPECT_EQ(source.load(990, 11, false), nullptr);
    EXPECT_EQ(source.load(1001, 0, false), nullptr);
    // ~0 - 4 plus 10 wraps to 5, so the range check must not rely on adding offset and size.
    EXPECT_EQ(source.load(~0ull - 4, 10, false), nullptr) << "offset + size wraps around";
    EXPECT_EQ(source.load(0, -1, false), nullptr);
    // The same range as the first read, but asynchronous: only this one also emits loadFailed.
    EXPECT_EQ(source.load(990, 11, true), nullptr);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(failures.count(), 1) << "the asynchronous one reports its failure";
    // Each of the five failed loads writes one log line, asynchronous or not.
    EXPECT_EQ(log.lines().size(), 5);
}

TEST_F(FileSourceTest, ReleaseWithWriteBackWritesTheBlockAtItsOffset)
{
    cn::FileSource source(path);
    // open(false) opens the file for writing, which write-back needs.
    ASSERT_TRUE(source.open(false));
    char *mem = source.load(500, 4, false);
    ASSERT_NE(mem, nullptr);
    std::memcpy(mem, "CRN!", 4);
    // With write-back on, release stores the four changed bytes at offset 500 of the file.
    source.release(mem, 500, 4, true);
    source.close();
    QByteArray expected = content;
    expected.replace(500, 4, "CRN!");
    EXPECT_EQ(onDisk(), expected);

    cn::FileSource again(path);
    ASSERT_TRUE(again.open(true));
    mem = again.load(500, 4, false);
    again.release(mem, 500, 4, false); // without write-back nothing changes
    EXPECT_EQ(onDisk(), expected);
}

TEST_F(FileSourceTest, WriteBackToAReadOnlyFileIsAnInternalError)
{
    // The body runs in a child process; the pattern matches the assertion text
    // `file.isWritable()`, with its parentheses escaped for the regex.
    EXPECT_DEATH(
        {
            cn::FileSource source(path);
            source.open(true);
            char *mem = source.load(0, 4, false);
            source.release(mem, 0, 4, true);
        },
        "file.isWritable\\(\\)");
}
