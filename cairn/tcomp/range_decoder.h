#pragma once
// 32-bit carry-less range decoder over a byte stream of known length.
// Running out of bytes, or an interval the stream cannot contain, does not
// stop the program: the decoder records the failure, keeps returning
// in-range values and the caller checks failed() at stage boundaries.

#include <cstdint>

namespace cn {
namespace tcomp {

class RangeDecoder {
public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 16;

    RangeDecoder(const uint8_t *data, uint32_t length)
        : m_data(data), m_length(length)
    {
        for (int i = 0; i < 4; ++i)
            m_code = (m_code << 8) | nextByte();
    }

    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }

    // Scales the range to a total frequency and returns the target count,
    // which is below the total in a well-formed stream.
    uint32_t target(uint32_t total)
    {
        m_range /= total;
        if (m_range == 0) {  // only reachable with totals no encoder produces
            m_failed = true;
            m_range = 1;
        }
        return (m_code - m_low) / m_range;
    }

    // Takes the interval [from, to) of the scaled range.
    void consume(uint32_t from, uint32_t to)
    {
        m_low += m_range * from;
        m_range *= to - from;
        normalize();
    }

    // A uniformly distributed value of `bits` bits (at most 16).
    uint32_t uniform(int bits)
    {
        m_range >>= bits;
        uint32_t value = (m_code - m_low) / m_range;
        const uint32_t limit = (1u << bits) - 1;
        if (value > limit) {
            m_failed = true;
            value = limit;
        }
        consume(value, value + 1);
        return value;
    }

    uint32_t bytesRead() const { return m_position; }

private:
    uint8_t nextByte()
    {
        if (m_position < m_length)
            return m_data[m_position++];
        m_failed = true;
        return 0;
    }

    void normalize()
    {
        for (;;) {
            if ((m_low ^ (m_low + m_range)) >= kTop) {
                if (m_range >= kBottom)
                    return;
                m_range = (0u - m_low) & (kBottom - 1);
            }
            m_code = (m_code << 8) | nextByte();
            m_range <<= 8;
            m_low <<= 8;
        }
    }

    const uint8_t *m_data;
    uint32_t m_length;
    uint32_t m_position = 0;
    uint32_t m_low = 0;
    uint32_t m_range = 0xFFFFFFFFu;
    uint32_t m_code = 0;
    bool m_failed = false;
};

}  // namespace tcomp
}  // namespace cn
