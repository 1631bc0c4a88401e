#include "memory/mipmap_levels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where the centre of each texel of a row (or column) of `to` texels falls
// in one of `from` texels: the two texels around it and the second's weight.
struct Tap
{
    int first;
    int second;
    int weight; // of the second, in 256ths
};

std::vector<Tap> taps(int from, int to)
{
    std::vector<Tap> result(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const float x = (float(i) + 0.5f) * float(from) / float(to) - 0.5f;
        const float below = std::floor(x);
        const int first = std::max(0, int(below));
        result[size_t(i)] = {first, std::min(first + 1, from - 1), int(std::lround((x - below) * 256.0f))};
    }
    return result;
}

// Rounded to the nearest step, halves up, as the software GL's filter
// does; the offset keeps the shifted value positive.
inline int blend(int a, int b, int weight)
{
    const int kOffset = 256;
    return a + ((((b - a) * weight + 128) + (kOffset << 8)) >> 8) - kOffset;
}

} // namespace

QImage MipmapLevels::next(const QImage &level)
{
    const int width = std::max(1, level.width() / 2);
    const int height = std::max(1, level.height() / 2);
    QImage result(width, height, level.format());
    if (result.isNull())
        return result;
    const std::vector<Tap> across = taps(level.width(), width);
    const std::vector<Tap> down = taps(level.height(), height);
    for (int y = 0; y < height; ++y) {
        const Tap &row = down[size_t(y)];
        const uchar *upper = level.constScanLine(row.first);
        const uchar *lower = level.constScanLine(row.second);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const Tap &column = across[size_t(x)];
            const uchar *a = upper + 4 * column.first, *b = upper + 4 * column.second;
            const uchar *c = lower + 4 * column.first, *d = lower + 4 * column.second;
            for (int channel = 0; channel < 4; ++channel) {
                const int top = blend(a[channel], b[channel], column.weight);
                const int bottom = blend(c[channel], d[channel], column.weight);
                out[4 * x + channel] = uchar(blend(top, bottom, row.weight));
            }
        }
    }
    return result;
}
