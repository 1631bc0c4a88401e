/*
 * Runs a loopback HTTP server on its own thread whose answers depend on the first two segments of
 * the request path. start creates a QThread, moves a Worker onto it and blocks on a semaphore
 * until the worker's listen, run on that thread, has stored the port; stop quits and joins the
 * thread, and the thread's finished signal deletes the worker there. The worker collects each
 * request's header block per socket and records the path under a mutex, so requestsFor can count
 * paths from the test's thread. It then either serves the file from the root folder, whole or as
 * one byte range, or hands it to misbehave.
 */
#include "tests/support/hostile_http_server.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace testsupport {

namespace {

// Delay between the single bytes of a trickled body; with the 60-second cap on a connection, a
// body longer than 60000 / 2000 = 30 bytes never arrives whole.
const int kTrickleIntervalMs = 2000;
// Each accepted socket is aborted this long after it connects, whatever state its response is in.
const int kLongestConnectionMs = 60000;

// Returns a gzip stream of 512 chunks of 1 MiB of zero bytes each, so its body inflates to 512
// MiB.
QByteArray gzipBomb()
{
    // The function-local static is built once, on the first call, and later calls reuse the
    // compressed bytes instead of compressing again.
    static const QByteArray bomb = [] {
        z_stream stream{};
        // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of a zlib
        // wrapper; the memory level is 9.
        deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        const QByteArray zeros(1 << 20, '\0');
        QByteArray out;
        char chunk[65536];
        // Feeds the same megabyte 512 times; only the last pass uses Z_FINISH, which ends the
        // stream and writes the gzip trailer.
        for (int i = 0; i < 512; ++i) {
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            stream.avail_in = uInt(zeros.size());
            const int flush = i == 511 ? Z_FINISH : Z_NO_FLUSH;
            // Drains deflate's output in 64 KiB pieces: a chunk filled to the end (avail_out of 0)
            // means more output may be pending, so the loop runs again until deflate leaves room.
            do {
                stream.next_out = reinterpret_cast<Bytef *>(chunk);
                stream.avail_out = sizeof chunk;
                deflate(&stream, flush);
                // The bytes produced are the chunk size minus the space deflate left unused.
                out.append(chunk, int(sizeof chunk - stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
        return out;
    }();
    return bomb;
}

// Builds a status line, one line per header field and the blank line that ends the header; e.g.
// head(404, "Not Found", {"Content-Length: 0"}) gives "HTTP/1.1 404 Not Found\r\nContent-Length:
// 0\r\n\r\n".
QByteArray head(int status, const QByteArray &reason, const QList<QByteArray> &fields)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray &field : fields)
        text += field + "\r\n";
    return text + "\r\n";
}

} // namespace

// Lives on the server's thread, so every slot below runs there; only m_paths, which the test's
// thread reads through requestsFor, is guarded by the lock.
class HostileHttpServer::Worker : public QObject
{
public:
    // The server is a child so that it moves to the worker thread with us.
    explicit Worker(const QString &root) : m_root(root), m_server(this) {}

    // Runs on the worker thread; port 0 lets the system choose a free loopback port, which is
    // returned, or 0 when listening fails, which start reports as false.
    int listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Worker::accept);
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
    }

    // Counts by substring over every request so far, repeated ones included: "a.jpg" matches both
    // "/loop/jpg/a.jpg" and a later "/ok/jpg/a.jpg".
    int requestsFor(const QString &part) const
    {
        QMutexLocker locker(&m_lock);
        return int(std::count_if(m_paths.begin(), m_paths.end(), [&](const QString &p) { return p.contains(part); }));
    }

private:
    // Takes every pending connection; readyRead feeds readRequest, disconnection schedules the
    // socket's deletion, and a single-shot timer owned by the socket aborts it after
    // kLongestConnectionMs unless the socket has been deleted first.
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(kLongestConnectionMs, socket, [socket] { socket->abort(); });
        }
    }

    // Accumulates bytes per socket until a blank line ends the header block; request bodies are
    // never read. Only one request is taken per call, and bytes after the first header block wait
    // in the buffer for the next readyRead.
    void readRequest(QTcpSocket *socket)
    {
        // operator[] creates an empty buffer the first time a socket is seen.
        QByteArray &pending = m_requests[socket];
        pending += socket->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray request = pending.left(end);
        // Drops the header block and its four-byte terminator from the buffer.
        pending.remove(0, end + 4);
        const QList<QByteArray> lines = request.split('\n');
        // The target is the second space-separated word of the first line: "GET /trickle/jpg/a.jpg
        // HTTP/1.1" gives "/trickle/jpg/a.jpg"; a first line with fewer words gives an empty path.
        const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
        QByteArray range;
        for (const QByteArray &line : lines) {
            // Header names are matched without regard to case; trimming also removes the carriage
            // return left by splitting on \n, and the last Range line wins.
            if (line.toLower().startsWith("range:"))
                range = line.mid(6).trimmed();
        }
        {
            QMutexLocker locker(&m_lock);
            m_paths.append(path);
        }
        // Kept on the socket so the loop behaviour can redirect to the exact path it was asked
        // for.
        socket->setProperty("path", path);
        answer(socket, path, range);
    }

    // Splits the path into behaviour, extension and the file relative to the root:
    // "/cut/jpg/sub/a.jpg" gives behaviour "cut", extension "jpg" and file "sub/a.jpg", and the
    // behaviour applies because the file ends in ".jpg".
    void answer(QTcpSocket *socket, const QString &path, const QByteArray &range)
    {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Fewer than three segments cannot name a file: a plain 404.
        if (parts.size() < 3)
            return send(socket, head(404, "Not Found", {"Content-Length: 0"}));
        const QString behaviour = parts.at(0);
        const QString extension = parts.at(1);
        const QString file = parts.mid(2).join(QLatin1Char('/'));
        const bool applies = extension == QLatin1String("any") || file.endsWith(QLatin1Char('.') + extension);
        QFile source(m_root + QLatin1Char('/') + file);
        QByteArray body;
        // A file that cannot be opened is a 404 only when it would be served normally; a
        // misbehaving answer goes ahead with an empty body, so status, redirect and gzip answers
        // need no real file.
        if (source.open(QIODevice::ReadOnly))
            body = source.readAll();
        else if (!applies || behaviour == QLatin1String("ok"))
            return send(socket, head(404, "Not Found", {"Content-Length: 0"}));
        if (!applies || behaviour == QLatin1String("ok"))
            return serve(socket, body, range);
        // The ok path of the same file goes along as the redirect target.
        misbehave(socket, behaviour, QStringLiteral("/ok/%1/%2").arg(extension, file), body, range);
    }

    // Picks the answer by behaviour name; any name not matched here is read as a status number,
    // e.g. "500" sends a 500 with an empty body.
    void misbehave(QTcpSocket *socket, const QString &behaviour, const QString &goodPath, const QByteArray &body,
                   const QByteArray &range)
    {
        const QByteArray length = "Content-Length: " + QByteArray::number(body.size());
        // Headers that promise the whole body and nothing after them; the connection lasts until
        // the abort timer or stop ends it.
        if (behaviour == QLatin1String("stall"))
            send(socket, head(200, "OK", {length}));
        else if (behaviour == QLatin1String("trickle"))
            trickle(socket, body);
        else if (behaviour == QLatin1String("cut")) {
            // Announces the full length but sends only the first half, rounded down (7 bytes of a
            // 15-byte file), then closes.
            send(socket, head(200, "OK", {length}) + body.left(body.size() / 2));
            socket->disconnectFromHost();
        } else if (behaviour == QLatin1String("huge"))
            send(socket, head(200, "OK", {"Content-Length: 2147483648"}) + body);
        else if (behaviour == QLatin1String("norange"))
            send(socket, head(200, "OK", {length}) + body);
        else if (behaviour == QLatin1String("badrange"))
            send(socket, head(206, "Partial Content", {"Content-Range: bytes 0-0/" + QByteArray::number(body.size()), "Content-Length: 1"}) + body.left(1));
        else if (behaviour == QLatin1String("loop"))
            send(socket, head(302, "Found", {"Location: " + socket->property("path").toByteArray(), "Content-Length: 0"}));
        else if (behaviour == QLatin1String("redirect"))
            send(socket, head(302, "Found", {"Location: " + goodPath.toLatin1(), "Content-Length: 0"}));
        else if (behaviour == QLatin1String("gzip")) {
            // Sent with its compressed length, so only a client that inflates the Content-Encoding
            // sees the 512 MiB.
            const QByteArray bomb = gzipBomb();
            send(socket, head(200, "OK", {"Content-Encoding: gzip", "Content-Length: " + QByteArray::number(bomb.size())}) + bomb);
        } else
            send(socket, head(behaviour.toInt(), "Failing", {"Content-Length: 0"}));
        Q_UNUSED(range);
    }

    // Whole file, or the single range asked for.
    void serve(QTcpSocket *socket, const QByteArray &body, const QByteArray &range)
    {
        // Only one closed range such as "bytes=4-7" matches; open-ended, suffix or multiple ranges
        // get the whole file with 200.
        static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(range));
        if (!match.hasMatch())
            return send(socket, head(200, "OK", {"Content-Length: " + QByteArray::number(body.size())}) + body);
        const qint64 first = match.captured(1).toLongLong();
        // The end is clipped to the last byte: on a 16-byte file "bytes=10-99" gives last 15 and
        // "Content-Range: bytes 10-15/16".
        const qint64 last = qMin<qint64>(match.captured(2).toLongLong(), body.size() - 1);
        // A start past the clipped end, e.g. "bytes=20-30" on 16 bytes (last 15), is answered 416;
        // on an empty file last is -1, so every range is.
        if (first > last)
            return send(socket, head(416, "Range Not Satisfiable", {"Content-Length: 0"}));
        const QByteArray part = body.mid(int(first), int(last - first + 1));
        send(socket, head(206, "Partial Content",
                          {"Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                               + QByteArray::number(body.size()),
                           "Content-Length: " + QByteArray::number(part.size())})
                         + part);
    }

    // Sends the headers at once, then one byte per timer tick; the timer is a child of the socket
    // and dies with it, and the shared counter carries the position from tick to tick because the
    // lambda holds its own copy of the captures.
    void trickle(QTcpSocket *socket, const QByteArray &body)
    {
        send(socket, head(200, "OK", {"Content-Length: " + QByteArray::number(body.size())}));
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [socket, body, sent] {
            if (*sent < body.size())
                socket->write(body.mid((*sent)++, 1));
        });
        timer->start(kTrickleIntervalMs);
    }

    // The socket buffers the bytes; the worker thread's event loop sends them out.
    static void send(QTcpSocket *socket, const QByteArray &bytes) { socket->write(bytes); }

    QString m_root;
    QTcpServer m_server;
    // Unparsed bytes per connection, keyed by socket.
    QHash<QTcpSocket *, QByteArray> m_requests;
    // mutable so that the const requestsFor can lock it.
    mutable QMutex m_lock;
    // Every request path, in arrival order.
    QStringList m_paths;
};

HostileHttpServer::HostileHttpServer() = default;

// Joins the worker thread before the members it uses go away.
HostileHttpServer::~HostileHttpServer()
{
    stop();
}

bool HostileHttpServer::start(const QString &rootDir)
{
    m_thread.reset(new QThread);
    m_worker = new Worker(rootDir);
    m_worker->moveToThread(m_thread.get());
    // Connecting deleteLater to finished destroys the worker, and the QTcpServer it owns, on the
    // worker thread as that thread ends.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    QSemaphore listening;
    // listen must run on the thread the server object now lives on; the lambda captures the local
    // semaphore by reference, which start keeps alive by blocking in acquire until the lambda
    // releases it.
    QMetaObject::invokeMethod(m_worker, [this, &listening] {
        m_port = m_worker->listen();
        listening.release();
    });
    listening.acquire();
    return m_port != 0;
}

// Quitting the event loop and waiting lets the worker's deletion run; the sockets are children of
// the QTcpServer, so open connections close with it.
void HostileHttpServer::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    // The worker was deleted on its own thread, so only the pointer is cleared; requestsFor then
    // returns 0.
    m_worker = nullptr;
}

QString HostileHttpServer::url(const QString &behaviour, const QString &extension, const QString &file) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2/%3/%4").arg(m_port).arg(behaviour, extension, file);
}

int HostileHttpServer::requestsFor(const QString &part) const
{
    // 0 before start and after stop.
    return m_worker ? m_worker->requestsFor(part) : 0;
}

} // namespace testsupport
