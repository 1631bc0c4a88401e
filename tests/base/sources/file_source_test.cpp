// Local-file dataset sources and the choice of source kind by location.
#include "base/mfile_source.h"
#include "base/mhttp_source.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test writes its files into a temporary folder that QTemporaryDir removes when the fixture
// is destroyed.
class FileSourceTest : public ::testing::Test
{
protected:
    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The QFile closes, and so flushes, when this function returns, before any source opens
        // the path.
        return file.fileName();
    }

    // Runs startLoad and returns what loaded(char*,int) delivered before it returned.
    static QByteArray startLoad(MFileSource &source, bool *wasNull)
    {
        QByteArray delivered;
        bool emitted = false;
        // Sender and receiver share a thread, so the slot runs directly inside startLoad. The slot
        // takes the array and frees it with delete[].
        QObject::connect(&source, &MDataSource::loaded, [&](char *mem, int size) {
            emitted = true;
            *wasNull = mem == nullptr;
            delivered = QByteArray(mem, size);
            delete[] mem;
        });
        source.startLoad();
        EXPECT_TRUE(emitted) << "loaded must be emitted before startLoad returns";
        return delivered;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileSourceTest, DeliversWholeFileBothWays)
{
    // The explicit length of 30 keeps the embedded NUL and the 0xff byte, so a read that stopped
    // at a NUL or decoded the bytes as text would fail the comparison.
    const QByteArray content("<scene>\0binary\xff bytes</scene>", 30);
    MFileSource source(writeFile("index.sli", content));
    EXPECT_TRUE(source.exists());
    bool wasNull = true;
    EXPECT_EQ(startLoad(source, &wasNull), content);
    EXPECT_FALSE(wasNull);

    int size = -1;
    std::unique_ptr<char[]> mem(source.loadSync(size));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(QByteArray(mem.get(), size), content);
}

TEST_F(FileSourceTest, ZeroByteFileGivesEmptyNonNullArray)
{
    MFileSource source(writeFile("empty.sli", QByteArray()));
    EXPECT_TRUE(source.exists());
    bool wasNull = true;
    EXPECT_TRUE(startLoad(source, &wasNull).isEmpty());
    EXPECT_FALSE(wasNull);

    int size = -1;
    std::unique_ptr<char[]> mem(source.loadSync(size));
    EXPECT_NE(mem, nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(FileSourceTest, MissingFileOrFolderIsNotASource)
{
    // A nonexistent path and the temporary folder itself both fail exists() and deliver a null
    // pointer through loaded.
    for (const QString &path : {m_dir.filePath("missing.sli"), m_dir.path()}) {
        MFileSource source(path);
        EXPECT_FALSE(source.exists()) << path.toStdString();
        bool wasNull = false;
        EXPECT_TRUE(startLoad(source, &wasNull).isEmpty());
        EXPECT_TRUE(wasNull);

        // The synchronous read reports failure as an empty array, never as
        // uninitialised bytes.
        int size = -1;
        std::unique_ptr<char[]> mem(source.loadSync(size));
        EXPECT_NE(mem, nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST(DataSourceKind, OnlyLowerCaseHttpSchemeSelectsNetwork)
{
    std::unique_ptr<MDataSource> http(createDataSource("http://127.0.0.1:1/a.sli"));
    std::unique_ptr<MDataSource> upper(createDataSource("HTTP://127.0.0.1:1/a.sli"));
    std::unique_ptr<MDataSource> local(createDataSource("/tmp/a.sli"));
    EXPECT_NE(qobject_cast<MHttpSource *>(http.get()), nullptr);
    EXPECT_NE(qobject_cast<MFileSource *>(upper.get()), nullptr);
    EXPECT_NE(qobject_cast<MFileSource *>(local.get()), nullptr);
    EXPECT_EQ(http->path(), QString("http://127.0.0.1:1/a.sli"));
    EXPECT_EQ(http->parent(), nullptr);
}

} // namespace
