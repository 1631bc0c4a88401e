#pragma once
// Byte ranges of a .crn file on an HTTP server, fetched with "Range" requests
// through HttpTransfer (exact range checked, stalls and aborts handled).
// Synchronous reads ask for the aligned blocks around the range once the
// file's size is known, and serve later reads from the blocks kept.
// Asynchronous reads go through a manager of the creating thread; synchronous
// reads (from a cache worker) through the worker's kept manager, or one made
// for the read. A server that ignores "Range" is asked for the whole file
// once; every range is then served from that copy.
#include "cairn/data_source.h"
#include "cairn/range_blocks.h"

#include <QMutex>
#include <QNetworkAccessManager>

#include <atomic>
#include <memory>
#include <vector>

class HttpTransfer;
class QTemporaryFile;

namespace cn {

class HttpSource : public DataSource
{
    Q_OBJECT
public:
    explicit HttpSource(const QString &location, QObject *parent = nullptr);
    ~HttpSource() override;

    char *load(quint64 offset, int size, bool async) override;
    void release(char *mem, quint64 offset, int size, bool write_back) override;

    // The largest whole copy kept for a server that ignores ranges.
    static constexpr qint64 MAX_WHOLE_COPY_BYTES = qint64(8) << 30;
    // Whether the last failed synchronous read is worth repeating later.
    bool lastFailureTransient() const override { return m_lastTransient.load(); }

private:
    struct Pending
    {
        quint64 offset;
        int size;
    };

    char *loadSync(quint64 offset, int size);
    void loadAsync(quint64 offset, int size);
    void rangeArrived(HttpTransfer *transfer, Pending range);
    void startWholeCopy();
    void wholeCopyArrived();
    bool fetchWholeCopy();
    char *readCopy(quint64 offset, int size);
    char *takeBody(HttpTransfer &transfer, int size);
    void deliver(char *mem, int size);
    void noteFileSize(const HttpTransfer &transfer);
    void reportError(const QString &reason) const;

    QNetworkAccessManager m_asyncManager;
    QMutex m_syncLock;              // one synchronous read at a time
    RangeBlocks m_blocks;           // under m_syncLock
    std::atomic<qint64> m_fileSize{-1}; // from a ranged answer; -1: not known yet
    QMutex m_copyLock;              // guards the whole copy
    std::atomic<bool> m_rangesIgnored{false};
    std::unique_ptr<QTemporaryFile> m_copy; // complete when set
    HttpTransfer *m_wholeTransfer = nullptr;
    std::unique_ptr<QTemporaryFile> m_partialCopy;
    std::vector<Pending> m_waiting;  // asynchronous reads waiting for the copy
    std::vector<HttpTransfer *> m_inFlight;
    std::atomic<bool> m_lastTransient{false};
};

} // namespace cn
