#pragma once
// Per-frame pass that gives every patch met on the way to the target error,
// and up to a prefetch budget beyond it, a priority for the patch caches.
#include "cairn/traversal.h"

#include <cstdint>
#include <vector>

class CnToken;

namespace cn {

class Prioritizer : public MetricTraversal
{
public:
    bool expand(uint32_t node, float priority) override;
    // The prioritizing pass; only for a model whose tables are loaded.
    void visit(Cairn *model);

    uint32_t frame = 0;
    uint32_t prefetch_budget = 200;
    uint32_t prefetch_count = 0;
    float scale = 1.0f;
    // Tokens new to the caches are appended here (the controller's list).
    std::vector<CnToken *> *new_tokens = nullptr;

private:
    void decayUnreached();
};

} // namespace cn
