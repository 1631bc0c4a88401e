// Photo tokens: the format follows the file's extension, the RAM operations
// report through the token's signals, and the charge follows the level.
#include "memory/dds_writer.h"
#include "memory/image_token.h"
#include "memory/texture_limits.h"
#include "tests/memory/test_pictures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ImageTokens : public ::testing::Test
{
protected:
    // A missing temporary directory stops the test before any file is written.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ImageTokens, NewTokenIsOutsideTheCachesWithNothingLoaded)
{
    ImageToken token(path("a.jpg"), 0);
    EXPECT_EQ(token.count.load(), -3);
    EXPECT_EQ(token.new_priority, 0.0f);
    EXPECT_FALSE(token.onGPU());
    EXPECT_EQ(token.RAMdata(), nullptr);
    EXPECT_EQ(token.GPUtexture(), 0u);
    EXPECT_EQ(token.size(), -1);
}

TEST_F(ImageTokens, JpegLoadReportsAspectAndBytesAndDropReportsNull)
{
    ASSERT_TRUE(memorytest::writeQtJpeg(memorytest::photoPicture(400, 300), path("photo.JPG")));
    // The upper-case .JPG extension still selects the JPEG format.
    ImageToken token(path("photo.JPG"), 0);
    QSignalSpy aspect(&token, &ImageToken::aspectChanged);
    QSignalSpy ram(&token, &BaseToken::RAMchanged);

    ASSERT_TRUE(token.loadRAM());
    ASSERT_EQ(aspect.size(), 1);
    EXPECT_FLOAT_EQ(aspect.at(0).at(0).toFloat(), 400.0f / 300.0f);
    ASSERT_EQ(ram.size(), 1);
    // RAMchanged carries the new RAM pointer, the same one RAMdata returns.
    EXPECT_EQ(ram.at(0).at(0).value<uchar *>(), token.RAMdata());
    EXPECT_NE(token.RAMdata(), nullptr);
    // At least 4 bytes per pixel; more is possible when mipmap generation adds its extra charge.
    EXPECT_GE(token.size(), 400 * 300 * 4);

    EXPECT_TRUE(token.dropRAM());
    ASSERT_EQ(ram.size(), 2);
    // A drop reports a null pointer through the same signal.
    EXPECT_EQ(ram.at(1).at(0).value<uchar *>(), nullptr);
    EXPECT_EQ(token.RAMdata(), nullptr);
}

TEST_F(ImageTokens, DdsThumbnailTokenLoadsItsMipLevel)
{
    ASSERT_TRUE(DdsWriter::write(memorytest::photoPicture(1024, 768), path("photo.DDS")));
    ImageToken thumbnail(path("photo.DDS"), 4);
    ImageToken full(path("photo.DDS"), 0);
    // Both sizes come from the DDS header before any load: level 4 is 16 x 12 blocks of 8 bytes
    // and level 0 is 256 x 192 blocks.
    EXPECT_EQ(thumbnail.size(), 1536);
    EXPECT_EQ(full.size(), 256 * 192 * 8);

    QSignalSpy aspect(&thumbnail, &ImageToken::aspectChanged);
    ASSERT_TRUE(thumbnail.loadRAM());
    ASSERT_EQ(aspect.size(), 1);
    // The aspect is taken from the loaded level, 64 x 48, not from level 0.
    EXPECT_FLOAT_EQ(aspect.at(0).at(0).toFloat(), 64.0f / 48.0f);
    EXPECT_TRUE(thumbnail.dropRAM());
}

TEST_F(ImageTokens, FailedLoadsEmitNothing)
{
    ImageToken missingJpeg(path("missing.jpg"), 0);
    ImageToken missingDds(path("missing.dds"), 4);
    // Both kinds of file fail the same way: no signal at all, and the size stays -1.
    for (ImageToken *token : {&missingJpeg, &missingDds}) {
        QSignalSpy aspect(token, &ImageToken::aspectChanged);
        QSignalSpy ram(token, &BaseToken::RAMchanged);
        EXPECT_FALSE(token->loadRAM());
        EXPECT_EQ(aspect.size(), 0);
        EXPECT_EQ(ram.size(), 0);
        EXPECT_EQ(token->size(), -1);
    }
}

TEST_F(ImageTokens, NamesOfOtherImageTypesActLikeMissingFiles)
{
    // The names come from the dataset index: an unexpected type must not
    // stop the viewer, the photo just never loads.
    ImageToken other(path("photo.png"), 0);
    QSignalSpy ram(&other, &BaseToken::RAMchanged);
    EXPECT_FALSE(other.loadRAM());
    EXPECT_FALSE(other.loadGPU());
    EXPECT_FALSE(other.dropRAM());
    EXPECT_EQ(other.size(), -1);
    EXPECT_EQ(other.GPUtexture(), 0u);
    EXPECT_EQ(other.RAMdata(), nullptr);
    // dropRAM returns false here yet still emits RAMchanged once, which the count of 1 pins down.
    EXPECT_EQ(ram.size(), 1); // only the drop's "nothing in RAM"
}
