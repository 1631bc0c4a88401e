/*
 * HttpSource answers `load` either at once (synchronous) or later through the `loaded` or
 * `loadFailed` signals (asynchronous). Synchronous reads are serialised by m_syncLock and go
 * through the RangeBlocks cache, widened to aligned blocks once the file size is known.
 * Asynchronous reads each start their own HttpTransfer, tracked in m_inFlight until rangeArrived.
 * When an answer shows the server ignored "Range", m_rangesIgnored switches both paths to one
 * downloaded temporary copy: fetched on the calling thread by fetchWholeCopy, or in the background
 * by startWholeCopy, with waiting reads answered in wholeCopyArrived. Every returned buffer comes
 * from new[] and is freed by `release`.
 */
#include "cairn/http_source.h"

#include "base/http_transfer.h"

#include <QDir>
#include <QMutexLocker>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

namespace cn {

HttpSource::HttpSource(const QString &location, QObject *parent) : DataSource(location, parent) {}

// Transfers still running are deleted here. Finished ones were removed from m_inFlight before
// their deleteLater.
HttpSource::~HttpSource()
{
    for (HttpTransfer *transfer : m_inFlight)
        delete transfer;
    delete m_wholeTransfer;
}

char *HttpSource::load(quint64 offset, int size, bool async)
{
    if (size <= 0) {
        // "bytes=o-(o-1)" is no valid range: nothing to ask for.
        char *mem = new char[1];
        // A one-byte buffer gives the caller a non-null pointer that `release` can delete[] like
        // any other.
        if (!async)
            return mem;
        // Even the empty read is announced from the event loop, after `load` has returned, as the
        // asynchronous contract requires.
        QTimer::singleShot(0, this, [this, mem] { emit loaded(mem, 0); });
        return nullptr;
    }
    if (!async)
        return loadSync(offset, size);
    loadAsync(offset, size);
    return nullptr;
}

char *HttpSource::loadSync(quint64 offset, int size)
{
    QMutexLocker locker(&m_syncLock);
    // Reset per read so lastFailureTransient describes only the latest synchronous read.
    m_lastTransient = false;
    if (m_rangesIgnored)
        return fetchWholeCopy() ? readCopy(offset, size) : nullptr;
    if (char *kept = m_blocks.take(offset, size))
        return kept;
    // Either the aligned blocks still missing around the range, or the exact range when the file
    // size is unknown, the range is too large, or it does not fit the file.
    const RangeBlocks::Span span = m_blocks.missing(offset, size, m_fileSize.load());
    HttpTransfer transfer{QUrl(location())};
    transfer.setRange(span.offset, span.size);
    transfer.run();
    // From here on, both paths use the whole copy.
    if (transfer.failure() == HttpTransfer::RangeIgnored) {
        m_rangesIgnored = true;
        return fetchWholeCopy() ? readCopy(offset, size) : nullptr;
    }
    if (!transfer.succeeded()) {
        m_lastTransient = transfer.failure() == HttpTransfer::Transient;
        if (!transfer.cancelled())
            reportError(transfer.reason());
        return nullptr;
    }
    // The total size from this answer lets later synchronous reads widen to blocks.
    noteFileSize(transfer);
    // An exact-range request: the body is the range itself.
    if (!span.blocks)
        return takeBody(transfer, size);
    // The blocks are kept first, and the requested bytes are then copied out of them.
    m_blocks.keep(span, transfer.takeBody());
    char *mem = m_blocks.take(offset, size);
    if (!mem)
        reportError(QStringLiteral("out of memory"));
    return mem;
}

void HttpSource::noteFileSize(const HttpTransfer &transfer)
{
    // A negative total means the answer did not state the size; the last known size stays.
    if (transfer.totalSize() >= 0)
        m_fileSize.store(transfer.totalSize());
}

void HttpSource::loadAsync(quint64 offset, int size)
{
    const Pending range{offset, size};
    if (m_rangesIgnored) {
        QMutexLocker locker(&m_copyLock);
        if (!m_copy) {
            m_waiting.push_back(range);
            locker.unlock();
            // The read waits in m_waiting until wholeCopyArrived answers it.
            startWholeCopy();
            return;
        }
        locker.unlock();
        // Delivered from the event loop like every other asynchronous read.
        QTimer::singleShot(0, this, [this, range] { deliver(readCopy(range.offset, range.size), range.size); });
        return;
    }
    auto *transfer = new HttpTransfer(QUrl(location()));
    transfer->setRange(offset, size);
    m_inFlight.push_back(transfer);
    // The range travels with the callback so the answer can be matched to its read; m_inFlight
    // lets the destructor delete unfinished transfers.
    connect(transfer, &HttpTransfer::finished, this, [this, transfer, range] { rangeArrived(transfer, range); });
    transfer->start(&m_asyncManager);
}

void HttpSource::rangeArrived(HttpTransfer *transfer, Pending range)
{
    // Removed before deleteLater so the destructor cannot delete it a second time. The object
    // stays valid until control returns to the event loop.
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), transfer), m_inFlight.end());
    transfer->deleteLater();
    if (transfer->failure() == HttpTransfer::RangeIgnored) {
        m_rangesIgnored = true;
        // Re-issued now that m_rangesIgnored is set, so this read joins the whole-copy path.
        loadAsync(range.offset, range.size);
        return;
    }
    if (!transfer->succeeded()) {
        if (!transfer->cancelled())
            reportError(transfer->reason());
        // Each failed asynchronous read gets exactly one loadFailed.
        emit loadFailed();
        return;
    }
    noteFileSize(*transfer);
    deliver(takeBody(*transfer, range.size), range.size);
}

void HttpSource::deliver(char *mem, int size)
{
    if (mem)
        emit loaded(mem, size);
    else
        emit loadFailed();
}

namespace {
QString copyPattern()
{
    // QTemporaryFile replaces the trailing XXXXXX to make a unique name in the system temporary
    // directory.
    return QDir::temp().filePath(QStringLiteral("veduta-model-XXXXXX"));
}
} // namespace

void HttpSource::startWholeCopy()
{
    // Only one background download at a time; later reads simply wait in m_waiting.
    if (m_wholeTransfer)
        return;
    m_partialCopy.reset(new QTemporaryFile(copyPattern()));
    if (!m_partialCopy->open()) {
        reportError(QStringLiteral("no temporary file for the model: %1").arg(m_partialCopy->errorString()));
        m_partialCopy.reset();
        const std::vector<Pending> waiting = std::move(m_waiting);
        // loadFailed carries no range, so each waiting read only needs one emission.
        for (size_t i = 0; i < waiting.size(); ++i)
            emit loadFailed();
        return;
    }
    m_wholeTransfer = new HttpTransfer(QUrl(location()));
    // At most MAX_WHOLE_COPY_BYTES (8 × 2^30 bytes). The body streams into the temporary file
    // rather than into memory.
    m_wholeTransfer->setMaxBytes(MAX_WHOLE_COPY_BYTES);
    m_wholeTransfer->setSink(m_partialCopy.get());
    connect(m_wholeTransfer, &HttpTransfer::finished, this, &HttpSource::wholeCopyArrived);
    m_wholeTransfer->start(&m_asyncManager);
}

void HttpSource::wholeCopyArrived()
{
    HttpTransfer *transfer = m_wholeTransfer;
    // Cleared before anything else, so a later startWholeCopy can begin a new download.
    // deleteLater keeps `transfer` usable below.
    m_wholeTransfer = nullptr;
    transfer->deleteLater();
    if (transfer->succeeded()) {
        QMutexLocker locker(&m_copyLock);
        // A synchronous fetchWholeCopy may already have set the copy; that one is kept and this
        // download is discarded.
        if (!m_copy)
            m_copy = std::move(m_partialCopy);
    } else if (!transfer->cancelled()) {
        reportError(transfer->reason());
    }
    m_partialCopy.reset();
    const std::vector<Pending> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const Pending &range : waiting)
        deliver(transfer->succeeded() ? readCopy(range.offset, range.size) : nullptr, range.size);
}

// Worker thread: the whole file, fetched here when the asynchronous reads have not.
bool HttpSource::fetchWholeCopy()
{
    // The lock is held for the whole download, so concurrent synchronous reads and readCopy wait
    // for this one fetch rather than starting their own.
    QMutexLocker locker(&m_copyLock);
    if (m_copy)
        return true;
    std::unique_ptr<QTemporaryFile> file(new QTemporaryFile(copyPattern()));
    if (!file->open()) {
        reportError(QStringLiteral("no temporary file for the model: %1").arg(file->errorString()));
        return false;
    }
    HttpTransfer transfer{QUrl(location())};
    transfer.setMaxBytes(MAX_WHOLE_COPY_BYTES);
    transfer.setSink(file.get());
    if (!transfer.run()) {
        m_lastTransient = transfer.failure() == HttpTransfer::Transient;
        if (!transfer.cancelled())
            reportError(transfer.reason());
        return false;
    }
    // Set only after the transfer succeeds, which keeps m_copy complete whenever it is non-null.
    m_copy = std::move(file);
    return true;
}

char *HttpSource::readCopy(quint64 offset, int size)
{
    QMutexLocker locker(&m_copyLock);
    const qint64 fileSize = m_copy ? m_copy->size() : 0;
    // Written so it cannot overflow. Example: file size 100, offset 90, size 20 fails because 20 >
    // 100 - 90, and reports bytes 90-109.
    if (!m_copy || offset > quint64(fileSize) || quint64(size) > quint64(fileSize) - offset) {
        reportError(QStringLiteral("the file does not hold bytes %1-%2").arg(offset).arg(offset + size - 1));
        return nullptr;
    }
    // A nothrow allocation turns an oversized request into a reported failure instead of an
    // exception.
    char *mem = new (std::nothrow) char[size];
    if (!mem || !m_copy->seek(qint64(offset)) || m_copy->read(mem, size) != size) {
        delete[] mem;
        reportError(QStringLiteral("cannot read the downloaded copy"));
        return nullptr;
    }
    return mem;
}

char *HttpSource::takeBody(HttpTransfer &transfer, int size)
{
    const QByteArray body = transfer.takeBody();
    char *mem = new (std::nothrow) char[size];
    if (!mem) {
        reportError(QStringLiteral("out of memory"));
        return nullptr;
    }
    // Copies `size` bytes, relying on the body holding exactly the requested range.
    std::memcpy(mem, body.constData(), size_t(size));
    return mem;
}

void HttpSource::reportError(const QString &reason) const
{
    std::fprintf(stderr, "Error while loading data from %s:\n%s\n", qPrintable(location()), qPrintable(reason));
    std::fflush(stderr);
}

void HttpSource::release(char *mem, quint64, int, bool write_back)
{
    // The source is read-only; buffers are only freed, never written back.
    assert(!write_back);
    delete[] mem;
}

} // namespace cn
