// HTTP dataset sources against a real nginx on loopback: whole-resource reads,
// asynchronous and synchronous, and every way a transfer can fail.
#include "base/mhttp_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/base/sources/log_capture.h"
#include "base/http_transfer.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_paths.h"

using testsupport::LogCapture;
using testsupport::NginxServer;

namespace {

// Served as site/index.sli; the asynchronous test compares the delivered bytes to it exactly.
const QByteArray indexDocument("<?xml version=\"1.0\"?>\n<scene><model filename=\"./m.ply\"/></scene>\n");

// What one asynchronous read ended with.
struct Outcome
{
    // Counts rather than flags let a test catch a second or stray signal that arrives after the
    // first one has quit the loop.
    int loadedCount = 0;
    bool loadedNull = false;
    QByteArray bytes;
    int errorCount = 0;
    QString errorTitle;
    QString errorBody;
};

// Starts the read and runs the event loop until the source delivers or fails.
Outcome readAsync(MHttpSource &source)
{
    Outcome outcome;
    QEventLoop loop;
    // Each handler quits the loop, so exec() returns after whichever of loaded or error comes
    // first. The loaded slot frees the delivered array.
    QObject::connect(&source, &MDataSource::loaded, [&](char *mem, int size) {
        ++outcome.loadedCount;
        outcome.loadedNull = mem == nullptr;
        outcome.bytes = QByteArray(mem, size);
        delete[] mem;
        loop.quit();
    });
    QObject::connect(&source, &MDataSource::error, [&](const QString &title, const QString &body) {
        ++outcome.errorCount;
        outcome.errorTitle = title;
        outcome.errorBody = body;
        loop.quit();
    });
    source.startLoad();
    loop.exec();
    // Anything the source might still emit for this reply arrives now.
    QCoreApplication::processEvents();
    return outcome;
}

// The caller's unique_ptr owns the returned array. A null result is reported through wasNull and
// becomes an empty QByteArray.
QByteArray readSync(MHttpSource &source, bool *wasNull)
{
    int size = -1;
    std::unique_ptr<char[]> mem(source.loadSync(size));
    *wasNull = mem == nullptr;
    return QByteArray(mem.get(), size);
}

class HttpSourceTest : public ::testing::Test
{
protected:
    // Writes an index, an empty file and a binary PLY cube copied from the test models, then
    // starts nginx with site as its root, so url("index.sli") maps to site/index.sli.
    void SetUp() override
    {
        writeFile("site/index.sli", indexDocument);
        writeFile("site/empty.sli", QByteArray());
        QFile mesh(testsupport::assimpModelsDir() + "/PLY/cube_binary.ply");
        ASSERT_TRUE(mesh.open(QIODevice::ReadOnly));
        m_meshBytes = mesh.readAll();
        writeFile("site/cube.ply", m_meshBytes);
        ASSERT_TRUE(m_server.start(m_root.filePath("site"))) << m_server.errorString().toStdString();
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        // Creates the site folder before the first write into it.
        QDir().mkpath(QFileInfo(m_root.filePath(name)).path());
        QFile file(m_root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString unreachableUrl() const
    {
        // The port comes from NginxServer::unusedPort, so the connection is expected to be
        // refused, as UnreachablePortFailsBothWays checks.
        return QStringLiteral("http://127.0.0.1:%1/index.sli").arg(NginxServer::unusedPort());
    }

    QTemporaryDir m_root;
    NginxServer m_server;
    QByteArray m_meshBytes;
};

// Besides the bytes, the test checks for the debug line naming the URL, an empty standard error,
// and exactly one GET that the server answered with 200.
TEST_F(HttpSourceTest, FetchesIndexAsynchronouslyWithOneGet)
{
    LogCapture log;
    const QString url = m_server.url("index.sli");
    MHttpSource source(url);
    EXPECT_TRUE(source.exists());
    const Outcome outcome = readAsync(source);
    EXPECT_EQ(outcome.loadedCount, 1);
    EXPECT_EQ(outcome.errorCount, 0);
    EXPECT_EQ(outcome.bytes, indexDocument);
    EXPECT_TRUE(log.debugLines().contains("source_loader::load xml from network: " + url));
    EXPECT_TRUE(log.standardError().isEmpty()) << log.standardError().toStdString();

    const QStringList access = m_server.accessLog();
    ASSERT_EQ(access.size(), 1);
    EXPECT_TRUE(access[0].startsWith("GET /index.sli HTTP/1.1 200 \"-\"")) << access[0].toStdString();
}

TEST_F(HttpSourceTest, FetchesMeshSynchronouslyAlsoFromAThreadWithoutEventLoop)
{
    bool wasNull = true;
    MHttpSource source(m_server.url("cube.ply"));
    // The process-wide counter is read before the first read, so the difference checked at the end
    // covers only this test's two reads.
    const quint64 receivedBefore = HttpTransfer::bytesReceivedTotal();
    int emitted = 0;
    // loadSync also emits loaded once, with the full size. This slot frees nothing, because
    // readSync's unique_ptr owns the array.
    QObject::connect(&source, &MDataSource::loaded, [&](char *, int size) {
        ++emitted;
        EXPECT_EQ(size, m_meshBytes.size());
    });
    EXPECT_EQ(readSync(source, &wasNull), m_meshBytes);
    EXPECT_FALSE(wasNull);
    EXPECT_EQ(emitted, 1);

    // Photo workers read on plain threads: the source is made and used there.
    QByteArray fromThread;
    const QString url = m_server.url("cube.ply");
    // The thread's source is created inside the lambda, so it lives on a thread with no event
    // loop, and loadSync must still finish there.
    std::thread worker([&] {
        MHttpSource threadSource(url);
        bool null = true;
        fromThread = readSync(threadSource, &null);
    });
    worker.join();
    EXPECT_EQ(fromThread, m_meshBytes);
    // The process's traffic counts both reads, and nothing is left in flight.
    EXPECT_EQ(HttpTransfer::bytesReceivedTotal() - receivedBefore, quint64(2 * m_meshBytes.size()));
    EXPECT_EQ(HttpTransfer::transfersInFlight(), 0);
}

// A 404 gives one error titled "Network error" whose body names the URL and the reason, and no
// loaded signal. Standard error gets exactly two lines, starting with the URL. A synchronous read
// of the same URL returns null.
TEST_F(HttpSourceTest, NotFoundReportsUrlAndReasonWithoutLoaded)
{
    LogCapture log;
    const QString url = m_server.url("missing.sli");
    MHttpSource source(url);
    const Outcome outcome = readAsync(source);
    EXPECT_EQ(outcome.loadedCount, 0);
    ASSERT_EQ(outcome.errorCount, 1);
    EXPECT_EQ(outcome.errorTitle, QString("Network error"));
    EXPECT_TRUE(outcome.errorBody.contains(url)) << outcome.errorBody.toStdString();
    EXPECT_TRUE(outcome.errorBody.contains("Not Found")) << outcome.errorBody.toStdString();

    const QString err = log.standardError();
    EXPECT_TRUE(err.startsWith("Error while loading data from " + url + ":\n")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 2) << err.toStdString();

    bool wasNull = false;
    MHttpSource syncSource(url);
    EXPECT_TRUE(readSync(syncSource, &wasNull).isEmpty());
    EXPECT_TRUE(wasNull);
}

// An empty 200 body counts as success: loaded fires once with a non-null array of size zero, a
// single "Reply size 0" line goes to standard error, and loadSync also returns a non-null pointer.
TEST_F(HttpSourceTest, EmptyBodyIsDeliveredWithSizeZero)
{
    LogCapture log;
    const QString url = m_server.url("empty.sli");
    MHttpSource source(url);
    const Outcome outcome = readAsync(source);
    EXPECT_EQ(outcome.errorCount, 0);
    ASSERT_EQ(outcome.loadedCount, 1);
    EXPECT_TRUE(outcome.bytes.isEmpty());
    EXPECT_FALSE(outcome.loadedNull);
    EXPECT_EQ(log.standardError(), "Reply size 0: " + url + "\n");

    bool wasNull = true;
    MHttpSource syncSource(url);
    EXPECT_TRUE(readSync(syncSource, &wasNull).isEmpty());
    EXPECT_FALSE(wasNull);
}

// A refused connection fails the asynchronous read with an error naming the URL and containing
// "refused", and it makes the synchronous read return null.
TEST_F(HttpSourceTest, UnreachablePortFailsBothWays)
{
    LogCapture log;
    const QString url = unreachableUrl();
    MHttpSource source(url);
    EXPECT_TRUE(source.exists()); // a URL is never probed
    const Outcome outcome = readAsync(source);
    EXPECT_EQ(outcome.loadedCount, 0);
    ASSERT_EQ(outcome.errorCount, 1);
    EXPECT_TRUE(outcome.errorBody.contains(url));
    EXPECT_TRUE(outcome.errorBody.contains("refused", Qt::CaseInsensitive)) << outcome.errorBody.toStdString();
    EXPECT_TRUE(log.standardError().startsWith("Error while loading data from " + url));

    bool wasNull = false;
    MHttpSource syncSource(url);
    EXPECT_TRUE(readSync(syncSource, &wasNull).isEmpty());
    EXPECT_TRUE(wasNull);
}

// The peer accepts the connection but never answers. Only the transfer timeout ends the wait; the
// synchronous read then returns null and writes the usual loading error.
TEST(HttpSourceStall, SilentServerEndsSynchronousReadAsFailure)
{
    // A peer that accepts the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    LogCapture log;
    MHttpSource source(QStringLiteral("http://127.0.0.1:%1/index.sli").arg(silent.serverPort()));
    // Without this bound the synchronous read would stay on the silent peer; 300 keeps the test
    // short.
    source.setTransferTimeout(300);
    bool wasNull = false;
    EXPECT_TRUE(readSync(source, &wasNull).isEmpty());
    EXPECT_TRUE(wasNull);
    EXPECT_TRUE(log.standardError().startsWith("Error while loading data from "));
}

} // namespace
