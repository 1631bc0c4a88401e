#include "base/mhttp_source.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <climits>
#include <iostream>
#include <new>

MHttpSource::MHttpSource(const QString &path)
    : MDataSource(path), m_asyncManager(new QNetworkAccessManager)
{
    connect(m_asyncManager.get(), SIGNAL(finished(QNetworkReply *)), this,
            SLOT(replyReceived(QNetworkReply *)));
}

// The managers own their replies, so pending transfers end with the source.
MHttpSource::~MHttpSource() = default;

bool MHttpSource::exists()
{
    return true;
}

void MHttpSource::startLoad()
{
    get(m_asyncManager.get());
    qDebug().noquote().nospace() << "source_loader::load xml from network: " << path();
}

char *MHttpSource::loadSync(int &size)
{
    if (!m_syncManager) {
        m_syncManager.reset(new QNetworkAccessManager);
        connect(m_syncManager.get(), SIGNAL(finished(QNetworkReply *)), this,
                SLOT(replyReceived(QNetworkReply *)), Qt::DirectConnection);
    }
    m_bytes = nullptr;
    m_size = 0;
    m_replied = false;
    QEventLoop loop;
    m_loop = &loop;
    get(m_syncManager.get());
    // The reply always ends the wait, failed or not; the check covers a reply
    // that was handled before the loop started.
    if (!m_replied)
        loop.exec();
    m_loop = nullptr;
    size = m_size;
    return m_bytes;
}

void MHttpSource::get(QNetworkAccessManager *manager)
{
    QNetworkRequest request{QUrl(path())};
    // A server that stops sending must not hold the read forever.
    request.setTransferTimeout(m_transferTimeoutMs);
    manager->get(request);
}

void MHttpSource::replyReceived(QNetworkReply *reply)
{
    reply->deleteLater();
    const bool synchronous = reply->manager() == m_syncManager.get();
    if (reply->error() != QNetworkReply::NoError) {
        m_bytes = nullptr;
        m_size = 0;
        if (synchronous)
            endWait();
        reportFailure(reply);
        return;
    }
    if (reply->bytesAvailable() == 0)
        std::cerr << "Reply size 0: " << path().toStdString() << std::endl;
    const bool kept = takeBody(reply);
    if (synchronous)
        endWait();
    if (!kept) {
        const QString body = tr("The data from %1 could not be kept in memory.").arg(path());
        std::cerr << body.toStdString() << std::endl;
        emit error(tr("Network error"), body);
        return;
    }
    emit loaded(m_bytes, m_size);
}

// Moves the reply's body into a new[] array. A body beyond a 32-bit size or
// beyond the free memory gives false.
bool MHttpSource::takeBody(QNetworkReply *reply)
{
    m_bytes = nullptr;
    m_size = 0;
    const qint64 available = reply->bytesAvailable();
    if (available < 0 || available > INT_MAX)
        return false;
    char *bytes = new (std::nothrow) char[available];
    if (!bytes)
        return false;
    if (reply->read(bytes, available) != available) {
        delete[] bytes;
        return false;
    }
    m_bytes = bytes;
    m_size = int(available);
    return true;
}

void MHttpSource::reportFailure(QNetworkReply *reply)
{
    const QString reason = reply->errorString();
    std::cerr << "Error while loading data from " << path().toStdString() << ":\n"
              << reason.toStdString() << std::endl;
    emit error(tr("Network error"),
               tr("Error while loading data from %1:\n%2").arg(path(), reason));
}

void MHttpSource::endWait()
{
    m_replied = true;
    if (m_loop)
        m_loop->exit(0);
}
