#include "cairn/http_source.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

namespace cn {

namespace {

// Requested range, carried by the request so the reply can be checked against it.
const QNetworkRequest::Attribute OFFSET_ATTRIBUTE = QNetworkRequest::User;
const QNetworkRequest::Attribute SIZE_ATTRIBUTE = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

} // namespace

HttpSource::HttpSource(const QString &location, QObject *parent) : DataSource(location, parent)
{
    connect(&m_asyncManager, &QNetworkAccessManager::finished, this, &HttpSource::replyReceived);
}

HttpSource::~HttpSource()
{
    delete m_syncManager;
    delete m_loop;
}

QNetworkRequest HttpSource::rangeRequest(quint64 offset, int size) const
{
    QNetworkRequest request{QUrl(location())};
    request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(offset).arg(offset + quint64(size) - 1).toLatin1());
    request.setAttribute(OFFSET_ATTRIBUTE, QVariant::fromValue<quint64>(offset));
    request.setAttribute(SIZE_ATTRIBUTE, size);
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
    return request;
}

char *HttpSource::load(quint64 offset, int size, bool async)
{
    if (size <= 0)
        return loadEmpty(async); // "bytes=o-(o-1)" is no valid range: nothing to ask for
    if (async) {
        m_asyncManager.get(rangeRequest(offset, size));
        return nullptr;
    }
    QMutexLocker locker(&m_syncLock);
    prepareSyncReads();
    m_result = nullptr;
    m_syncDone = false;
    QNetworkReply *reply = m_syncManager->get(rangeRequest(offset, size));
    if (!m_syncDone)
        m_loop->exec();
    // This thread may never return to an event loop that would run a deleteLater.
    delete reply;
    char *mem = m_result;
    m_result = nullptr;
    return mem;
}

// The manager and the loop belong to the reading thread. A later reader on
// another thread (the first one has ended) gets its own pair.
void HttpSource::prepareSyncReads()
{
    if (m_syncManager && m_syncManager->thread() == QThread::currentThread())
        return;
    delete m_syncManager;
    delete m_loop;
    m_syncManager = new QNetworkAccessManager;
    m_loop = new QEventLoop;
    connect(m_syncManager, &QNetworkAccessManager::finished, this, &HttpSource::replyReceived, Qt::DirectConnection);
}

char *HttpSource::loadEmpty(bool async)
{
    char *mem = new char[1];
    if (!async)
        return mem;
    // Delivered from the event loop like every other asynchronous read.
    QTimer::singleShot(0, this, [this, mem] { emit loaded(mem, 0); });
    return nullptr;
}

void HttpSource::replyReceived(QNetworkReply *reply)
{
    const bool sync = reply->manager() == m_syncManager;
    int bytes = 0;
    char *mem = nullptr;
    if (reply->error() != QNetworkReply::NoError)
        reportError(reply->errorString());
    else
        mem = takeRange(reply, &bytes);
    if (sync) {
        // A failed synchronous read returns null at once instead of waiting
        // forever. The reader deletes the reply.
        m_result = mem;
        m_syncDone = true;
        m_loop->quit();
    } else {
        reply->deleteLater();
    }
    if (mem)
        emit loaded(mem, bytes);
    else if (!sync)
        emit loadFailed();
}

// The reply must hold exactly the requested range. A server that ignores
// "Range" answers 200 with the whole file: the requested slice is cut out of it.
char *HttpSource::takeRange(QNetworkReply *reply, int *bytes)
{
    const quint64 offset = reply->request().attribute(OFFSET_ATTRIBUTE).value<quint64>();
    const int size = reply->request().attribute(SIZE_ATTRIBUTE).toInt();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    quint64 start = 0;
    if (status == 200)
        start = offset;
    else if (status != 206) {
        reportError(QStringLiteral("unexpected HTTP status %1").arg(status));
        return nullptr;
    }
    if (start > quint64(body.size()) || quint64(body.size()) - start < quint64(size)
        || (status == 206 && body.size() != size)) {
        reportError(QStringLiteral("the reply does not hold bytes %1-%2").arg(offset).arg(offset + size - 1));
        return nullptr;
    }
    char *mem = new (std::nothrow) char[size];
    if (!mem) {
        reportError(QStringLiteral("out of memory"));
        return nullptr;
    }
    std::memcpy(mem, body.constData() + start, size_t(size));
    *bytes = size;
    return mem;
}

void HttpSource::reportError(const QString &reason) const
{
    std::fprintf(stderr, "Error while loading data from %s:\n%s\n", qPrintable(location()), qPrintable(reason));
    std::fflush(stderr);
}

void HttpSource::release(char *mem, quint64, int, bool write_back)
{
    assert(!write_back);
    delete[] mem;
}

} // namespace cn
