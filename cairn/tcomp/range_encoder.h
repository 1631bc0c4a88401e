#pragma once
// 32-bit carry-less range encoder, the exact counterpart of RangeDecoder.

#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

class RangeEncoder {
public:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 16;

    explicit RangeEncoder(std::vector<char> &out) : m_out(out) {}

    // Encodes the interval [from, to) out of `total`.
    void encode(uint32_t from, uint32_t to, uint32_t total)
    {
        m_range /= total;
        m_low += m_range * from;
        m_range *= to - from;
        normalize();
    }

    // A uniformly distributed value of `bits` bits (at most 16).
    void uniform(uint32_t value, int bits)
    {
        m_range >>= bits;
        m_low += m_range * value;
        normalize();
    }

    // Writes the final four bytes: the decoder reads exactly as many bytes
    // as the encoder wrote.
    void finish()
    {
        for (int i = 0; i < 4; ++i) {
            m_out.push_back(char(m_low >> 24));
            m_low <<= 8;
        }
    }

private:
    void normalize()
    {
        for (;;) {
            if ((m_low ^ (m_low + m_range)) >= kTop) {
                if (m_range >= kBottom)
                    return;
                m_range = (0u - m_low) & (kBottom - 1);
            }
            m_out.push_back(char(m_low >> 24));
            m_range <<= 8;
            m_low <<= 8;
        }
    }

    std::vector<char> &m_out;
    uint32_t m_low = 0;
    uint32_t m_range = 0xFFFFFFFFu;
};

}  // namespace tcomp
}  // namespace cn
