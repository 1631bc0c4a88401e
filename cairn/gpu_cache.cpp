#include "cairn/gpu_cache.h"

#include "cairn/cairn.h"

namespace cn {

int GpuCache::get(CnToken *token)
{
    // The patch is uploaded at its first draw: that frame has to be asked for.
    if (!m_arrivalAnnounced.exchange(true))
        emit arrivals.arrived();
    return int(token->size);
}

int GpuCache::drop(CnToken *token)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_dropQueue.push_back(token);
    return int(token->size);
}

void GpuCache::deleteQueued()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (CnToken *token : m_dropQueue)
        // A token readmitted and drawn since its drop is still in use.
        if (token->vbo != 0 && token->count.load() < 0)
            token->owner->dropPatch(token);
    m_dropQueue.clear();
}

size_t GpuCache::queued()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_dropQueue.size();
}

} // namespace cn
