#include "cairn/ram_cache.h"

#include "base/http_transfer.h"
#include "cairn/cairn.h"

namespace cn {

void RamCache::begin()
{
    HttpTransfer::beginWorker(&quit);
}

void RamCache::end()
{
    HttpTransfer::endWorker();
}

int RamCache::get(CnToken *token)
{
    // A damaged patch fails again: no second read, no second log line.
    if (token->unloadable.load())
        return LOAD_FAILED_FOR_GOOD;
    bool retryable = false;
    const PatchView view = token->owner->loadPatch(token->patch, &retryable);
    ++patches_read;
    bytes_read += token->owner->patches()[token->patch].size;
    token->mem = view.valid() ? view.mem : nullptr;
    if (!token->mem) {
        // A read that may pass later is tried again after the level's back-off.
        if (retryable)
            return -1;
        token->unloadable.store(true);
        return LOAD_FAILED_FOR_GOOD;
    }
    token->size = view.size;
    return int(token->size);
}

int RamCache::drop(CnToken *token)
{
    if (token->mem)
        token->owner->releasePatch(token->patch, token->mem);
    token->mem = nullptr;
    return int(token->size);
}

} // namespace cn
