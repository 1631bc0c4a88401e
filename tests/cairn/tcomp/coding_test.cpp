// The value mappings and the range coder pair of the tcomp codec.
#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/range_decoder.h"
#include "cairn/tcomp/range_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace cn::tcomp;

// Codes alternate between non-negative and negative values, so the magnitude grows by one every
// two codes: 5 decodes to -3 and 6 to 3.
TEST(TcompCoding, ZigzagAlternatesSigns)
{
    const int64_t expected[] = {0, -1, 1, -2, 2, -3, 3};
    for (uint64_t u = 0; u < 7; ++u)
        EXPECT_EQ(zigzagDecode(u), expected[u]) << u;
    EXPECT_EQ(zigzagDecode(5), -3);
    EXPECT_EQ(zigzagDecode(6), 3);
    // The round trip covers values just past 16 bits and past 32 bits of either sign, so
    // zigzagEncode must not narrow its argument.
    for (int64_t v : {int64_t(0), int64_t(-1), int64_t(65535), int64_t(-65536), int64_t(1) << 40,
                      -(int64_t(1) << 40)})
        EXPECT_EQ(zigzagDecode(zigzagEncode(v)), v) << v;
}

// The expected bytes move the value into the top of the byte and leave the low bits zero, rather
// than stretching it to full scale: 31 in 5 bits is 31 << 3 = 248, not 255, and 1 in 1 bit is 128.
// Only 8-bit input keeps 255.
TEST(TcompCoding, ColourScaling)
{
    EXPECT_EQ(colourByte(31, 5), 248);
    EXPECT_EQ(colourByte(16, 5), 128);
    EXPECT_EQ(colourByte(63, 6), 252);
    EXPECT_EQ(colourByte(255, 8), 255);
    EXPECT_EQ(colourByte(1, 1), 128);
}

TEST(TcompCoding, PowerOfTwoByRepeatedSquaring)
{
    // Exponents from -149, the smallest float subnormal, to 127, the largest normal exponent, must
    // match ldexp exactly. Below that the result underflows to zero, and from 128 on it is
    // infinite, up to the ends of the 16-bit range.
    for (int e = -149; e <= 127; ++e)
        EXPECT_EQ(powerOfTwo(e), std::ldexp(1.0f, e)) << e;
    EXPECT_EQ(powerOfTwo(-1), 0.5f);
    EXPECT_EQ(powerOfTwo(-200), 0.0f);
    EXPECT_TRUE(std::isinf(powerOfTwo(128)));
    EXPECT_TRUE(std::isinf(powerOfTwo(32767)));
    EXPECT_EQ(powerOfTwo(-32768), 0.0f);
}

TEST(TcompCoding, MortonInterleavesXYZFromBitZero)
{
    // x takes bit 0, y bit 1 and z bit 2, and the next bit of x lands at bit 3, so 2 in x gives 8.
    EXPECT_EQ(mortonCode(1, 0, 0), 1u);
    EXPECT_EQ(mortonCode(0, 1, 0), 2u);
    EXPECT_EQ(mortonCode(0, 0, 1), 4u);
    EXPECT_EQ(mortonCode(2, 0, 0), 8u);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        // Components are masked to 21 bits, so the three fill 63 bits of the code. compactBits
        // keeps every third bit from bit 0, and shifting by 1 or 2 first selects y or z.
        const uint32_t x = rng() & 0x1FFFFF, y = rng() & 0x1FFFFF, z = rng() & 0x1FFFFF;
        const uint64_t code = mortonCode(x, y, z);
        EXPECT_EQ(compactBits(code), x);
        EXPECT_EQ(compactBits(code >> 1), y);
        EXPECT_EQ(compactBits(code >> 2), z);
    }
}

TEST(TcompCoding, DequantizeSpansTheCube)
{
    // A code maps to min plus code / 2^bits of the span: 2048 of 4096 on [2, 4] gives 3, and 3 of
    // 4 on [-1, 1] gives 0.5. The top code therefore stays one step short of max.
    EXPECT_EQ(dequantize(2.0f, 4.0f, 0, 12), 2.0f);
    EXPECT_EQ(dequantize(2.0f, 4.0f, 2048, 12), 3.0f);
    EXPECT_EQ(dequantize(-1.0f, 1.0f, 3, 2), 0.5f);
}

TEST(TcompCoding, NormalComponentClampsTheEstimate)
{
    // h = 512: the estimate 1.0 is clamped to 511 / 512.
    EXPECT_EQ(normalComponent(1.0f, 0, 512), int16_t(511.0f * 32767.0f / 512.0f));
    EXPECT_EQ(normalComponent(0.0f, 512, 512), 32767);
    EXPECT_EQ(normalComponent(0.0f, -512, 512), -32767);
    EXPECT_EQ(normalComponent(0.0f, -1, 512), -63);  // -63.99 truncates toward zero
    // Residuals no encoder writes stay within the 16-bit unit range.
    EXPECT_EQ(normalComponent(1.0f, 511, 512), 32767);
    EXPECT_EQ(normalComponent(-1.0f, -512, 512), -32767);
    // The encoder's residuals never need that clamp, and still land within
    // a step of any target their alphabet reaches.
    for (int32_t h : {2, 512, 16384}) {
        for (float estimate = -1.0f; estimate <= 1.0f; estimate += 1.0f / 64) {
            for (float target = -32767.0f; target <= 32767.0f; target += 32767.0f / 100) {
                const int32_t r = normalResidual(estimate, target, h);
                // q is the clamped estimate in residual units, kept within 1 - h .. h - 1. stored
                // repeats the arithmetic the expectations above check, before any 16-bit clamp.
                const double q = std::min(std::max(double(estimate) * h, 1.0 - h), h - 1.0);
                const double stored = (r + q) * 32767.0 / h;
                ASSERT_LE(std::fabs(stored), 32767.0) << h << " " << estimate << " " << target;
                // The residual alphabet reaches q - h .. q + h - 1 in scaled units, so reachable
                // is the target clamped to what some residual can express. stored may differ from
                // it by one step of 32767 / h, plus one for truncation.
                const double reachable = std::min(std::max(double(target), (q - h) * 32767.0 / h),
                                                  (q + h - 1) * 32767.0 / h);
                ASSERT_LE(std::fabs(reachable - stored), 32767.0 / h + 1);
            }
        }
    }
    // With x and y together past the unit length, as with 30000 and 30000, the magnitude is 0
    // rather than the root of a negative number.
    EXPECT_EQ(normalZMagnitude(0, 0), 32767);
    EXPECT_EQ(normalZMagnitude(32767, 0), 0);
    EXPECT_EQ(normalZMagnitude(30000, 30000), 0);
}

namespace {

// One coded item: which coder primitive, and the value.
struct Item {
    int kind;  // 0 uniform 8, 1 uniform 16, 2..6 model index, 7 integer
    uint32_t value;
    // Used only by kind 7, as the prediction passed to encodeInteger and decodeInteger.
    int64_t prediction;
};

std::vector<AdaptiveModel> makeModels()
{
    // Alphabets of 2, 3, 5, 64 and 1024 symbols match the symbols table in the round-trip test and
    // mix the two rescale limits. Encoder and decoder each need their own fresh set so that their
    // adaptive counts evolve in step.
    return {AdaptiveModel(2, 20), AdaptiveModel(3, 65536), AdaptiveModel(5, 65536),
            AdaptiveModel(64, 20), AdaptiveModel(1024, 65536)};
}

}  // namespace

// Mixed sequences, both skewed (long runs of one symbol, which shrink the
// range and exercise the carry-less underflow path) and uniform.
TEST(TcompCoding, RangeCoderRoundTripsMixedSequences)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const bool skewed = round % 2 == 0;
        std::vector<Item> items;
        for (int i = 0; i < 20000; ++i) {
            const int kind = int(rng() % 8);
            Item item{kind, 0, 0};
            const uint32_t symbols[] = {2, 3, 5, 64, 1024};
            // In skewed rounds a model symbol is 0 at least 15 times in 16, and an integer lies 0
            // to 2 above its prediction.
            if (kind == 0)
                item.value = rng() % 256;
            else if (kind == 1)
                item.value = rng() % 65536;
            else if (kind < 7)
                item.value = skewed && rng() % 16 != 0 ? 0 : rng() % symbols[kind - 2];
            else {
                item.prediction = int64_t(rng() % 65536);
                item.value = skewed ? uint32_t(item.prediction + rng() % 3)
                                    : uint32_t(rng() % 65536);
            }
            items.push_back(item);
        }
        std::vector<char> bytes;
        RangeEncoder encoder(bytes);
        std::vector<AdaptiveModel> encodeModels = makeModels();
        IntegerModel encodeIntegers(65536);
        for (const Item &item : items) {
            if (item.kind == 0 || item.kind == 1)
                encoder.uniform(item.value, item.kind == 0 ? 8 : 16);
            else if (item.kind < 7)
                encodeModels[size_t(item.kind - 2)].encode(encoder, item.value);
            else
                encodeInteger(encoder, encodeIntegers, item.prediction, item.value);
        }
        encoder.finish();

        // The decoder gets exactly the encoder's byte count, so any read past the end would set
        // failed().
        RangeDecoder decoder(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
        std::vector<AdaptiveModel> decodeModels = makeModels();
        IntegerModel decodeIntegers(65536);
        // The stream carries no kinds. The decoder replays the item list to pick each primitive
        // and model in the encoder's order, which it must match exactly.
        for (size_t i = 0; i < items.size(); ++i) {
            const Item &item = items[i];
            int64_t value = 0;
            if (item.kind == 0 || item.kind == 1)
                value = decoder.uniform(item.kind == 0 ? 8 : 16);
            else if (item.kind < 7)
                value = decodeModels[size_t(item.kind - 2)].decode(decoder);
            else {
                ASSERT_TRUE(decodeInteger(decoder, decodeIntegers, item.prediction, value));
            }
            ASSERT_EQ(value, int64_t(item.value)) << "round " << round << " item " << i;
        }
        EXPECT_FALSE(decoder.failed());
        // The decoder reads exactly the bytes the encoder wrote.
        EXPECT_EQ(decoder.bytesRead(), bytes.size());
        if (skewed) {
            // This is a loose bound of three bytes per item; the 8-bit and 16-bit uniform items
            // alone average about 0.375 byte per item.
            EXPECT_LT(bytes.size(), 20000u * 3);
        }
    }
}

TEST(TcompCoding, DecoderFlagsReadsPastTheEnd)
{
    // Three bytes are too few for the decoder to start, so failed() is already true after
    // construction.
    const uint8_t bytes[3] = {1, 2, 3};
    RangeDecoder shortStart(bytes, 3);
    EXPECT_TRUE(shortStart.failed());

    std::vector<char> stream;
    RangeEncoder encoder(stream);
    for (int i = 0; i < 100; ++i)
        encoder.uniform(uint32_t(i), 8);
    encoder.finish();
    // The length passed drops the encoder's last byte, so decoding the same 100 symbols must read
    // past the end.
    RangeDecoder decoder(reinterpret_cast<const uint8_t *>(stream.data()),
                         uint32_t(stream.size() - 1));
    for (int i = 0; i < 100; ++i)
        decoder.uniform(8);
    EXPECT_TRUE(decoder.failed());
}

TEST(TcompCoding, ModelRejectsTargetsBeyondItsTotal)
{
    // A code far above anything the encoder writes for the first symbol of
    // a 3-symbol model: 0xFFFFFFFF / (0xFFFFFFFF / 3) = 3, beyond the total.
    const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    RangeDecoder decoder(bytes, 8);
    AdaptiveModel model(3, 65536);
    const uint32_t s = model.decode(decoder);
    EXPECT_TRUE(decoder.failed());
    // Even after the failure, the returned symbol stays inside the alphabet.
    EXPECT_LT(s, 3u);
}

TEST(TcompCoding, FailedDecoderKeepsAUsableInterval)
{
    // Random bytes: symbols fail at arbitrary points, and every primitive
    // that follows must still run (no division by zero, values in range).
    std::mt19937 rng(31);
    int failed = 0;
    for (int round = 0; round < 5000; ++round) {
        // Streams of 8 to 71 bytes are far too short for 300 symbols, which is why most rounds end
        // failed.
        std::vector<uint8_t> bytes(8 + rng() % 64);
        for (uint8_t &b : bytes)
            b = uint8_t(rng());
        RangeDecoder decoder(bytes.data(), uint32_t(bytes.size()));
        std::vector<AdaptiveModel> models = makeModels();
        IntegerModel integers(65536);
        for (int i = 0; i < 300; ++i) {
            const uint32_t kind = rng() % 4;
            if (kind == 0) {
                EXPECT_LT(decoder.uniform(16), 65536u);
            } else if (kind == 1) {
                int64_t value = 0;
                decodeInteger(decoder, integers, 0, value);
            } else {
                AdaptiveModel &model = models[rng() % models.size()];
                EXPECT_LT(model.decode(decoder), model.symbols());
            }
        }
        failed += decoder.failed() ? 1 : 0;
    }
    EXPECT_GT(failed, 4000);
}

TEST(TcompCoding, ModelPastItsLimitStaysBelowTheCoderFloor)
{
    // 512 symbols with a rescale limit of 20 (8-bit colour deltas): the
    // total starts past the limit and must still be rescaled before it
    // outgrows the range, here over 200000 symbols.
    std::mt19937 rng(37);
    std::vector<uint32_t> symbols(200000);
    for (uint32_t &s : symbols)
        s = rng() % 4 == 0 ? rng() % 512 : rng() % 8;
    std::vector<char> bytes;
    RangeEncoder encoder(bytes);
    AdaptiveModel encodeModel(512, 20);
    for (uint32_t s : symbols)
        encodeModel.encode(encoder, s);
    encoder.finish();
    RangeDecoder decoder(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()));
    AdaptiveModel decodeModel(512, 20);
    for (size_t i = 0; i < symbols.size(); ++i)
        ASSERT_EQ(decodeModel.decode(decoder), symbols[i]) << i;
    EXPECT_FALSE(decoder.failed());
}

// The two encoders must emit identical bytes for the same symbols, so FixedModel<5> has to follow
// the same count updates and rescaling as AdaptiveModel with 5 symbols.
TEST(TcompCoding, FixedAndAdaptiveModelsCodeAlike)
{
    std::mt19937 rng(41);
    std::vector<char> fixedBytes, adaptiveBytes;
    RangeEncoder fixedEncoder(fixedBytes), adaptiveEncoder(adaptiveBytes);
    FixedModel<5> fixed(65536);
    AdaptiveModel adaptive(5, 65536);
    for (int i = 0; i < 100000; ++i) {
        // Symbol 4 comes up about 11 times in 15, which keeps the distribution uneven so that
        // adaptation changes the coding.
        const uint32_t s = rng() % 3 == 0 ? rng() % 5 : 4;
        fixed.encode(fixedEncoder, s);
        adaptive.encode(adaptiveEncoder, s);
    }
    fixedEncoder.finish();
    adaptiveEncoder.finish();
    EXPECT_EQ(fixedBytes, adaptiveBytes);
}
