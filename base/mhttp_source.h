#pragma once
// Dataset source for an "http://" URL: one whole-resource GET. The
// asynchronous read needs the event loop of the source's thread; the
// synchronous one runs its own, so it serves threads that have none.
#include "base/mdata_source.h"

#include <memory>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

class MHttpSource : public MDataSource
{
    Q_OBJECT

public:
    // A transfer that receives nothing for this long is abandoned as failed.
    static constexpr int defaultTransferTimeoutMs = 60000;

    explicit MHttpSource(const QString &path);
    ~MHttpSource() override;

    bool exists() override; // always true: a URL is not probed
    void startLoad() override;
    // Returns null and size 0 when the transfer fails. The bytes are also
    // emitted through loaded(char*,int): a synchronous caller must not
    // connect that signal to a receiver that frees them.
    char *loadSync(int &size) override;

    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

public slots:
    void replyReceived(QNetworkReply *reply);

private:
    void get(QNetworkAccessManager *manager);
    bool takeBody(QNetworkReply *reply);
    void reportFailure(QNetworkReply *reply);
    void endWait();

    std::unique_ptr<QNetworkAccessManager> m_asyncManager;
    std::unique_ptr<QNetworkAccessManager> m_syncManager;
    QEventLoop *m_loop = nullptr; // the running synchronous wait, if any
    bool m_replied = false;       // the synchronous reply has been handled
    int m_size = 0;
    char *m_bytes = nullptr;
    int m_transferTimeoutMs = defaultTransferTimeoutMs;
};
