// JPEG photos through the JPG format: files written by Qt and by ImageMagick,
// local or served over HTTP, and bytes that must fail their load quietly.
#include "memory/jpg_format.h"
#include "memory/texture_limits.h"
#include "tests/memory/test_pictures.h"
#include "tests/support/nginx_server.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using memorytest::maxChannelDifference;
using memorytest::meanChannelDifference;

namespace {

QImage pixelsOf(const JPG &format)
{
    // The RAM copy as 32-bit B, G, R, A bytes.
    return QImage(format.data(), format.width(0), format.height(0), QImage::Format_RGB32).copy();
}

class JpgFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        picture = memorytest::photoPicture(320, 240, 5);
        ASSERT_TRUE(picture.save(path("source.png")));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    bool writeBytes(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Loads through a fresh format and compares with `reference`.
    void expectLoadsLike(const QString &file, const QImage &reference, double meanLimit, int maxLimit)
    {
        JPG format(file);
        ASSERT_TRUE(format.load(0)) << file.toStdString();
        EXPECT_EQ(format.width(0), reference.width());
        EXPECT_EQ(format.height(0), reference.height());
        const QImage loaded = pixelsOf(format);
        EXPECT_LT(meanChannelDifference(loaded, reference), meanLimit) << file.toStdString();
        EXPECT_LE(maxChannelDifference(loaded, reference), maxLimit) << file.toStdString();
    }

    QTemporaryDir dir;
    QImage picture;
};

} // namespace

TEST_F(JpgFiles, QtWrittenJpegLoadsAsBgraPixels)
{
    ASSERT_TRUE(memorytest::writeQtJpeg(picture, path("qt.jpg"), 95));
    JPG format(path("qt.jpg"));
    EXPECT_EQ(format.width(0), -1);
    EXPECT_EQ(format.size(0), -1);
    EXPECT_EQ(format.data(), nullptr);
    ASSERT_TRUE(format.load(0));
    ASSERT_NE(format.data(), nullptr);

    // Byte order in memory is B, G, R, A, whatever the level asked for.
    const QImage reference(path("qt.jpg"));
    const QRgb first = reference.pixel(0, 0);
    EXPECT_EQ(format.data()[0], qBlue(first));
    EXPECT_EQ(format.data()[1], qGreen(first));
    EXPECT_EQ(format.data()[2], qRed(first));
    EXPECT_EQ(format.data()[3], 255);
    EXPECT_EQ(maxChannelDifference(pixelsOf(format), reference), 0);
    EXPECT_LT(meanChannelDifference(pixelsOf(format), picture), 3.0);

    EXPECT_TRUE(format.unload(0));
    EXPECT_EQ(format.data(), nullptr);
}

TEST_F(JpgFiles, ImageMagickJpegsOfEveryCommonKindLoad)
{
    // convert's own decode of each file (to PPM) is the reference.
    const QList<QStringList> variants = {
        {"-quality", "92"},
        {"-quality", "85", "-interlace", "Plane"},        // progressive
        {"-quality", "90", "-sampling-factor", "4:4:4"},  // no chroma subsampling
        {"-quality", "90", "-colorspace", "Gray"},        // one channel
    };
    for (int i = 0; i < variants.size(); ++i) {
        const QString jpg = path(QStringLiteral("im%1.jpg").arg(i));
        const QString ppm = path(QStringLiteral("im%1.ppm").arg(i));
        QString error;
        ASSERT_TRUE(memorytest::runConvert(QStringList{path("source.png")} + variants[i] + QStringList{jpg}, &error))
            << error.toStdString();
        ASSERT_TRUE(memorytest::runConvert({jpg, ppm}, &error)) << error.toStdString();
        const QImage reference = QImage(ppm).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(reference.isNull());
        expectLoadsLike(jpg, reference, 1.0, 12);
    }
}

TEST_F(JpgFiles, SizeChargesFourBytesPerPixelAndAThirdMoreForMipmaps)
{
    ASSERT_TRUE(memorytest::writeQtJpeg(memorytest::photoPicture(1000, 800), path("big.JPG")));
    JPG format(path("big.JPG"));
    ASSERT_TRUE(format.load(0));
    const bool mipmaps = TextureLimits::mipmapGeneration();
    TextureLimits::setMipmapGeneration(false);
    EXPECT_EQ(format.size(0), 3200000);
    EXPECT_EQ(format.size(4), 3200000); // a JPEG has one level
    TextureLimits::setMipmapGeneration(true);
    EXPECT_EQ(format.size(0), 4266667);
    TextureLimits::setMipmapGeneration(mipmaps);
}

TEST_F(JpgFiles, MissingEmptyAndUndecodableFilesFailTheirLoad)
{
    const QByteArray jpeg = [&] {
        EXPECT_TRUE(memorytest::writeQtJpeg(picture, path("whole.jpg")));
        QFile file(path("whole.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_GT(jpeg.size(), 1000);
    ASSERT_TRUE(writeBytes("empty.jpg", QByteArray()));
    ASSERT_TRUE(writeBytes("text.jpg", QByteArray("this is not a picture\n").repeated(50)));
    ASSERT_TRUE(writeBytes("headonly.jpg", jpeg.left(20)));

    for (const QString name : {"missing.jpg", "empty.jpg", "text.jpg", "headonly.jpg"}) {
        JPG format(path(name));
        EXPECT_FALSE(format.load(0)) << name.toStdString();
        EXPECT_EQ(format.width(0), -1);
        EXPECT_EQ(format.size(0), -1);
        EXPECT_EQ(format.texture(), 0u);
    }
    // Cut inside its image data: whether it decodes is the decoder's call, but
    // a failed or partial decode leaves nothing behind for the next photo.
    ASSERT_TRUE(writeBytes("truncated.jpg", jpeg.left(jpeg.size() / 3)));
    JPG truncated(path("truncated.jpg"));
    truncated.load(0);
    JPG format(path("whole.jpg"));
    ASSERT_TRUE(format.load(0));
    EXPECT_EQ(format.width(0), picture.width());
    EXPECT_EQ(maxChannelDifference(pixelsOf(format), QImage(path("whole.jpg"))), 0);
}

TEST_F(JpgFiles, ServedJpegLoadsThroughTheSynchronousHttpPath)
{
    ASSERT_TRUE(memorytest::writeQtJpeg(picture, path("served.jpg"), 90));
    ASSERT_TRUE(writeBytes("empty.jpg", QByteArray()));
    testsupport::NginxServer server;
    ASSERT_TRUE(server.start(dir.path())) << server.errorString().toStdString();

    const QImage reference(path("served.jpg"));
    JPG served(server.url("served.jpg"));
    ASSERT_TRUE(served.load(0));
    EXPECT_EQ(maxChannelDifference(pixelsOf(served), reference), 0);

    // The prefix is recognised in any case.
    JPG upper(server.url("served.jpg").replace("http://", "HTTP://"));
    EXPECT_TRUE(upper.load(0));

    // The cache's RAM level loads on a worker thread without an event loop of its own.
    bool loadedOnWorker = false;
    JPG onWorker(server.url("served.jpg"));
    QThread *worker = QThread::create([&] { loadedOnWorker = onWorker.load(0); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(loadedOnWorker);
    EXPECT_EQ(onWorker.width(0), picture.width());

    JPG notFound(server.url("missing.jpg"));
    EXPECT_FALSE(notFound.load(0));
    JPG emptyBody(server.url("empty.jpg"));
    EXPECT_FALSE(emptyBody.load(0));
    JPG unreachable(QStringLiteral("http://127.0.0.1:%1/served.jpg").arg(testsupport::NginxServer::unusedPort()));
    EXPECT_FALSE(unreachable.load(0));

    const QStringList log = server.accessLog();
    EXPECT_EQ(log.filter("GET /served.jpg").size(), 3);
}

TEST_F(JpgFiles, HeadersClaimingHugePicturesFailBeforeAllocating)
{
    ASSERT_TRUE(memorytest::writeQtJpeg(picture, path("small.jpg")));
    QFile file(path("small.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The baseline frame header (FF C0): length, precision, then height and width.
    const int frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    bytes[frame + 5] = char(0x75); bytes[frame + 6] = char(0x30); // height 30000
    bytes[frame + 7] = char(0x75); bytes[frame + 8] = char(0x30); // width 30000
    ASSERT_TRUE(writeBytes("huge.jpg", bytes));
    JPG huge(path("huge.jpg"));
    EXPECT_FALSE(huge.load(0));
    EXPECT_EQ(huge.width(0), -1);
    // Under the pixel limit, but far more pixels than the bytes can describe.
    bytes[frame + 5] = bytes[frame + 7] = char(0x40);
    bytes[frame + 6] = bytes[frame + 8] = char(0x00); // 16384 x 16384
    ASSERT_TRUE(writeBytes("forged.jpg", bytes.left(frame + 40)));
    EXPECT_FALSE(JPG(path("forged.jpg")).load(0));

    // The limit is a pixel count: one pixel less than the photo refuses it.
    const qint64 savedLimit = JPG::maxPixels();
    JPG::setMaxPixels(qint64(picture.width()) * picture.height() - 1);
    JPG limited(path("small.jpg"));
    EXPECT_FALSE(limited.load(0));
    JPG::setMaxPixels(qint64(picture.width()) * picture.height());
    EXPECT_TRUE(limited.load(0));
    JPG::setMaxPixels(savedLimit);
}
