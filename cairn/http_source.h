#pragma once
// Byte ranges of a .crn file on an HTTP server, fetched with "Range" requests.
// Asynchronous reads go through a manager of the creating thread; synchronous
// reads (from a cache worker) through a manager and event loop created on the
// first synchronous read, on the reading thread.
#include "cairn/data_source.h"

#include <QMutex>
#include <QNetworkAccessManager>

class QEventLoop;
class QNetworkReply;

namespace cn {

class HttpSource : public DataSource
{
    Q_OBJECT
public:
    explicit HttpSource(const QString &location, QObject *parent = nullptr);
    ~HttpSource() override;

    char *load(quint64 offset, int size, bool async) override;
    void release(char *mem, quint64 offset, int size, bool write_back) override;

    // A reply that stalls this long fails the read instead of blocking its reader forever.
    static constexpr int TRANSFER_TIMEOUT_MS = 30000;

public slots:
    void replyReceived(QNetworkReply *reply);

private:
    QNetworkRequest rangeRequest(quint64 offset, int size) const;
    char *takeRange(QNetworkReply *reply, int *bytes);
    void prepareSyncReads();
    char *loadEmpty(bool async);
    void reportError(const QString &reason) const;

    QNetworkAccessManager m_asyncManager;
    QNetworkAccessManager *m_syncManager = nullptr;
    QEventLoop *m_loop = nullptr;
    QMutex m_syncLock;          // one synchronous read at a time
    char *m_result = nullptr;   // block of the last completed synchronous read
    bool m_syncDone = false;
};

} // namespace cn
