/*
 * Walks the node DAG best-first from node 0: visit pushes each node once with its priority,
 * traverse pops the highest, lets expand decide, selects it and visits its links' targets.
 * MetricTraversal ranks nodes by projected error and stops below target_error.
 */
#include "cairn/traversal.h"

#include "cairn/cairn.h"

#include <algorithm>

namespace cn {

namespace {

// a is below b: lower priority, or equal priority and a higher node index.
bool entryLess(const Traversal::Entry &a, const Traversal::Entry &b)
{
    if (a.priority != b.priority)
        return a.priority < b.priority;
    return a.node > b.node;
}

} // namespace

void BitSet::resize(uint32_t size)
{
    m_words.resize((size_t(size) + 31) / 32, 0u);
    // Bits past the old size in the last word may be stale after a shrink.
    if (size > m_size)
        for (uint32_t i = m_size; i < size && (i & 31); ++i)
            m_words[i >> 5] &= ~(1u << (i & 31));
    m_size = size;
}

float Traversal::nodePriority(uint32_t node) { return m_model->nodes()[node].error; }

bool Traversal::expand(uint32_t, float) { return true; }

void Traversal::traverse(Cairn *model)
{
    m_model = model;
    const std::vector<NodeRecord> &nodes = model->nodes();
    m_heap.clear();
    m_visited.clear();
    m_selected.clear();
    if (nodes.empty())
        return; // a model without an index has nothing to traverse
    // The last node is the sink: visit never pushes it, so it is never selected.
    m_sink = uint32_t(nodes.size() - 1);
    m_selected.resize(uint32_t(nodes.size()));

    visit(0);
    const std::vector<LinkRecord> &links = model->links();
    while (!m_heap.empty()) {
        const Entry top = pop();
        // Reset per node so a keepCoarse call affects only this node.
        m_keepCoarse = false;
        // False ends the whole walk; entries still in the heap stay unselected.
        if (!expand(top.node, top.priority))
            break;
        if (m_keepCoarse)
            continue;
        m_selected.set(top.node);
        const NodeRecord &node = nodes[top.node];
        for (uint32_t l = node.first_link; l < node.end_link; ++l)
            visit(links[l].node);
    }
}

void Traversal::visit(uint32_t node)
{
    if (node == m_sink)
        return;
    if (node < m_visited.size()) {
        if (m_visited.test(node))
            return;
    } else {
        m_visited.resize(node + 1);
    }
    push({node, nodePriority(node)});
    // Marked on push, so a node reached through several parents enters the heap once, keeping its
    // first priority.
    m_visited.set(node);
}

void Traversal::push(Entry entry)
{
    m_heap.push_back(entry);
    std::push_heap(m_heap.begin(), m_heap.end(), entryLess);
}

Traversal::Entry Traversal::pop()
{
    std::pop_heap(m_heap.begin(), m_heap.end(), entryLess);
    const Entry top = m_heap.back();
    m_heap.pop_back();
    return top;
}

MetricTraversal::MetricTraversal() : m_metric(new FrustumMetric) {}

float MetricTraversal::nodePriority(uint32_t node)
{
    const NodeRecord &record = m_model->nodes()[node];
    bool visible = false;
    return m_metric->projectedError(record.sphere, record.error, visible);
}

// Pops come largest first, so the first priority below target_error ends the traversal.
bool MetricTraversal::expand(uint32_t, float priority) { return priority >= target_error; }

} // namespace cn
