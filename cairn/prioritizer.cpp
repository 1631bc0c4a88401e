/*
 * Prioritizer drives the metric traversal of a loaded model. For each node expanded, it raises the
 * priority of the tokens of the node's linked patches and stamps them with the current frame.
 * Afterwards, tokens the traversal did not reach get a decayed priority. Expansion stops once the
 * count of expansions below the target error exceeds prefetch_budget.
 */
#include "cairn/prioritizer.h"

#include "cairn/cairn.h"

#include <algorithm>

namespace cn {

bool Prioritizer::expand(uint32_t node, float priority)
{
    if (prefetch_count > prefetch_budget)
        return false;
    // Nodes whose priority is already under the target error are counted against the prefetch
    // budget.
    if (priority < target_error)
        ++prefetch_count; // only prefetched: the current view does not need it
    const NodeRecord &record = m_model->nodes()[node];
    const std::vector<LinkRecord> &links = m_model->links();
    for (uint32_t l = record.first_link; l < record.end_link; ++l) {
        CnToken *token = m_model->getToken(links[l].patch);
        // A patch linked from several nodes keeps the highest priority of this frame.
        token->new_priority = std::max(token->new_priority, priority);
        token->frame = frame;
        // Only tokens for which startManaging returns true are handed to the controller's list, so
        // each is appended once.
        if (token->startManaging() && new_tokens)
            new_tokens->push_back(token);
    }
    return true;
}

void Prioritizer::visit(Cairn *model)
{
    // No traversal happens in any phase other than 3.
    if (model->phase() != 3)
        return;
    prefetch_count = 0;
    traverse(model);
    decayUnreached();
}

void Prioritizer::decayUnreached()
{
    for (CnToken *token : m_model->tokens()) {
        if (!token || token->frame == frame)
            continue;
        // Stamping the frame makes each unreached token decay once per frame; a priority of 10
        // becomes 9.5.
        token->frame = frame;
        token->new_priority = 0.95f * token->priority;
    }
}

} // namespace cn
