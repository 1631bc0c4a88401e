#pragma once
// Adaptive frequency model shared by the tcomp encoder and decoder: n counts
// starting at 1, incremented on every coded symbol and halved when their
// total reaches the rescale limit.

#include "cairn/tcomp/range_decoder.h"
#include "cairn/tcomp/range_encoder.h"

#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

class AdaptiveModel {
public:
    AdaptiveModel(uint32_t symbols, uint32_t rescaleLimit)
        : m_counts(symbols, 1), m_total(symbols), m_limit(rescaleLimit)
    {
    }

    uint32_t symbols() const { return uint32_t(m_counts.size()); }

    uint32_t decode(RangeDecoder &decoder)
    {
        const uint32_t target = decoder.target(m_total);
        const uint32_t n = uint32_t(m_counts.size());
        uint32_t below = 0;
        uint32_t s = 0;
        for (; s < n; ++s) {
            const uint32_t next = below + m_counts[s];
            if (next > target)
                break;
            below = next;
        }
        if (s == n) {  // target beyond the total: the stream is not ours
            decoder.fail();
            return n - 1;
        }
        decoder.consume(below, below + m_counts[s]);
        update(s);
        return s;
    }

    void encode(RangeEncoder &encoder, uint32_t s)
    {
        uint32_t below = 0;
        for (uint32_t i = 0; i < s; ++i)
            below += m_counts[i];
        encoder.encode(below, below + m_counts[s], m_total);
        update(s);
    }

private:
    void update(uint32_t s)
    {
        ++m_counts[s];
        // A total at or above the limit rescales. Models with more symbols
        // than the limit (the colour deltas) thus rescale after every symbol,
        // which keeps their total bounded far below the coder's 2^16 floor.
        if (++m_total >= m_limit)
            rescale();
    }

    void rescale()
    {
        m_total = 0;
        for (uint32_t &c : m_counts) {
            c = (c >> 1) + 1;
            m_total += c;
        }
    }

    std::vector<uint32_t> m_counts;
    uint32_t m_total;
    uint32_t m_limit;
};

}  // namespace tcomp
}  // namespace cn
