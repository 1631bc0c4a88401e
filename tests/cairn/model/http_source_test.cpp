// The HTTP range source against a real nginx on loopback: the Range value on
// the wire, synchronous reads on a worker thread, asynchronous delivery, and
// the replies that must not be handed out as the requested range.
#include "cairn/http_source.h"
#include "tests/cairn/model/rangeless_nginx.h"
#include "tests/support/nginx_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Records the deliveries of a source's `loaded` and waits for them.
struct Deliveries
{
    // The loop is the connection's context, so the slot runs in the loop's thread; each delivery
    // is recorded and ends the wait.
    explicit Deliveries(cn::DataSource &source)
    {
        QObject::connect(&source, &cn::DataSource::loaded, &loop, [this](char *mem, int size) {
            blocks.push_back({mem, size});
            loop.quit();
        });
    }

    // Runs the loop only while nothing has arrived; the single-shot timer caps the wait at `ms`.
    // Returns whether any block was recorded.
    bool wait(int ms)
    {
        if (blocks.empty()) {
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !blocks.empty();
    }

    int count() const { return int(blocks.size()); }

    // Delivered blocks stay here until the test hands them back with release.
    std::vector<std::pair<char *, int>> blocks;
    QEventLoop loop;
};

// Each test serves a 5000-byte file from a fresh directory through its own nginx.
class HttpSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (int i = 0; i < 5000; ++i)
            content.append(char((i * 13) ^ (i >> 8)));
        QFile file(root.filePath("model.crn"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ASSERT_TRUE(server.start(root.path())) << server.errorString().toStdString();
    }

    // A synchronous read on a thread of its own, as the RAM cache does it.
    QByteArray readOnWorker(cn::HttpSource &source, quint64 offset, int size, bool *gotNull)
    {
        QByteArray result;
        QThread *worker = QThread::create([&] {
            // A synchronous load made away from the main thread.
            char *mem = source.load(offset, size, false);
            *gotNull = mem == nullptr;
            if (mem) {
                result = QByteArray(mem, size);
                source.release(mem, offset, size, false);
            }
        });
        worker->start();
        worker->wait();
        delete worker;
        return result;
    }

    QTemporaryDir root;
    QByteArray content;
    testsupport::NginxServer server;
};

} // namespace

TEST_F(HttpSourceTest, HeaderReadSendsRangeZeroTo95)
{
    cn::HttpSource source(server.url("model.crn"));
    ASSERT_TRUE(source.open(true));
    // 96 bytes from 0 go on the wire as the inclusive range 0-95, and nginx answers 206 Partial
    // Content.
    char *mem = source.load(0, 96, false);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(QByteArray(mem, 96), content.left(96));
    source.release(mem, 0, 96, false);

    const QStringList log = server.accessLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("\"bytes=0-95\"")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(" 206 ")) << log[0].toStdString();
}

// Exact ranges until an answer tells the file's size; then the aligned
// block around a read, which serves the reads after it.
TEST_F(HttpSourceTest, SynchronousReadsOnAWorkerThreadWidenToBlocksOnceTheSizeIsKnown)
{
    cn::HttpSource source(server.url("model.crn"));
    ASSERT_TRUE(source.open(true));
    bool gotNull = true;
    // The size is not known yet, so this goes out as exactly 4000-4999; the reply tells the size,
    // 5000.
    EXPECT_EQ(readOnWorker(source, 4000, 1000, &gotNull), content.mid(4000, 1000)) << "up to the last byte";
    // Now widened to the aligned block around byte 1, which the 5000-byte file cuts off at 0-4999.
    EXPECT_EQ(readOnWorker(source, 1, 1, &gotNull), content.mid(1, 1));
    // Already inside the kept block, so no request is sent.
    EXPECT_EQ(readOnWorker(source, 2000, 10, &gotNull), content.mid(2000, 10));
    const QStringList log = server.accessLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains("\"bytes=4000-4999\"")) << log[0].toStdString();
    EXPECT_TRUE(log[1].contains("\"bytes=0-4999\"")) << log[1].toStdString();
}

// Blocks asked for are those of the range not kept yet; reads across kept
// blocks are put together from them.
TEST(RangeBlocks, AsksOnlyForMissingBlocksAndJoinsKeptOnes)
{
    using B = cn::RangeBlocks;
    // The test file is three whole blocks plus 500 bytes.
    const quint64 a = B::Alignment;
    QByteArray file(int(3 * a + 500), 0);
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 7 + (i >> 9));
    B blocks;
    const auto fetch = [&](quint64 offset, int size) {
        // Gets the span of blocks not kept yet that covers the range, then keeps what the file has
        // there.
        const B::Span span = blocks.missing(offset, size, file.size());
        blocks.keep(span, file.mid(int(span.offset), span.size));
        return std::make_pair(span.offset, span.size);
    };
    // a+10 to a+110 lies inside block 1, so block 1 is fetched whole.
    EXPECT_EQ(fetch(a + 10, 100), std::make_pair(a, int(a)));
    // 2a-10 to 2a+90 spans blocks 1 and 2; block 1 is kept, so only block 2 is asked for.
    EXPECT_EQ(fetch(2 * a - 10, 100), std::make_pair(2 * a, int(a))) << "block 1 is kept";
    // Block 3 ends with the file: 3a + 500 - 3a = 500 bytes.
    EXPECT_EQ(fetch(3 * a - 10, 100), std::make_pair(3 * a, 500)) << "the last block ends with the file";
    // Joins the tail of block 1 and the head of block 2 into a new[] buffer that the caller frees
    // with delete[].
    char *joined = blocks.take(2 * a - 10, int(a) + 20);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(QByteArray(joined, int(a) + 20), file.mid(int(2 * a - 10), int(a) + 20));
    delete[] joined;
    EXPECT_EQ(blocks.take(10, 10), nullptr) << "block 0 was never read";

    const auto exact = [&](quint64 offset, int size, qint64 fileSize) {
        const B::Span span = blocks.missing(offset, size, fileSize);
        return !span.blocks && span.offset == offset && span.size == size;
    };
    // Size -1 means the file's size is unknown.
    EXPECT_TRUE(exact(10, 100, -1)) << "size not known";
    // 3a+450 + 100 ends 50 bytes past the file's end at 3a+500.
    EXPECT_TRUE(exact(3 * a + 450, 100, file.size())) << "past the end: the server answers";
    // A range larger than LargestWidened is asked for exactly.
    EXPECT_TRUE(exact(0, B::LargestWidened + 1, 100 * a));
}

TEST_F(HttpSourceTest, AsynchronousReadArrivesThroughLoaded)
{
    cn::HttpSource source(server.url("model.crn"));
    Deliveries spy(source);
    // An asynchronous load returns null; its block comes only through loaded.
    EXPECT_EQ(source.load(300, 200, true), nullptr);
    EXPECT_EQ(spy.count(), 0) << "nothing before the event loop runs";
    ASSERT_TRUE(spy.wait(10000));
    char *mem = spy.blocks[0].first;
    ASSERT_EQ(spy.blocks[0].second, 200);
    EXPECT_EQ(QByteArray(mem, 200), content.mid(300, 200));
    source.release(mem, 300, 200, false);
}

TEST_F(HttpSourceTest, EmptyReadAsksTheServerNothing)
{
    cn::HttpSource source(server.url("model.crn"));
    // An empty read at the end of the 5000-byte file gives a non-null block without a request.
    char *mem = source.load(5000, 0, false);
    EXPECT_NE(mem, nullptr);
    source.release(mem, 5000, 0, false);
    Deliveries spy(source);
    source.load(5000, 0, true);
    EXPECT_EQ(spy.count(), 0) << "delivered from the event loop, like any asynchronous read";
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.blocks[0].second, 0);
    source.release(spy.blocks[0].first, 5000, 0, false);
    EXPECT_TRUE(server.accessLog().isEmpty());
}

TEST_F(HttpSourceTest, FailedSynchronousReadReturnsNullAndReportsOnStderr)
{
    cn::HttpSource missing(server.url("missing.crn"));
    bool gotNull = false;
    testing::internal::CaptureStderr();
    readOnWorker(missing, 0, 96, &gotNull);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gotNull);
    // A 404 prints this message with the URL and a colon on stderr.
    EXPECT_NE(err.find("Error while loading data from " + server.url("missing.crn").toStdString() + ":\n"),
              std::string::npos)
        << err;

    // An unused port, so the connection is refused.
    cn::HttpSource unreachable(QStringLiteral("http://127.0.0.1:%1/model.crn").arg(testsupport::NginxServer::unusedPort()));
    gotNull = false;
    readOnWorker(unreachable, 0, 96, &gotNull);
    EXPECT_TRUE(gotNull);
    readOnWorker(unreachable, 0, 96, &gotNull);
    EXPECT_TRUE(gotNull) << "the source stays usable after a failure";
}

TEST_F(HttpSourceTest, FailedAsynchronousReadReportsInsteadOfDelivering)
{
    cn::HttpSource source(server.url("missing.crn"));
    Deliveries spy(source);
    QSignalSpy failures(&source, &cn::DataSource::loadFailed);
    testing::internal::CaptureStderr();
    // Capturing stderr also keeps the error text out of the test output; the capture is ended even
    // though its text goes unchecked.
    source.load(0, 96, true);
    EXPECT_TRUE(failures.wait(10000));
    testing::internal::GetCapturedStderr();
    // A failed read emits only loadFailed, never loaded.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(HttpSourceTest, RangePastTheEndIsNotHandedOutShort)
{
    cn::HttpSource source(server.url("model.crn"));
    bool gotNull = false;
    testing::internal::CaptureStderr();
    readOnWorker(source, 0, 10, &gotNull); // the file's size is known from here on
    // nginx clips the range to the file and answers 206 with 100 bytes.
    readOnWorker(source, 4900, 200, &gotNull);
    EXPECT_TRUE(gotNull);
    readOnWorker(source, 6000, 10, &gotNull); // 416: nothing of it exists
    EXPECT_TRUE(gotNull);
    testing::internal::GetCapturedStderr();
}

TEST_F(HttpSourceTest, ServerIgnoringRangeGivesTheRequestedSlice)
{
    // This server answers 200 with the whole file, so the source cuts out bytes 1000-1095 itself.
    testsupport::RangelessNginx rangeless;
    ASSERT_TRUE(rangeless.start(root.path())) << rangeless.errorString().toStdString();
    cn::HttpSource source(rangeless.url("model.crn"));
    bool gotNull = true;
    EXPECT_EQ(readOnWorker(source, 1000, 96, &gotNull), content.mid(1000, 96));
    EXPECT_FALSE(gotNull);

    Deliveries spy(source);
    // The last 10 bytes of the 5000-byte file, delivered asynchronously from a full-file reply.
    source.load(4990, 10, true);
    ASSERT_TRUE(spy.wait(10000));
    ASSERT_EQ(spy.blocks[0].second, 10);
    char *mem = spy.blocks[0].first;
    EXPECT_EQ(QByteArray(mem, 10), content.mid(4990, 10));
    source.release(mem, 4990, 10, false);

    testing::internal::CaptureStderr();
    readOnWorker(source, 4990, 20, &gotNull); // the whole file is shorter than the range's end
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gotNull);
}

TEST(HttpSource, WriteBackIsAnInternalError)
{
    // Releasing with write-back on an HTTP source aborts on the assertion `!write_back`.
    EXPECT_DEATH(
        {
            cn::HttpSource source(QStringLiteral("http://127.0.0.1:1/x.crn"));
            source.release(new char[4], 0, 4, true);
        },
        "!write_back");
}

TEST(HttpSource, MetaObjectNamesItsClass)
{
    cn::HttpSource source(QStringLiteral("http://127.0.0.1:1/x.crn"));
    // The name includes the namespace, and it is HttpSource's own, not that of its DataSource
    // base.
    EXPECT_STREQ(source.metaObject()->className(), "cn::HttpSource");
}
