// The DXT1 block codec behind the project's DDS files.
#include "memory/dxt1_codec.h"
#include "tests/memory/test_pictures.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Sets all 16 texels of a 4 x 4 block to one colour.
void fill(QRgb block[16], QRgb colour)
{
    for (int i = 0; i < 16; ++i)
        block[i] = colour;
}

} // namespace

TEST(Dxt1Codec, ColoursExactInRgb565SurviveUnchanged)
{
    // Channels of 0 and 255 expand back exactly from 5 and 6 bits, so black, white and the pure
    // primaries must come back bit for bit.
    for (QRgb colour : {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        QRgb in[16], out[16];
        uchar bytes[8];
        fill(in, colour);
        Dxt1Codec::encodeBlock(in, bytes);
        Dxt1Codec::decodeBlock(bytes, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], colour);
    }
}

TEST(Dxt1Codec, TwoColourBlocksKeepBothColoursApart)
{
    QRgb in[16], out[16];
    uchar bytes[8];
    // Every third texel (6 of 16) is near white and the rest near black; the tolerance of 8 covers
    // the 5-bit red and blue steps.
    for (int i = 0; i < 16; ++i)
        in[i] = (i % 3 == 0) ? qRgb(248, 252, 248) : qRgb(8, 12, 16);
    Dxt1Codec::encodeBlock(in, bytes);
    Dxt1Codec::decodeBlock(bytes, out);
    for (int i = 0; i < 16; ++i) {
        EXPECT_LE(std::abs(qRed(out[i]) - qRed(in[i])), 8) << i;
        EXPECT_LE(std::abs(qGreen(out[i]) - qGreen(in[i])), 8) << i;
        EXPECT_LE(std::abs(qBlue(out[i]) - qBlue(in[i])), 8) << i;
    }
}

TEST(Dxt1Codec, EncodedBlocksAreAlwaysOpaque)
{
    // A three-colour block (first end colour not above the second) would turn
    // index 3 into transparent black; the encoder must never produce one that uses it.
    QRandomGenerator random(7);
    // The fixed seed makes the 2000 blocks the same on every run; every fourth block is flat, the
    // rest are random opaque colours.
    for (int trial = 0; trial < 2000; ++trial) {
        QRgb in[16], out[16];
        uchar bytes[8];
        const QRgb base = random.generate() | 0xff000000u;
        for (int i = 0; i < 16; ++i)
            in[i] = (trial % 4 == 0) ? base : (random.generate() | 0xff000000u);
        // Every fifth trial changes one texel's red by 4, so the flat blocks among them (every
        // twentieth trial) differ by one slight step.
        if (trial % 5 == 0)
            in[trial % 16] = qRgb(qRed(base) ^ 4, qGreen(base), qBlue(base)); // nearly flat
        Dxt1Codec::encodeBlock(in, bytes);
        Dxt1Codec::decodeBlock(bytes, out);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(qAlpha(out[i]), 255) << "trial " << trial;
    }
}

TEST(Dxt1Codec, PhotosKeepTheirLookAndOddSizesUsePaddedBlocks)
{
    const QImage photo = memorytest::photoPicture(203, 157, 1);
    const QByteArray blocks = Dxt1Codec::encode(photo);
    // 203 x 157 rounds up to 51 x 40 blocks of 8 bytes, 16320 bytes, and decoding crops back to
    // the picture's size.
    EXPECT_EQ(blocks.size(), 51 * 40 * 8);
    const QImage decoded = Dxt1Codec::decode(blocks, 203, 157);
    ASSERT_EQ(decoded.size(), photo.size());
    EXPECT_LT(memorytest::meanChannelDifference(decoded, photo), 4.0);

    // Too few bytes for the size, or a zero width, yields a null image instead of a partial one.
    EXPECT_TRUE(Dxt1Codec::decode(blocks.left(100), 203, 157).isNull());
    EXPECT_TRUE(Dxt1Codec::decode(blocks, 0, 157).isNull());
}
