#pragma once
// GPU level of the patch caches. It only accounts: patches are uploaded by
// the renderer at their first draw, and the buffers of dropped patches are
// queued here for the GUI thread to delete at the next frame start.
#include "cache/cache.h"
#include "cairn/cn_token.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

namespace cn {

// Announces, from the cache's thread, that a patch became drawable.
class PatchArrivals : public QObject
{
    Q_OBJECT
signals:
    void arrived();
};

class GpuCache : public Cache<CnToken>
{
public:
    explicit GpuCache(quint64 capacity) : Cache<CnToken>(capacity) {}
    int size(CnToken *token) override { return int(token->size); }
    int get(CnToken *token) override;
    int drop(CnToken *token) override;

    // GUI thread, GL context current: deletes the buffers of every queued token.
    void deleteQueued();
    size_t queued();
    // GUI thread, at the start of a frame: arrivals from now on ask for another.
    void rearmArrivals() { m_arrivalAnnounced.store(false); }

    // One announcement per frame, however many patches arrive.
    PatchArrivals arrivals;

private:
    std::mutex m_queueLock;
    std::vector<CnToken *> m_dropQueue;
    std::atomic<bool> m_arrivalAnnounced{false};
};

} // namespace cn
