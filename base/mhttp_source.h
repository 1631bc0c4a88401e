#pragma once
// Dataset source for an "http://" URL: one whole-resource GET, guarded by
// HttpTransfer (size limit, redirects, stalls, aborts). The asynchronous read
// needs the event loop of the source's thread; the synchronous one runs its
// own, so it serves threads that have none.
#include "base/http_transfer.h"
#include "base/mdata_source.h"

#include <memory>

class QNetworkAccessManager;

class MHttpSource : public MDataSource
{
    Q_OBJECT

public:
    // No dataset resource is expected to be larger than this.
    static constexpr qint64 kDefaultMaxBytes = qint64(256) << 20;

    explicit MHttpSource(const QString &path);
    ~MHttpSource() override;

    bool exists() override; // always true: a URL is not probed
    void startLoad() override;
    // Returns null and size 0 when the transfer fails. The bytes are also
    // emitted through loaded(char*,int): a synchronous caller must not
    // connect that signal to a receiver that frees them.
    char *loadSync(int &size) override;

    // A transfer that receives nothing for this long is abandoned as failed.
    void setTransferTimeout(int milliseconds) { m_stallMs = milliseconds; }
    // A larger body fails the transfer as it streams.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    // How the last read failed (NoFailure after a success).
    HttpTransfer::Failure lastFailure() const { return m_lastFailure; }

private:
    HttpTransfer *newTransfer(QObject *parent);
    void asyncFinished();
    // Moves the body into a new[] array; false when it cannot be kept.
    bool keep(QByteArray body);
    void reportFailure(const HttpTransfer &transfer);

    std::unique_ptr<QNetworkAccessManager> m_asyncManager;
    HttpTransfer *m_asyncTransfer = nullptr;
    int m_size = 0;
    char *m_bytes = nullptr;
    int m_stallMs = HttpTransfer::kDefaultStallMs;
    qint64 m_maxBytes = kDefaultMaxBytes;
    HttpTransfer::Failure m_lastFailure = HttpTransfer::NoFailure;
};
