/*
 * Compresses 4 x 4 pixel blocks to DXT1 and back. encodeBlock takes the block's mean and finds the
 * colours' main direction with principalAxis. It uses the two pixels lying farthest apart along
 * that direction as end colours, quantises them to RGB565 and gives each pixel the index of the
 * nearest palette colour. decodeBlock rebuilds the same palette with palette() and looks the
 * indices up. encode and decode walk whole images block by block in row order.
 */
#include "memory/dxt1_codec.h"

#include <algorithm>
#include <cmath>

namespace {

quint16 toRgb565(int r, int g, int b)
{
    // Rounds to the nearest code: 255 maps to 31, and 128 maps to (3968 + 127) / 255 = 16.
    auto quantise = [](int v, int maxCode) { return (v * maxCode + 127) / 255; };
    return quint16(quantise(r, 31) << 11 | quantise(g, 63) << 5 | quantise(b, 31));
}

QRgb fromRgb565(quint16 c)
{
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    // Expands by repeating the top bits in the low ones, so code 31 gives 248 | 7 = 255 and code 0
    // gives 0, covering the full byte range.
    return qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

QRgb mix(QRgb a, QRgb b, int wa, int wb)
{
    // Weighted average, rounded to nearest by adding half the weight sum.
    const int sum = wa + wb;
    return qRgb((qRed(a) * wa + qRed(b) * wb + sum / 2) / sum,
                (qGreen(a) * wa + qGreen(b) * wb + sum / 2) / sum,
                (qBlue(a) * wa + qBlue(b) * wb + sum / 2) / sum);
}

void palette(quint16 c0, quint16 c1, QRgb colours[4])
{
    colours[0] = fromRgb565(c0);
    colours[1] = fromRgb565(c1);
    // The order of the two stored colours picks the mode. c0 > c1 gives two mixes at thirds;
    // otherwise there is one midpoint and transparent black.
    if (c0 > c1) {
        colours[2] = mix(colours[0], colours[1], 2, 1);
        colours[3] = mix(colours[0], colours[1], 1, 2);
    } else {
        colours[2] = mix(colours[0], colours[1], 1, 1);
        colours[3] = qRgba(0, 0, 0, 0);
    }
}

int distance2(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The direction along which the block's colours spread most (a few power
// iterations on the colour covariance), so the end colours span the block.
void principalAxis(const QRgb pixels[16], const double mean[3], double axis[3])
{
    // Only the six distinct entries of the symmetric covariance are kept: xx, xy, xz, yy, yz, zz.
    double cov[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        const double d[3] = {qRed(pixels[i]) - mean[0], qGreen(pixels[i]) - mean[1], qBlue(pixels[i]) - mean[2]};
        cov[0] += d[0] * d[0]; cov[1] += d[0] * d[1]; cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1]; cov[4] += d[1] * d[2]; cov[5] += d[2] * d[2];
    }
    double v[3] = {1.0, 1.0, 1.0};
    for (int it = 0; it < 8; ++it) {
        const double n[3] = {cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2],
                             cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2],
                             cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A uniform block has zero covariance, so the loop stops and the axis stays (1, 1, 1),
        // under which every pixel projects equally.
        if (len < 1e-9)
            break;
        v[0] = n[0] / len; v[1] = n[1] / len; v[2] = n[2] / len;
    }
    std::copy(v, v + 3, axis);
}

} // namespace

void Dxt1Codec::encodeBlock(const QRgb pixels[16], uchar out[kBlockBytes])
{
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        mean[0] += qRed(pixels[i]); mean[1] += qGreen(pixels[i]); mean[2] += qBlue(pixels[i]);
    }
    for (double &m : mean)
        m /= 16.0;
    double axis[3];
    principalAxis(pixels, mean, axis);

    int lowest = 0, highest = 0;
    // Strict comparisons keep the first pixel on ties, so a uniform block picks pixel 0 for both
    // ends and c0 equals c1.
    double lowProj = 1e30, highProj = -1e30;
    for (int i = 0; i < 16; ++i) {
        const double p = qRed(pixels[i]) * axis[0] + qGreen(pixels[i]) * axis[1] + qBlue(pixels[i]) * axis[2];
        if (p < lowProj) { lowProj = p; lowest = i; }
        if (p > highProj) { highProj = p; highest = i; }
    }
    quint16 c0 = toRgb565(qRed(pixels[highest]), qGreen(pixels[highest]), qBlue(pixels[highest]));
    quint16 c1 = toRgb565(qRed(pixels[lowest]), qGreen(pixels[lowest]), qBlue(pixels[lowest]));
    // c0 must not be below c1, or a decoder would read the block in three-colour mode with a
    // transparent entry.
    if (c0 < c1)
        std::swap(c0, c1);

    quint32 indices = 0;
    // Equal end colours leave every index 0, which decodes to c0 in either mode.
    if (c0 != c1) {
        // Four-colour mode (c0 > c1): pick the nearest of the four for every pixel.
        QRgb colours[4];
        palette(c0, c1, colours);
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int k = 1; k < 4; ++k)
                if (distance2(pixels[i], colours[k]) < distance2(pixels[i], colours[best]))
                    best = k;
            // Pixel i takes bits 2i and 2i + 1, so pixel 0 sits in the lowest bits of byte 4.
            indices |= quint32(best) << (2 * i);
        }
    }
    // Both colours and the index word are stored little-endian, as decodeBlock reads them.
    out[0] = uchar(c0 & 0xff); out[1] = uchar(c0 >> 8);
    out[2] = uchar(c1 & 0xff); out[3] = uchar(c1 >> 8);
    for (int b = 0; b < 4; ++b)
        out[4 + b] = uchar(indices >> (8 * b));
}

void Dxt1Codec::decodeBlock(const uchar in[kBlockBytes], QRgb pixels[16])
{
    const quint16 c0 = quint16(in[0] | in[1] << 8);
    const quint16 c1 = quint16(in[2] | in[3] << 8);
    QRgb colours[4];
    palette(c0, c1, colours);
    const quint32 indices = quint32(in[4]) | quint32(in[5]) << 8 | quint32(in[6]) << 16 | quint32(in[7]) << 24;
    for (int i = 0; i < 16; ++i)
        pixels[i] = colours[(indices >> (2 * i)) & 3];
}

QByteArray Dxt1Codec::encode(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const int blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
    QByteArray out(blocksX * blocksY * kBlockBytes, Qt::Uninitialized);
    uchar *dst = reinterpret_cast<uchar *>(out.data());
    QRgb block[16];
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            for (int y = 0; y < 4; ++y) {
                // Clamping the row and column repeats the last pixel into partial edge blocks.
                // With w = 6, the second block's columns 4 to 7 read 4, 5, 5, 5.
                const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(std::min(by * 4 + y, h - 1)));
                for (int x = 0; x < 4; ++x)
                    block[y * 4 + x] = row[std::min(bx * 4 + x, w - 1)];
            }
            encodeBlock(block, dst);
            dst += kBlockBytes;
        }
    }
    return out;
}

QImage Dxt1Codec::decode(const QByteArray &blocks, int width, int height)
{
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    // Too few bytes for the block grid gives a null image instead of a partly filled one.
    if (width <= 0 || height <= 0 || blocks.size() < qint64(blocksX) * blocksY * kBlockBytes)
        return QImage();
    // ARGB32, since a three-colour block may decode transparent pixels.
    QImage image(width, height, QImage::Format_ARGB32);
    const uchar *src = reinterpret_cast<const uchar *>(blocks.constData());
    QRgb block[16];
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            decodeBlock(src, block);
            src += kBlockBytes;
            // Pixels of edge blocks that lie beyond the image are decoded but not stored.
            for (int y = 0; y < 4 && by * 4 + y < height; ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(by * 4 + y));
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x)
                    row[bx * 4 + x] = block[y * 4 + x];
            }
        }
    }
    return image;
}
