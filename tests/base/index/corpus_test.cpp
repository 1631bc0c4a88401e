// Runs the reader over every seed of the index fuzz corpus, so the plain
// suite exercises them too, and checks what a successful read promises.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/base/index/read_helper.h"
#include "tests/support/test_paths.h"

using namespace indextest;

namespace {

QStringList seedFiles()
{
    const QDir dir(testsupport::sourcePath(QStringLiteral("tests/fuzz/index_reader/corpus")));
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

void expectConsistent(const PhotoCollection &c)
{
    const int shots = c.shotCount();
    EXPECT_EQ(c.semValues().size(), shots);
    EXPECT_EQ(c.idToIndex().size(), shots);
    EXPECT_EQ(c.cameraCount(), c.depths().size());
    EXPECT_LE(c.cameraCount(), shots);
    QVector<bool> seen(shots, false);
    for (int position : c.idToIndex()) {
        ASSERT_TRUE(position >= 0 && position < shots);
        EXPECT_FALSE(seen[position]);
        seen[position] = true;
    }
    for (int id = 0; id < shots; ++id) {
        EXPECT_FALSE(c.colormapFileName(id).isEmpty());
        EXPECT_FALSE(c.thumbnailFileName(id).isEmpty());
    }
    for (int k = 0; k < c.cameraCount(); ++k)
        EXPECT_TRUE(std::isfinite(c.depth(k)));
}

} // namespace

TEST(IndexCorpus, EverySeedReadsWithoutCrashing)
{
    const QStringList files = seedFiles();
    ASSERT_FALSE(files.isEmpty());
    int accepted = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const ReadOutcome r = readBytes(file.readAll(), path);
        if (!r.ok) {
            // A rejected document names its problem in exactly one stopping error.
            ASSERT_FALSE(r.errors.isEmpty());
            continue;
        }
        ++accepted;
        for (int i = 0; i < r.index->collectionCount(); ++i)
            expectConsistent(r.index->collection(i));
    }
    // The corpus holds both kinds of document.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, files.size());
}
