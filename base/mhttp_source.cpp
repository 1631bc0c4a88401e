/*
 * Reads one URL whole through an HttpTransfer set up with this source's size limit and stall
 * timeout. startLoad keeps one transfer as a child and ends in asyncFinished. loadSync runs an
 * unparented transfer to its end before returning. Both paths record the failure kind and report
 * failures unless the transfer was cancelled. On success they copy the body into m_bytes through
 * keep, and that array is then emitted.
 */
#include "base/mhttp_source.h"

#include <QDebug>
#include <QNetworkAccessManager>

#include <climits>
#include <cstring>
#include <iostream>
#include <new>

MHttpSource::MHttpSource(const QString &path) : MDataSource(path) {}

// The transfer is a child: a pending read ends with the source.
MHttpSource::~MHttpSource()
{
    delete m_asyncTransfer;
}

bool MHttpSource::exists()
{
    return true;
}

HttpTransfer *MHttpSource::newTransfer(QObject *parent)
{
    auto *transfer = new HttpTransfer(QUrl(path()), parent);
    transfer->setMaxBytes(m_maxBytes);
    transfer->setStallTimeout(m_stallMs);
    return transfer;
}

void MHttpSource::startLoad()
{
    // The manager is created by the first asynchronous read and reused by later ones.
    if (!m_asyncManager)
        m_asyncManager.reset(new QNetworkAccessManager);
    // A second startLoad deletes the transfer still in flight, so only the latest read reaches
    // asyncFinished.
    delete m_asyncTransfer;
    m_asyncTransfer = newTransfer(this);
    connect(m_asyncTransfer, &HttpTransfer::finished, this, &MHttpSource::asyncFinished);
    m_asyncTransfer->start(m_asyncManager.get());
    qDebug().noquote().nospace() << "source_loader::load xml from network: " << path();
}

void MHttpSource::asyncFinished()
{
    // The member is cleared before anything is emitted. deleteLater keeps the transfer alive until
    // control returns to the event loop, so its failure and body can still be read below.
    HttpTransfer *transfer = m_asyncTransfer;
    m_asyncTransfer = nullptr;
    transfer->deleteLater();
    m_lastFailure = transfer->failure();
    if (!transfer->succeeded()) {
        if (!transfer->cancelled())
            reportFailure(*transfer);
        return;
    }
    if (!keep(transfer->takeBody())) {
        const QString body = tr("The data from %1 could not be kept in memory.").arg(path());
        std::cerr << body.toStdString() << std::endl;
        emit error(tr("Network error"), body);
        return;
    }
    emit loaded(m_bytes, m_size);
}

char *MHttpSource::loadSync(int &size)
{
    size = 0;
    // Owned here and freed on every return path.
    std::unique_ptr<HttpTransfer> transfer(newTransfer(nullptr));
    transfer->run();
    m_lastFailure = transfer->failure();
    if (!transfer->succeeded()) {
        if (!transfer->cancelled())
            reportFailure(*transfer);
        return nullptr;
    }
    if (!keep(transfer->takeBody()))
        return nullptr;
    size = m_size;
    emit loaded(m_bytes, m_size);
    return m_bytes;
}

bool MHttpSource::keep(QByteArray body)
{
    // Cleared first so that a failed allocation leaves no earlier array attached. That earlier
    // array is not freed, since it was handed to the receiver of loaded.
    m_bytes = nullptr;
    m_size = 0;
    // An empty body is logged but still succeeds, with a zero-length array and size 0.
    if (body.isEmpty())
        std::cerr << "Reply size 0: " << path().toStdString() << std::endl;
    char *bytes = new (std::nothrow) char[size_t(body.size())];
    if (!bytes)
        return false;
    std::memcpy(bytes, body.constData(), size_t(body.size()));
    m_bytes = bytes;
    m_size = body.size();
    return true;
}

void MHttpSource::reportFailure(const HttpTransfer &transfer)
{
    const QString reason = transfer.reason();
    std::cerr << "Error while loading data from " << path().toStdString() << ":\n"
              << reason.toStdString() << std::endl;
    emit error(tr("Network error"), tr("Error while loading data from %1:\n%2").arg(path(), reason));
}
