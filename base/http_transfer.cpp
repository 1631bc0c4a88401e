/*
 * Runs one HTTP GET through a QNetworkAccessManager and turns the reply's signals into a single
 * finished() with a verdict. start() builds the request and wires the reply's metaDataChanged,
 * readyRead and finished signals to headersArrived, bytesArrived and replyFinished. Headers are
 * checked once the first non-redirect status is known. Each chunk is counted against limit() and
 * then stored in the sink or the body, while a 200 ms watchdog handles cancellation, the stall
 * timeout and the rate floor. Every path ends in fail() or complete(), both guarded by m_done so
 * finished() is emitted once.
 */
#include "base/http_transfer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <zlib.h>

namespace {

// Bumped by abortAll(). Each transfer records the value in start(), and its watchdog cancels it
// once the value differs, so transfers started after the bump record the new value and run on.
std::atomic<int> abortGeneration{0};
// Counts wire bytes of every body, before decompression, and includes the chunk that pushes a
// transfer over its limit.
std::atomic<quint64> bytesReceived{0};
// Each transfer adds itself once and removes itself once, guarded by its m_inFlight, whether it
// completes or is destroyed first.
std::atomic<int> inFlight{0};
// Polled by watch() on this thread only; null leaves this thread's transfers to end by abortAll(),
// failure or completion.
thread_local const std::atomic<bool> *threadAbortFlag = nullptr;
thread_local QNetworkAccessManager *keptManager = nullptr;
// Set by a thread that keeps one manager: it is made at the first transfer,
// so a worker that only reads local files never starts Qt's network stack.
thread_local bool keepsManager = false;

// Cancellation is noticed within this period, and the stall and rate checks have this granularity.
constexpr int kWatchIntervalMs = 200;

QString byteCount(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

// The watchdog is only configured here; start() runs it and complete() stops it.
HttpTransfer::HttpTransfer(const QUrl &url, QObject *parent) : QObject(parent), m_url(url)
{
    m_watchdog.setInterval(kWatchIntervalMs);
    connect(&m_watchdog, &QTimer::timeout, this, &HttpTransfer::watch);
}

HttpTransfer::~HttpTransfer()
{
    // A transfer destroyed before completing must still leave the in-flight count.
    if (m_inFlight)
        inFlight.fetch_sub(1, std::memory_order_relaxed);
    // m_reply is a QPointer, so a reply already deleted along with its manager reads null and
    // nothing is aborted or deleted twice.
    if (!m_reply)
        return;
    // Whatever the reply still does must not reach a transfer being destroyed.
    m_reply->disconnect(this);
    if (m_reply->isRunning())
        m_reply->abort();
    delete m_reply;
}

// Call before start(). The range also becomes the exact byte limit through limit(); offset 100 and
// size 50 ask for bytes=100-149.
void HttpTransfer::setRange(quint64 offset, qint64 size)
{
    m_ranged = true;
    m_offset = offset;
    m_size = size;
}

quint64 HttpTransfer::bytesReceivedTotal()
{
    return bytesReceived.load(std::memory_order_relaxed);
}

int HttpTransfer::transfersInFlight()
{
    return inFlight.load(std::memory_order_relaxed);
}

void HttpTransfer::abortAll()
{
    abortGeneration.fetch_add(1);
}

void HttpTransfer::abortThisThreadWhen(const std::atomic<bool> *flag)
{
    threadAbortFlag = flag;
}

// The manager is made lazily, so a thread that called keepThreadManager() but never transfers
// creates none.
QNetworkAccessManager *HttpTransfer::threadManager()
{
    if (keepsManager && !keptManager)
        keptManager = new QNetworkAccessManager;
    return keptManager;
}

void HttpTransfer::keepThreadManager()
{
    keepsManager = true;
}

void HttpTransfer::beginWorker(const std::atomic<bool> *quit)
{
    abortThisThreadWhen(quit);
    keepThreadManager();
}

// The manager is dropped while the abort flag is still set, then the flag is cleared so a later
// task on this thread is not cancelled by a stale pointer.
void HttpTransfer::endWorker()
{
    dropThreadManager();
    abortThisThreadWhen(nullptr);
}

// Works only on the calling thread's globals. Afterwards threadManager() returns null until
// keepThreadManager() is called again.
void HttpTransfer::dropThreadManager()
{
    delete keptManager;
    keptManager = nullptr;
    keepsManager = false;
}

void HttpTransfer::start(QNetworkAccessManager *manager)
{
    QNetworkRequest request(m_url);
    // Redirects from https to http are refused; replyFinished classifies the resulting
    // InsecureRedirectError as permanent.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Compressed bodies are inflated here, within the size limit, not by the
    // network layer without any.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_ranged)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(m_offset).arg(m_offset + quint64(m_size) - 1).toLatin1());
    // Snapshot of the abort generation; watch() compares against it, so only abortAll() calls made
    // after this point cancel this transfer.
    m_abortGeneration = abortGeneration.load();
    m_clock.start();
    // A second start() on a transfer still in flight is not counted twice.
    if (!m_inFlight) {
        m_inFlight = true;
        inFlight.fetch_add(1, std::memory_order_relaxed);
    }
    m_reply = manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::headersArrived);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::bytesArrived);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::replyFinished);
    // m_windowStartMs and m_lastProgressMs start at 0 on a clock that just started, so both the
    // stall timeout and the first rate window run from here.
    m_watchdog.start();
}

// The loop is entered only when the transfer is not already done: a quit() emitted before exec()
// would be lost and the loop would wait forever.
bool HttpTransfer::run(QNetworkAccessManager *manager)
{
    QEventLoop loop;
    connect(this, &HttpTransfer::finished, &loop, &QEventLoop::quit);
    start(manager);
    if (!m_done)
        loop.exec();
    return succeeded();
}

bool HttpTransfer::run()
{
    if (QNetworkAccessManager *manager = threadManager())
        return run(manager);
    // Used when the thread keeps no manager; it and its reply are gone when this returns, which
    // the QPointer reply handles.
    QNetworkAccessManager own;
    return run(&own);
}

// A ranged transfer's limit is its exact size; otherwise m_maxBytes, where a negative value turns
// every size check off.
qint64 HttpTransfer::limit() const
{
    return m_ranged ? m_size : m_maxBytes;
}

// metaDataChanged also fires for each redirect, so the checks wait for a final status.
void HttpTransfer::headersArrived()
{
    if (m_done || m_headersChecked)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 300 && status < 400))
        return; // no answer yet, or a redirect being followed
    m_headersChecked = true;
    // Headers count as progress, so the stall timeout restarts once they arrive.
    m_lastProgressMs = m_clock.elapsed();
    checkHeaders();
}

// False (after failing the transfer) when the headers already show that the
// body is not what was asked for.
bool HttpTransfer::checkHeaders()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        const QString text = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // 4xx answers are Permanent and 5xx answers are Transient: 404 fails for good, 503 may
        // succeed later.
        fail(status < 500 ? Permanent : Transient, QStringLiteral("the server answered %1 %2").arg(status).arg(text).trimmed());
        return false;
    }
    // Reported apart from other failures so the caller can tell a server that ignores Range from a
    // wrong answer.
    if (m_ranged && status == 200) {
        fail(RangeIgnored, QStringLiteral("the server ignores byte ranges"));
        return false;
    }
    // Unranged accepts any 2xx except 206; ranged accepts only 206. A 204 to an unranged request
    // passes, while 200 to a ranged one was already caught above.
    if (m_ranged ? status != 206 : (status < 200 || status >= 300 || status == 206)) {
        fail(Permanent, QStringLiteral("unexpected HTTP status %1").arg(status));
        return false;
    }
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    m_compressed = encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate";
    if (!encoding.isEmpty() && encoding != "identity" && !m_compressed) {
        fail(Permanent, QStringLiteral("unsupported content encoding %1").arg(QString::fromLatin1(encoding)));
        return false;
    }
    // Compressed bytes cannot go to a sink that expects the file itself, nor be matched against an
    // exact range.
    if (m_compressed && (m_sink || m_ranged)) {
        fail(Permanent, QStringLiteral("compressed data where raw bytes are needed"));
        return false;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // Rejects an oversized body before any of it is read; with limit 1000, a Content-Length of
    // 5000 fails here.
    if (length.isValid() && limit() >= 0 && length.toLongLong() > limit()) {
        fail(Permanent, QStringLiteral("the server announces %1, more than the %2 expected")
                            .arg(byteCount(length.toLongLong()), byteCount(limit())));
        return false;
    }
    return !m_ranged || checkRange();
}

// A 206 must carry exactly the range asked for.
bool HttpTransfer::checkRange()
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QString value = QString::fromLatin1(m_reply->rawHeader("Content-Range")).trimmed();
    const QRegularExpressionMatch match = pattern.match(value);
    const quint64 last = m_offset + quint64(m_size) - 1;
    if (!match.hasMatch() || match.captured(1).toULongLong() != m_offset || match.captured(2).toULongLong() != last) {
        fail(Permanent, QStringLiteral("the reply holds \"%1\" instead of bytes %2-%3").arg(value).arg(m_offset).arg(last));
        return false;
    }
    bool known = false;
    // "*" fails the number conversion, so an unknown total becomes -1.
    const qint64 total = match.captured(3).toLongLong(&known);
    m_total = known ? total : -1;
    return true;
}

void HttpTransfer::bytesArrived()
{
    if (m_done)
        return;
    // readyRead may come before metaDataChanged was handled, so the headers are checked before the
    // first chunk is accepted.
    if (!m_headersChecked) {
        headersArrived();
        if (m_done)
            return;
    }
    const QByteArray bytes = m_reply->readAll();
    if (bytes.isEmpty())
        return;
    // The chunk is counted before the limit check, so one byte over the limit already fails and is
    // discarded by fail().
    m_received += bytes.size();
    bytesReceived.fetch_add(quint64(bytes.size()), std::memory_order_relaxed);
    m_lastProgressMs = m_clock.elapsed();
    if (limit() >= 0 && m_received > limit()) {
        fail(Permanent, QStringLiteral("the server sends more than the %1 expected").arg(byteCount(limit())));
        return;
    }
    store(bytes);
}

// A compressed body reaches here only without a sink, so it is always kept whole in m_body for
// inflateBody().
bool HttpTransfer::store(const QByteArray &bytes)
{
    if (m_sink && !m_compressed) {
        // A short write fails the transfer, since the sink would then hold a gap.
        if (m_sink->write(bytes) != bytes.size()) {
            fail(Permanent, QStringLiteral("the data cannot be stored: %1").arg(m_sink->errorString()));
            return false;
        }
        return true;
    }
    m_body.append(bytes);
    return true;
}

void HttpTransfer::replyFinished()
{
    if (m_done)
        return;
    // Reached when fail()'s abort() finishes the reply synchronously, before fail() itself calls
    // complete().
    if (m_failure != NoFailure)
        return complete();
    if (m_reply->error() != QNetworkReply::NoError) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = m_reply->error();
        // 4xx, redirect loops, insecure redirects and unknown schemes will not change on retry;
        // network errors and 5xx might.
        const bool permanent = (status >= 400 && status < 500) || error == QNetworkReply::TooManyRedirectsError
                               || error == QNetworkReply::InsecureRedirectError
                               || error == QNetworkReply::ProtocolUnknownError;
        fail(permanent ? Permanent : Transient, m_reply->errorString());
        return;
    }
    // Drains bytes that arrived after the last readyRead, and checks them against the limit,
    // before the sizes are compared.
    bytesArrived();
    if (m_done)
        return;
    // A reply that finished without a readyRead or a usable metaDataChanged still has its headers
    // checked.
    if (!m_headersChecked) {
        m_headersChecked = true;
        if (!checkHeaders())
            return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // Content-Length counts wire bytes, as m_received does, so a compressed body compares
    // correctly here; a shortfall means the connection was cut and is Transient.
    if (length.isValid() && length.toLongLong() != m_received)
        return fail(Transient, QStringLiteral("the transfer ended after %1 of %2").arg(byteCount(m_received), byteCount(length.toLongLong())));
    // Catches a ranged answer without Content-Length whose body is shorter than the range.
    if (m_ranged && m_received != m_size)
        return fail(Permanent, QStringLiteral("the reply holds %1 instead of %2").arg(byteCount(m_received), byteCount(m_size)));
    // Inflation comes last, after every wire-level check has passed.
    if (m_compressed && !inflateBody())
        return;
    complete();
}

// Inflates a gzip or zlib body in place, never past the size limit.
bool HttpTransfer::inflateBody()
{
    z_stream stream{};
    // A window of 15 plus 32 lets zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return fail(Permanent, QStringLiteral("cannot inflate the data")), false;
    // Without a byte limit, output is still capped at 2^31 bytes.
    const qint64 max = m_maxBytes >= 0 ? m_maxBytes : qint64(1) << 31;
    QByteArray out;
    char chunk[65536];
    stream.next_in = reinterpret_cast<Bytef *>(m_body.data());
    stream.avail_in = uInt(m_body.size());
    int result = Z_OK;
    // Each pass fills up to 64 KiB, and the size check runs before the chunk is appended, so
    // output never passes max.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof chunk - stream.avail_out);
        if (out.size() + produced > max) {
            inflateEnd(&stream);
            return fail(Permanent, QStringLiteral("the compressed data expands beyond %1").arg(byteCount(max))), false;
        }
        out.append(chunk, int(produced));
        // No input left while zlib still wants more means the stream is truncated; result stays
        // Z_BUF_ERROR and is reported as damaged below.
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return fail(Permanent, QStringLiteral("the compressed data is damaged")), false;
    m_body = std::move(out);
    return true;
}

void HttpTransfer::watch()
{
    if (m_done || m_failure != NoFailure)
        return;
    // Cancellation is checked first, so a cancelled transfer is marked as such and not blamed on a
    // stall.
    if (abortGeneration.load() != m_abortGeneration || (threadAbortFlag && threadAbortFlag->load())) {
        m_cancelled = true;
        return fail(Transient, QStringLiteral("the transfer was cancelled"));
    }
    const qint64 now = m_clock.elapsed();
    // With the default 12000 ms, a transfer fails on the first tick more than 12 s after its last
    // progress.
    if (now - m_lastProgressMs > m_stallMs)
        return fail(Transient, QStringLiteral("no data arrived for %1 s").arg(m_stallMs / 1000.0));
    // Over each 15 s window at least 1024 * 15000 / 1000 = 15360 bytes must arrive, or the
    // transfer fails.
    if (now - m_windowStartMs >= kRateWindowMs) {
        if (m_received - m_windowStartBytes < kRateFloorBytesPerSecond * kRateWindowMs / 1000)
            return fail(Transient, QStringLiteral("the data arrives slower than %1 bytes per second").arg(kRateFloorBytesPerSecond));
        m_windowStartMs = now;
        m_windowStartBytes = m_received;
    }
}

// The first failure wins; later calls leave the reason unchanged. The body is cleared so a failed
// transfer never hands out partial data.
void HttpTransfer::fail(Failure failure, const QString &reason)
{
    if (m_done || m_failure != NoFailure)
        return;
    m_failure = failure;
    m_reason = reason;
    m_body.clear();
    if (m_reply && m_reply->isRunning())
        m_reply->abort(); // finishes the reply, which completes the transfer
    // Whichever runs first, the reply's finished handling or this call, emits finished(); the
    // other returns at once.
    complete();
}

// m_done makes this idempotent, so finished() is emitted at most once and the in-flight count
// drops at most once.
void HttpTransfer::complete()
{
    if (m_done)
        return;
    m_done = true;
    if (m_inFlight) {
        m_inFlight = false;
        inFlight.fetch_sub(1, std::memory_order_relaxed);
    }
    m_watchdog.stop();
    emit finished();
}
