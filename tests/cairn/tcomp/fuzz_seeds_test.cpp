// The decoder fuzz target's seed corpus, run as a regular test: the valid
// seeds decode, the others fail cleanly, and none breaks a decoded patch's
// promises.
#include "tests/fuzz/tcomp_decoder/tcomp_decoder_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(TcompFuzzSeeds, SeedsDecodeAsNamed)
{
    const QDir corpus(QStringLiteral(VEDUTA_SOURCE_DIR "/tests/fuzz/tcomp_decoder/corpus"));
    const QStringList names = corpus.entryList(QDir::Files);
    ASSERT_GE(names.size(), 10);
    for (const QString &name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        const bool decoded = tcomp_fuzz::decodeAndCheck(
            reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        EXPECT_EQ(decoded, name.startsWith(QLatin1String("valid-"))) << name.toStdString();
    }
}
