/*
 * Builds a DXT1 DDS file in memory and writes it out. header() fills the 128-byte head with the
 * fields DdsHeader::read checks. toBytes() appends each level compressed by Dxt1Codec, halving the
 * picture between levels. write() saves the bytes through QSaveFile.
 */
#include "memory/dds_writer.h"

#include "memory/dds_header.h"
#include "memory/dxt1_codec.h"

#include <QSaveFile>

namespace {

constexpr quint32 kFlagsCaps = 0x1, kFlagsHeight = 0x2, kFlagsWidth = 0x4, kFlagsPixelFormat = 0x1000,
                  kFlagsMipMapCount = 0x20000, kFlagsLinearSize = 0x80000;
constexpr quint32 kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr quint32 kPixelFormatFourCC = 0x4;

void put32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

QByteArray header(int width, int height, int levels)
{
    QByteArray h(DdsHeader::kBytes, '\0');
    h[0] = 'D'; h[1] = 'D'; h[2] = 'S'; h[3] = ' ';
    // The header size here and the pixel-format size of 32 below are the fixed values
    // DdsHeader::read insists on.
    put32(h, 4, 124);
    // The mip-count flag, and the complex and mip-map caps further down, are set only when there
    // is more than one level.
    put32(h, 8, kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat | kFlagsLinearSize
                    | (levels > 1 ? kFlagsMipMapCount : 0));
    put32(h, 12, quint32(height));
    put32(h, 16, quint32(width));
    // Linear size: the byte count of level 0 alone.
    put32(h, 20, quint32(DdsHeader::levelBytes(width, height, 0)));
    put32(h, 28, quint32(levels));
    put32(h, 76, 32);
    put32(h, 80, kPixelFormatFourCC);
    h[84] = 'D'; h[85] = 'X'; h[86] = 'T'; h[87] = '1';
    put32(h, 108, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipMap : 0));
    return h;
}

} // namespace

int DdsWriter::chainLength(int width, int height)
{
    // Counts halvings until a side reaches zero. 5 x 3 counts, then 2 x 1 counts, then 1 x 0 stops
    // the loop, so there are 2 levels.
    int levels = 0;
    while (width > 0 && height > 0) {
        ++levels;
        width /= 2;
        height /= 2;
    }
    return levels;
}

QImage DdsWriter::halve(const QImage &source)
{
    // The conversion makes each scan line a run of QRgb words, as the pointer casts below assume.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    // An odd last row or column has no partner and is dropped.
    const int w = image.width() / 2, h = image.height() / 2;
    QImage half(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(image.constScanLine(2 * y));
        const QRgb *b = reinterpret_cast<const QRgb *>(image.constScanLine(2 * y + 1));
        QRgb *out = reinterpret_cast<QRgb *>(half.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
            // Starting each sum at 2 rounds the average to nearest: 1, 2, 2, 2 sum to 9 with the
            // bias and give 2.
            int r = 2, g = 2, bl = 2;
            for (QRgb q : p) {
                r += qRed(q); g += qGreen(q); bl += qBlue(q);
            }
            out[x] = qRgb(r / 4, g / 4, bl / 4);
        }
    }
    return half;
}

QByteArray DdsWriter::toBytes(const QImage &image, int levels)
{
    if (image.isNull())
        return QByteArray();
    const int chain = chainLength(image.width(), image.height());
    // A count of 0, a negative count, or one longer than the chain writes the whole chain.
    if (levels <= 0 || levels > chain)
        levels = chain;
    QByteArray bytes = header(image.width(), image.height(), levels);
    QImage level = image;
    for (int lvl = 0; lvl < levels; ++lvl) {
        if (lvl > 0)
            level = halve(level);
        bytes += Dxt1Codec::encode(level);
    }
    return bytes;
}

bool DdsWriter::write(const QImage &image, const QString &path, int levels, QString *error)
{
    const QByteArray bytes = toBytes(image, levels);
    QSaveFile file(path);
    // The test short-circuits: an empty result never opens the file, and commit() replaces the
    // target only after every byte was written.
    const bool ok = !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!ok && error)
        *error = bytes.isEmpty() ? QStringLiteral("empty picture") : file.errorString();
    return ok;
}
