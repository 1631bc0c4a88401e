// Runs a fuzz target's entry point over every seed of its corpus, so the
// seeds are checked by the regular suite as well as by the fuzzer.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

TEST(FuzzSeeds, EverySeedRunsThroughTheTarget)
{
    if (LLVMFuzzerInitialize) {
        int argc = 1;
        char name[] = "seed-replay";
        char *args[] = {name, nullptr};
        char **argv = args;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    const QDir corpus(QStringLiteral(FUZZ_CORPUS_DIR));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(seeds.size(), 5) << FUZZ_CORPUS_DIR;
    for (const QString &seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(seed.toStdString());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    }
}
