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
    // Marks the stream bad. The interval restarts at full width so that the
    // arithmetic that runs on until the caller checks never divides by zero.
    void fail()
    {
        m_failed = true;
        m_low = 0;
        m_range = 0xFFFFFFFFu;
    }

    // Scales the range to a total frequency and returns the scaled range r:
    // the target count is offset() / r. Comparing offset() with r x count
    // finds the symbol of a small model without that second division.
    uint32_t scale(uint32_t total)
    {
        m_range /= total;
        if (m_range == 0) {  // only reachable with totals no encoder produces
            fail();
            m_range /= total;
        }
        return m_range;
    }

    // Distance of the code from the bottom of the interval.
    uint32_t offset() const { return m_code - m_low; }

    // Takes the interval [from, to) of the scaled range.
    void consume(uint32_t from, uint32_t to)
    {
        m_low += m_range * from;
        m_range *= to - from;
        normalize();
    }

    // A uniformly distributed value of `bits` bits (at most 16).
    uint32_t uniform(int bits) { return power2(bits, (1u << bits) - 1); }

    // Value below 2^bits with the range scaled by a shift (exactly range / 2^bits);
    // a value above `limit` fails.
    uint32_t power2(int bits, uint32_t limit)
    {
        m_range >>= bits;
        uint32_t value = (m_code - m_low) / m_range;
        if (value > limit) {
            fail();
            m_range >>= bits;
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
        m_failed = true;  // the interval stays as it is: normalisation must end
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
