#pragma once
// Best-first traversal of a model's node DAG: nodes leave a max-heap by
// priority (ties: lowest index first) and are expanded until `expand` says
// stop. `selected` is then a cut through the DAG.
#include "cairn/frustum_metric.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cn {

class Cairn;

// A bit per node, packed 32 to a word.
class BitSet
{
public:
    void clear() { m_words.clear(), m_size = 0; }
    void resize(uint32_t size);
    uint32_t size() const { return m_size; }
    bool test(uint32_t i) const { return (m_words[i >> 5] >> (i & 31)) & 1u; }
    void set(uint32_t i) { m_words[i >> 5] |= 1u << (i & 31); }

private:
    std::vector<uint32_t> m_words;
    uint32_t m_size = 0;
};

class Traversal
{
public:
    struct Entry
    {
        uint32_t node;
        float priority;
    };

    virtual ~Traversal() = default;
    virtual float nodePriority(uint32_t node);
    virtual bool expand(uint32_t node, float priority);

    void traverse(Cairn *model);

    Cairn *model() const { return m_model; }
    const BitSet &selected() const { return m_selected; }
    const BitSet &visited() const { return m_visited; }

protected:
    // Called from expand: the node stays unrefined (its children are not
    // visited through it) but the traversal goes on with the other nodes.
    void keepCoarse() { m_keepCoarse = true; }

    Cairn *m_model = nullptr;
    uint32_t m_sink = 0;

private:
    void visit(uint32_t node);
    void push(Entry entry);
    Entry pop();

    std::vector<Entry> m_heap;
    BitSet m_visited;
    BitSet m_selected;
    bool m_keepCoarse = false;
};

class MetricTraversal : public Traversal
{
public:
    MetricTraversal();
    float nodePriority(uint32_t node) override;
    bool expand(uint32_t node, float priority) override;

    FrustumMetric &frustumMetric() { return *m_metric; }
    Metric *metric() const { return m_metric.get(); }

    float target_error = 4.0f;

protected:
    std::unique_ptr<FrustumMetric> m_metric;
};

} // namespace cn
