#pragma once
// Adaptive frequency models shared by the tcomp encoder and decoder: n counts
// starting at 1, incremented on every coded symbol and halved when their
// total reaches the rescale limit. FixedModel holds a small alphabet inline
// (the hot models of positions and connectivity); AdaptiveModel any size.

#include "cairn/tcomp/range_decoder.h"
#include "cairn/tcomp/range_encoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

namespace model {

constexpr uint32_t kCoderLimit = 1u << 16;
// Up to this many symbols the search multiplies instead of dividing.
constexpr uint32_t kSmallModel = 8;

inline void rescale(uint32_t *counts, uint32_t n, uint32_t &total)
{
    total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        counts[i] = (counts[i] >> 1) + 1;
        total += counts[i];
    }
}

// Rescale when the total reaches the limit. A model with more symbols than
// its limit (the colour deltas) starts past it and keeps counting; it is
// rescaled once its total reaches the coder's floor of 2^16, beyond which
// range / total could become 0.
// Returns whether the counts were rescaled.
inline bool update(uint32_t *counts, uint32_t n, uint32_t &total, uint32_t limit, uint32_t s)
{
    ++counts[s];
    ++total;
    if (total != limit && total < kCoderLimit)
        return false;
    rescale(counts, n, total);
    return true;
}

inline uint32_t decode(RangeDecoder &decoder, uint32_t *counts, uint32_t n, uint32_t &total,
                       uint32_t limit)
{
    const uint32_t scaled = decoder.scale(total);
    const uint32_t offset = decoder.offset();
    uint32_t below = 0;
    uint32_t s = 0;
    if (n <= kSmallModel) {
        // Count the cumulative bounds at or below the offset, without
        // branches: symbols of a small alphabet are hard to predict.
        // scaled x cumulative count <= the scaled total <= range: no overflow.
        uint32_t cumulative = 0;
        for (uint32_t k = 0; k + 1 < n; ++k) {
            cumulative += counts[k];
            const bool above = offset >= scaled * cumulative;
            s += above;
            below = above ? cumulative : below;
        }
        if (offset >= scaled * total)
            s = n;
    } else {
        const uint32_t target = offset / scaled;
        for (; s < n; ++s) {
            const uint32_t next = below + counts[s];
            if (next > target)
                break;
            below = next;
        }
    }
    if (s == n) {  // target beyond the total: the stream is not ours
        decoder.fail();
        return n - 1;
    }
    decoder.consume(below, below + counts[s]);
    update(counts, n, total, limit, s);
    return s;
}

inline void encode(RangeEncoder &encoder, uint32_t *counts, uint32_t n, uint32_t &total,
                   uint32_t limit, uint32_t s)
{
    uint32_t below = 0;
    for (uint32_t i = 0; i < s; ++i)
        below += counts[i];
    encoder.encode(below, below + counts[s], total);
    update(counts, n, total, limit, s);
}

}  // namespace model

// Any alphabet size (colour deltas, normal residuals). Besides the counts it
// keeps their sums per block of 16 symbols, so that finding a symbol of a
// large alphabet skips whole blocks; the coded values are the same.
class AdaptiveModel {
public:
    static constexpr uint32_t kBlockBits = 4;

    AdaptiveModel(uint32_t symbols, uint32_t rescaleLimit)
        : m_counts(symbols, 1), m_blocks(((symbols - 1) >> kBlockBits) + 1, 0),
          m_total(symbols), m_limit(rescaleLimit)
    {
        sumBlocks();
    }

    uint32_t symbols() const { return uint32_t(m_counts.size()); }

    uint32_t decode(RangeDecoder &decoder)
    {
        const uint32_t n = symbols();
        if (n <= model::kSmallModel)
            return model::decode(decoder, m_counts.data(), n, m_total, m_limit);
        const uint32_t target = decoder.offset() / decoder.scale(m_total);
        const uint32_t blocks = uint32_t(m_blocks.size());
        uint32_t below = 0;
        uint32_t b = 0;
        while (b < blocks && below + m_blocks[b] <= target)
            below += m_blocks[b++];
        if (b == blocks) {  // target beyond the total: the stream is not ours
            decoder.fail();
            return n - 1;
        }
        // The symbol lies in block b: below + block sum > target.
        uint32_t s = b << kBlockBits;
        while (below + m_counts[s] <= target)
            below += m_counts[s++];
        decoder.consume(below, below + m_counts[s]);
        update(s);
        return s;
    }

    void encode(RangeEncoder &encoder, uint32_t s)
    {
        uint32_t below = 0;
        for (uint32_t b = 0; b < (s >> kBlockBits); ++b)
            below += m_blocks[b];
        for (uint32_t i = s & ~((1u << kBlockBits) - 1); i < s; ++i)
            below += m_counts[i];
        encoder.encode(below, below + m_counts[s], m_total);
        update(s);
    }

private:
    void update(uint32_t s)
    {
        ++m_blocks[s >> kBlockBits];
        if (model::update(m_counts.data(), symbols(), m_total, m_limit, s))
            sumBlocks();
    }

    void sumBlocks()
    {
        std::fill(m_blocks.begin(), m_blocks.end(), 0);
        for (uint32_t i = 0; i < symbols(); ++i)
            m_blocks[i >> kBlockBits] += m_counts[i];
    }

    std::vector<uint32_t> m_counts;
    std::vector<uint32_t> m_blocks;
    uint32_t m_total;
    uint32_t m_limit;
};

template <uint32_t N>
class FixedModel {
public:
    explicit FixedModel(uint32_t rescaleLimit) : m_total(N), m_limit(rescaleLimit)
    {
        for (uint32_t &c : m_counts)
            c = 1;
    }

    static constexpr uint32_t symbols() { return N; }

    uint32_t decode(RangeDecoder &decoder)
    {
        return model::decode(decoder, m_counts, N, m_total, m_limit);
    }

    void encode(RangeEncoder &encoder, uint32_t s)
    {
        model::encode(encoder, m_counts, N, m_total, m_limit, s);
    }

private:
    uint32_t m_counts[N];
    uint32_t m_total;
    uint32_t m_limit;
};

}  // namespace tcomp
}  // namespace cn
