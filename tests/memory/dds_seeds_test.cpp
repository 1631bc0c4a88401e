// The DDS seeds reach both sides of the header check: files it keeps, with
// their levels cut to what the file holds, and files it refuses.
#include "memory/dds_header.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

DdsHeader readSeed(const char *name)
{
    QFile file(QStringLiteral(FUZZ_CORPUS_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = file.readAll();
    DdsHeader header;
    header.read(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), bytes.size());
    return header;
}

} // namespace

TEST(DdsSeeds, CoverKeptAndRefusedFiles)
{
    EXPECT_EQ(readSeed("chain_16x16.dds").levels(), 5);
    EXPECT_EQ(readSeed("tall_4x64.dds").levels(), 3);
    EXPECT_EQ(readSeed("count_zero.dds").levels(), 1);
    EXPECT_EQ(readSeed("count_twelve_short.dds").levels(), 3);
    EXPECT_FALSE(readSeed("truncated_level0.dds").isValid());
    EXPECT_FALSE(readSeed("dxt5.dds").isValid());
    EXPECT_FALSE(readSeed("bad_header_size.dds").isValid());
}
