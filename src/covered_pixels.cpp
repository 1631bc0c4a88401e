/*
 * Keeps one bit per bar pixel in rows of 64-bit words. Adding a rect ORs its bits in, and
 * uncoveredBounds masks the rect with the inverted words. Both walk the rect through forEachWord,
 * which clips it to the bar.
 */
#include "src/covered_pixels.h"

#include <algorithm>

CoveredPixels::CoveredPixels(int width, int height)
    : _width(std::max(width, 0))
    , _height(std::max(height, 0))
    , _wordsPerRow((_width + 63) / 64)
    , _bits(size_t(_wordsPerRow) * size_t(_height), 0)
{
}

template <typename Visit>
bool CoveredPixels::forEachWord(const PileOcclusion::PixelRect &rect, Visit visit) const
{
    const int x0 = std::max(rect.x0, 0);
    const int x1 = std::min(rect.x1, _width - 1);
    const int y0 = std::max(rect.y0, 0);
    const int y1 = std::min(rect.y1, _height - 1);
    // A rect wholly outside the bar visits nothing.
    if (x0 > x1 || y0 > y1)
        return true;
    const int w0 = x0 / 64;
    const int w1 = x1 / 64;
    for (int y = y0; y <= y1; ++y) {
        const size_t row = size_t(y) * size_t(_wordsPerRow);
        for (int w = w0; w <= w1; ++w) {
            const int from = w == w0 ? x0 % 64 : 0;
            const int to = w == w1 ? x1 % 64 : 63;
            // Builds a mask of bits from..to: with from = 3 and to = 5, all ones shifted right by
            // 61 leaves 0b111, which is then shifted left by 3; a full word has from = 0, to = 63
            // and no shift.
            const std::uint64_t bits = (~std::uint64_t(0) >> (63 - (to - from))) << from;
            if (!visit(row + size_t(w), bits))
                return false;
        }
    }
    return true;
}

void CoveredPixels::add(const PileOcclusion::PixelRect &rect)
{
    forEachWord(rect, [this](size_t word, std::uint64_t bits) {
        _bits[word] |= bits;
        return true;
    });
}

PileOcclusion::PixelRect CoveredPixels::uncoveredBounds(const PileOcclusion::PixelRect &rect) const
{
    // Starts as an empty rect that each open pixel widens, so a fully covered rect comes back
    // empty.
    PileOcclusion::PixelRect bounds{_width, _height, -1, -1};
    forEachWord(rect, [&](size_t word, std::uint64_t bits) {
        const std::uint64_t open = ~_bits[word] & bits;
        if (open != 0) {
            const int base = int(word % size_t(_wordsPerRow)) * 64;
            const int y = int(word / size_t(_wordsPerRow));
            // The lowest set bit is the leftmost open column in the word, and 63 minus the leading
            // zeros is the rightmost.
            bounds.x0 = std::min(bounds.x0, base + __builtin_ctzll(open));
            bounds.x1 = std::max(bounds.x1, base + 63 - __builtin_clzll(open));
            bounds.y0 = std::min(bounds.y0, y);
            bounds.y1 = std::max(bounds.y1, y);
        }
        return true;
    });
    return bounds;
}
