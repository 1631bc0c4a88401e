// The seeds of the table loader's fuzz target, run as a regular test: each
// goes through the fuzz entry point, and the well-formed seeds load completely.
#include "cairn/cairn.h"
#include "tests/cairn/model/memory_source.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The fuzz target's entry points, linked into this test.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

QDir corpus()
{
    // VEDUTA_SOURCE_DIR is a string literal from the build, joined at compile time to the corpus
    // path.
    return QDir(QStringLiteral(VEDUTA_SOURCE_DIR "/tests/fuzz/cairn_tables/corpus"));
}

QByteArray readSeed(const QString &name)
{
    QFile file(corpus().filePath(name));
    // A seed that cannot be opened is run as an empty input.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CairnTablesCorpus, EverySeedRunsThroughTheFuzzEntry)
{
    const QStringList seeds = corpus().entryList(QDir::Files);
    // At least five seeds, each of which must make the entry point return 0.
    ASSERT_GE(seeds.size(), 5);
    LLVMFuzzerInitialize(nullptr, nullptr);
    for (const QString &name : seeds) {
        const QByteArray bytes = readSeed(name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0)
            << name.toStdString();
    }
    // Puts Qt's default message handler back for the tests that follow.
    qInstallMessageHandler(nullptr);
}

TEST(CairnTablesCorpus, WellFormedSeedsLoadEveryPatch)
{
    // Only files named valid_* count as well formed. Each must reach phase 3 and load every patch,
    // and only valid views are released.
    const QStringList seeds = corpus().entryList({QStringLiteral("valid_*")}, QDir::Files);
    ASSERT_GE(seeds.size(), 4);
    for (const QString &name : seeds) {
        cn::Cairn model;
        model.open(new testsupport::MemorySource(readSeed(name)), true);
        ASSERT_EQ(model.phase(), 3) << name.toStdString();
        for (uint32_t p = 0; p < model.patches().size(); ++p) {
            const cn::PatchView view = model.loadPatch(p);
            EXPECT_TRUE(view.valid()) << name.toStdString() << " patch " << p;
            if (view.valid())
                model.releasePatch(p, view.mem);
        }
    }
}
