#pragma once
// GPU level of the patch caches. It only accounts: patches are uploaded by
// the renderer at their first draw, and the buffers of dropped patches are
// queued here for the GUI thread to delete at the next frame start.
#include "cache/cache.h"
#include "cairn/cn_token.h"

#include <mutex>
#include <vector>

namespace cn {

class GpuCache : public Cache<CnToken>
{
public:
    explicit GpuCache(quint64 capacity) : Cache<CnToken>(capacity) {}
    int size(CnToken *token) override { return int(token->size); }
    int get(CnToken *token) override { return int(token->size); }
    int drop(CnToken *token) override;

    // GUI thread, GL context current: deletes the buffers of every queued token.
    void deleteQueued();
    size_t queued();

private:
    std::mutex m_queueLock;
    std::vector<CnToken *> m_dropQueue;
};

} // namespace cn
