#pragma once
// One HTTP GET as a viewer that opens datasets from the network needs it:
// redirects followed a bounded number of times, the body checked against its
// expected size while it streams (a size limit, or an exact byte range),
// compressed bodies inflated only up to the same limit, a transfer that
// stalls or trickles abandoned, and every running transfer ended at once
// when the program gives up its network work (a new dataset, closing).
//
// A transfer serves one request and lives on the thread that starts it; its
// manager must belong to that thread too.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    enum Failure {
        NoFailure,
        Transient,    // worth asking again later (server error, cut, stall, abort)
        Permanent,    // asking again gives the same answer (4xx, wrong size or range)
        RangeIgnored, // a range was asked for and the server answered with the whole file
    };

    static constexpr int kMaxRedirects = 5;
    // A transfer that receives nothing for this long is abandoned.
    static constexpr int kDefaultStallMs = 12000;
    // ... and so is one that stays below this rate over a whole window.
    static constexpr int kRateWindowMs = 15000;
    static constexpr qint64 kRateFloorBytesPerSecond = 1024;

    explicit HttpTransfer(const QUrl &url, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // The body may hold at most this many bytes, after decompression.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    // Asks for `size` bytes from `offset` on: the answer must be 206 with
    // exactly that Content-Range; a 200 ends the transfer as RangeIgnored
    // before its body is read.
    void setRange(quint64 offset, qint64 size);
    // The body is written here as it arrives instead of being kept.
    void setSink(QIODevice *sink) { m_sink = sink; }
    void setStallTimeout(int milliseconds) { m_stallMs = milliseconds; }

    // Sends the request; finished() follows on this thread's event loop.
    void start(QNetworkAccessManager *manager);
    // Sends the request and waits for the outcome in a local event loop.
    bool run(QNetworkAccessManager *manager);
    // The same through this thread's manager, or a private one for this run:
    // a cache worker keeps one manager for all its reads.
    bool run();

    bool succeeded() const { return m_done && m_failure == NoFailure; }
    Failure failure() const { return m_failure; }
    // Why the transfer failed, in words for the user.
    const QString &reason() const { return m_reason; }
    // Ended by abortAll() or its thread's abort flag: nobody waits for it any more.
    bool cancelled() const { return m_cancelled; }
    QByteArray takeBody() { return std::move(m_body); }
    // The whole file's size that a ranged answer gave; -1 when not told.
    qint64 totalSize() const { return m_total; }
    QUrl url() const { return m_url; }

    // Ends every transfer running in the process now (each within a fraction
    // of a second); transfers started afterwards are not affected. Any thread.
    static void abortAll();
    // Transfers on the calling thread also end while *flag is true (a cache
    // level's quit request). Null clears it.
    static void abortThisThreadWhen(const std::atomic<bool> *flag);
    // A manager kept for the calling thread between its transfers, made at
    // its first transfer after keepThreadManager(), deleted by dropThreadManager();
    // null when the thread keeps none.
    static QNetworkAccessManager *threadManager();
    static void keepThreadManager();
    static void dropThreadManager();
    // A cache worker's start and end: its transfers end once `quit` is set,
    // and it keeps one manager (and its connections) for all its reads.
    static void beginWorker(const std::atomic<bool> *quit);
    static void endWorker();

    // The process's network traffic so far, for the status panel: body bytes
    // received by every transfer, and the transfers started and not ended.
    static quint64 bytesReceivedTotal();
    static int transfersInFlight();

signals:
    void finished();

private slots:
    void headersArrived();
    void bytesArrived();
    void replyFinished();
    void watch();

private:
    bool checkHeaders();
    bool checkRange();
    bool store(const QByteArray &bytes);
    bool inflateBody();
    void fail(Failure failure, const QString &reason);
    void complete();
    qint64 limit() const;

    QUrl m_url;
    // The manager may go first and take its replies with it.
    QPointer<QNetworkReply> m_reply;
    QIODevice *m_sink = nullptr;
    qint64 m_maxBytes = -1;
    bool m_ranged = false;
    quint64 m_offset = 0;
    qint64 m_size = 0;
    qint64 m_total = -1;
    int m_stallMs = kDefaultStallMs;
    bool m_headersChecked = false;
    bool m_compressed = false;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_done = false;
    bool m_cancelled = false;
    Failure m_failure = NoFailure;
    QString m_reason;
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    qint64 m_lastProgressMs = 0;
    qint64 m_windowStartMs = 0;
    qint64 m_windowStartBytes = 0;
    int m_abortGeneration = 0;
    // Counted among the transfers in flight until it completes or goes.
    bool m_inFlight = false;
};
