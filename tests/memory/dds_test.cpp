// DDS files as the DXT1 format meets them: written by the project's writer,
// checked before use, and read level by level without reading past the end.
#include "memory/dds_header.h"
#include "memory/dds_writer.h"
#include "memory/dxt1_codec.h"
#include "memory/dxt1_format.h"
#include "tests/memory/test_pictures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stores value least significant byte first over the four bytes from offset, so put32(bytes, 80,
// 0x40) writes 40 00 00 00 there.
void put32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

// Returns true only when the file opens and every byte is written; a short write counts as
// failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The buffer's size is passed both as the data length and as the file size, so the header treats
// the buffer as the whole file.
DdsHeader headerOf(const QByteArray &bytes)
{
    DdsHeader header;
    header.read(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), bytes.size());
    return header;
}

// Each test gets its own temporary directory, which is removed with the fixture.
class DdsFiles : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// Level 0 of a 1024 x 768 DXT1 picture is 256 x 192 blocks of 8 bytes, so level 1 starts 393216
// bytes after the 128-byte header; level 4 is 64 x 48, or 16 x 12 blocks, which is 1536 bytes.
TEST(DdsHeader, WrittenChainIsReadBackWithItsLevelLayout)
{
    const QByteArray bytes = DdsWriter::toBytes(memorytest::photoPicture(1024, 768));
    const DdsHeader header = headerOf(bytes);
    ASSERT_TRUE(header.isValid()) << header.error().toStdString();
    EXPECT_EQ(header.width(), 1024);
    EXPECT_EQ(header.height(), 768);
    EXPECT_EQ(header.levels(), 10); // 1024 x 768 down to 2 x 1
    EXPECT_EQ(header.levelOffset(0), 128);
    EXPECT_EQ(header.levelOffset(1), 128 + 256 * 192 * 8);
    EXPECT_EQ(header.levelBytes(4), 1536); // 64 x 48 thumbnail level
    // The last level ends exactly at the end of the written bytes, so the writer leaves nothing
    // after the chain.
    EXPECT_EQ(header.levelOffset(9) + header.levelBytes(9), bytes.size());
}

TEST(DdsHeader, LevelCountIsCappedAtTenAndZeroMeansTheBaseLevel)
{
    // Offset 28 is the DDS mip map count. A 2048 square halves to 1 x 1 in 12 levels, and the
    // writer records all 12, but the reader keeps only 10.
    QByteArray twelve = DdsWriter::toBytes(QImage(2048, 2048, QImage::Format_RGB32), 0);
    ASSERT_EQ(DdsWriter::chainLength(2048, 2048), 12);
    EXPECT_EQ(headerOf(twelve).levels(), 10);

    QByteArray single = DdsWriter::toBytes(memorytest::photoPicture(64, 64), 1);
    put32(single, 28, 0);
    EXPECT_EQ(headerOf(single).levels(), 1);
}

TEST(DdsHeader, LevelsThatShrinkToNothingOnOneSideDoNotCount)
{
    QByteArray bytes = DdsWriter::toBytes(memorytest::photoPicture(1024, 8));
    // The claimed count of 10 is cut where the 8 rows reach zero: after 8, 4, 2 and 1 only four
    // levels have any height.
    put32(bytes, 28, 10);
    EXPECT_EQ(headerOf(bytes).levels(), 4); // 8, 4, 2, 1 rows
}

TEST(DdsHeader, RejectsFilesThatAreNotDxt1Dds)
{
    const QByteArray good = DdsWriter::toBytes(memorytest::photoPicture(32, 32));
    ASSERT_TRUE(headerOf(good).isValid());

    // Each copy breaks one field of a valid file: the last magic byte, the header size at 4 (124
    // expected), the FourCC's last character at 87, the pixel format flags at 80 (the FourCC flag
    // cleared), the pixel format size at 76, the width at 16 and the height at 12.
    QByteArray magic = good;
    magic[3] = 'X';
    QByteArray headerSize = good;
    put32(headerSize, 4, 128);
    QByteArray dxt5 = good;
    dxt5[87] = '5';
    QByteArray noFourCC = good;
    put32(noFourCC, 80, 0x40);
    QByteArray pixelFormatSize = good;
    put32(pixelFormatSize, 76, 0);
    QByteArray zeroWidth = good;
    put32(zeroWidth, 16, 0);
    QByteArray hugeHeight = good;
    put32(hugeHeight, 12, 0xffffffffu);
    for (const QByteArray &bad : {magic, headerSize, dxt5, noFourCC, pixelFormatSize, zeroWidth, hugeHeight})
        EXPECT_FALSE(headerOf(bad).isValid());
    // 127 bytes is one byte short of the magic plus header.
    EXPECT_FALSE(headerOf(good.left(127)).isValid());
    DdsHeader none;
    EXPECT_FALSE(none.read(nullptr, 0, 0));
}

TEST(DdsHeader, TruncatedOrLyingFilesKeepOnlyTheLevelsTheyHold)
{
    // Level 0 is 64 x 64 blocks, 32768 bytes, so 100 bytes into it holds no complete level.
    const QByteArray bytes = DdsWriter::toBytes(memorytest::photoPicture(256, 256), 5);
    const DdsHeader full = headerOf(bytes);
    ASSERT_EQ(full.levels(), 5);

    // Cut inside level 3: levels 0 to 2 remain.
    const QByteArray cut = bytes.left(int(full.levelOffset(3) + 10));
    EXPECT_EQ(headerOf(cut).levels(), 3);
    // Cut inside level 0: nothing usable.
    EXPECT_FALSE(headerOf(bytes.left(128 + 100)).isValid());

    // A header claiming a 60000 x 60000 picture in a small file is refused before anything is allocated.
    QByteArray lying = bytes;
    // These claim 15000 x 15000 blocks, about 1.8 GB for level 0, against a file of a few tens of
    // kilobytes.
    put32(lying, 12, 60000);
    put32(lying, 16, 60000);
    EXPECT_FALSE(headerOf(lying).isValid());
}

TEST(DdsWriter, HalvingAveragesTwoByTwoBlocks)
{
    // The two top-left 2 x 2 pixels average to (400/4, 160/4, 24/4) = (100, 40, 6); the third
    // column has no partner and is left out.
    QImage image(3, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgb(100, 40, 8));
    image.setPixel(0, 1, qRgb(200, 80, 16));
    image.setPixel(1, 1, qRgb(100, 40, 0));
    image.setPixel(2, 0, qRgb(255, 255, 255));
    image.setPixel(2, 1, qRgb(255, 255, 255));
    const QImage half = DdsWriter::halve(image);
    ASSERT_EQ(half.size(), QSize(1, 1)); // the odd column is dropped
    EXPECT_EQ(half.pixel(0, 0), qRgb(100, 40, 6));
    EXPECT_EQ(DdsWriter::chainLength(1024, 768), 10);
    EXPECT_EQ(DdsWriter::chainLength(1, 1), 1);
}

TEST_F(DdsFiles, Dxt1FormatReadsEachLevelAsStored)
{
    const QImage picture = memorytest::photoPicture(1024, 768, 3);
    const QByteArray bytes = DdsWriter::toBytes(picture);
    ASSERT_TRUE(writeFile(path("photo.dds"), bytes));
    // The format reads only the header when it is built, so levels and sizes are known before any
    // load.
    DXT1 format(path("photo.dds"));
    ASSERT_EQ(format.levels(), 10);
    EXPECT_EQ(format.width(0), 1024);
    EXPECT_EQ(format.height(4), 48);
    EXPECT_EQ(format.size(4), 1536); // the thumbnail token's charge

    DdsHeader header = headerOf(bytes);
    // Levels 0, 4 and 9 take in the full picture, the thumbnail and the final 2 x 1 level, which
    // is a single 8-byte block.
    for (int lvl : {0, 4, 9}) {
        ASSERT_TRUE(format.load(lvl));
        const QByteArray stored = bytes.mid(int(header.levelOffset(lvl)), format.size(lvl));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(format.data()), format.size(lvl)), stored);
        EXPECT_TRUE(format.unload(lvl));
        EXPECT_EQ(format.data(), nullptr);
    }
    // The stored level 4 is the writer's halved picture in DXT1.
    ASSERT_TRUE(format.load(4));
    // Level 4 is compared with four halvings of the source, and the limit of 6 allows for DXT1's
    // lossy blocks.
    const QImage decoded = Dxt1Codec::decode(
        QByteArray(reinterpret_cast<const char *>(format.data()), format.size(4)), 64, 48);
    QImage expected = picture;
    for (int i = 0; i < 4; ++i)
        expected = DdsWriter::halve(expected);
    EXPECT_LT(memorytest::meanChannelDifference(decoded, expected), 6.0);
    format.unload(4);
}

TEST_F(DdsFiles, LevelsOutsideTheChainFailEveryOperation)
{
    ASSERT_TRUE(DdsWriter::write(memorytest::photoPicture(64, 64), path("small.dds"), 3));
    DXT1 format(path("small.dds"));
    ASSERT_EQ(format.levels(), 3);
    // The levels tried are below the chain, just past its last level (3) and beyond.
    for (int lvl : {-1, 3, 4}) {
        EXPECT_FALSE(format.load(lvl));
        EXPECT_FALSE(format.unload(lvl));
        EXPECT_FALSE(format.upload(lvl));
        EXPECT_FALSE(format.release(lvl));
        EXPECT_EQ(format.size(lvl), -1); // a thumbnail level the file lacks charges nothing
    }
}

TEST_F(DdsFiles, MissingBrokenAndShrunkFilesFailTheirLoad)
{
    DXT1 missing(path("missing.dds"));
    EXPECT_EQ(missing.levels(), -1);
    EXPECT_FALSE(missing.load(0));
    EXPECT_EQ(missing.size(0), -1);

    // 300 bytes covers a whole header but has no DDS magic.
    ASSERT_TRUE(writeFile(path("text.dds"), QByteArray(300, 'x')));
    DXT1 text(path("text.dds"));
    EXPECT_EQ(text.levels(), -1);
    EXPECT_FALSE(text.load(0));

    // Header read while the file was whole; the file is cut before the load.
    const QByteArray bytes = DdsWriter::toBytes(memorytest::photoPicture(128, 128), 2);
    ASSERT_TRUE(writeFile(path("shrinking.dds"), bytes));
    DXT1 shrinking(path("shrinking.dds"));
    ASSERT_EQ(shrinking.levels(), 2);
    // The 200 bytes now hold the header and only 72 of level 0's 8192 bytes, so the load has to
    // check the file again rather than trust the header it read earlier.
    ASSERT_TRUE(writeFile(path("shrinking.dds"), bytes.left(200)));
    EXPECT_FALSE(shrinking.load(0));
    EXPECT_EQ(shrinking.data(), nullptr);
    ASSERT_TRUE(QFile::remove(path("shrinking.dds")));
    EXPECT_FALSE(shrinking.load(1));
}
