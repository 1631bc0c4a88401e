#pragma once
// RAM level of the patch caches: reads and decodes patches on its thread.
#include "cache/cache.h"
#include "cairn/cn_token.h"

#include <atomic>

namespace cn {

class RamCache : public Cache<CnToken>
{
public:
    explicit RamCache(quint64 capacity) : Cache<CnToken>(capacity) {}
    int size(CnToken *token) override { return int(token->size); }
    int get(CnToken *token) override;
    int drop(CnToken *token) override;
    void begin() override;
    void end() override;

    // Patches read and their stored bytes, since the start of the program.
    std::atomic<quint64> patches_read{0};
    std::atomic<quint64> bytes_read{0};
};

} // namespace cn
