// The JPEG seeds cover the decoder's kinds of input: baseline, progressive,
// grey, full-chroma and CMYK JPEGs, another picture format, and bytes that fail.
#include "memory/jpg_format.h"

#include <gtest/gtest.h>

TEST(JpegSeeds, CoverDecodedAndRefusedFiles)
{
    for (const char *good : {"baseline_16x16.jpg", "progressive_24x16.jpg", "gray_17x9.jpg", "full_chroma_16x8.jpg",
                             "cmyk_8x8.jpg", "small.png"}) {
        JPG format(QStringLiteral(FUZZ_CORPUS_DIR "/") + good);
        EXPECT_TRUE(format.load(0)) << good;
    }
    for (const char *bad : {"truncated.jpg", "text.jpg"}) {
        JPG format(QStringLiteral(FUZZ_CORPUS_DIR "/") + bad);
        EXPECT_FALSE(format.load(0)) << bad;
    }
}
