#pragma once
// DXT1 (S3TC) block compression without alpha: each 4 x 4 pixel block becomes
// two RGB565 end colours and sixteen 2-bit indices into the four colours
// interpolated between them, 8 bytes in all. Used to write the photo mip
// chains (DdsWriter) and by checks that compare decoded blocks with textures.
#include <QByteArray>
#include <QImage>
#include <QRgb>

class Dxt1Codec
{
public:
    static constexpr int kBlockBytes = 8;

    // Compresses one block of 16 pixels (row-major) into 8 bytes.
    static void encodeBlock(const QRgb pixels[16], uchar out[kBlockBytes]);
    // Expands 8 bytes into 16 opaque pixels (or transparent black where a
    // three-colour block asks for it).
    static void decodeBlock(const uchar in[kBlockBytes], QRgb pixels[16]);

    // Whole images: blocks in row order, partial edge blocks padded by
    // repeating the last row and column.
    static QByteArray encode(const QImage &image);
    static QImage decode(const QByteArray &blocks, int width, int height);
};
