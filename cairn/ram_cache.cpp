#include "cairn/ram_cache.h"

#include "cairn/cairn.h"

namespace cn {

int RamCache::get(CnToken *token)
{
    // A patch that failed once fails again: no second read, no second log line.
    if (token->unloadable.load())
        return -1;
    const PatchView view = token->owner->loadPatch(token->patch);
    ++patches_read;
    bytes_read += token->owner->patches()[token->patch].size;
    token->mem = view.valid() ? view.mem : nullptr;
    if (!token->mem) {
        token->unloadable.store(true);
        return -1;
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
