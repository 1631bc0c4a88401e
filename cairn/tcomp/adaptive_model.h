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
    static constexpr uint32_t kCoderLimit = 1u << 16;
    // Up to this many symbols the search multiplies instead of dividing.
    static constexpr uint32_t kSmallModel = 8;

    AdaptiveModel(uint32_t symbols, uint32_t rescaleLimit)
        : m_counts(symbols, 1), m_total(symbols), m_limit(rescaleLimit)
    {
    }

    uint32_t symbols() const { return uint32_t(m_counts.size()); }

    uint32_t decode(RangeDecoder &decoder)
    {
        const uint32_t scaled = decoder.scale(m_total);
        const uint32_t offset = decoder.offset();
        const uint32_t n = uint32_t(m_counts.size());
        const uint32_t *counts = m_counts.data();
        uint32_t below = 0;
        uint32_t s = 0;
        if (n <= kSmallModel) {
            // scaled x cumulative count <= the scaled total <= range: no overflow.
            for (; s < n; ++s) {
                const uint32_t next = below + counts[s];
                if (offset < scaled * next)
                    break;
                below = next;
            }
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
        // Rescale when the total reaches the limit. A model with more symbols
        // than its limit (the colour deltas) starts past it and keeps
        // counting; it is rescaled once its total reaches the coder's floor
        // of 2^16, beyond which range / total could become 0.
        ++m_total;
        if (m_total == m_limit || m_total >= kCoderLimit)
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
