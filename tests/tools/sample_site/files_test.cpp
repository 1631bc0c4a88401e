// The sample site's files as the viewer's readers take them: the model
// through the multiresolution model object, the photos and thumbnails
// through the photo formats.
#include "tests/tools/sample_site/sample_site_fixture.h"

#include "cairn/cairn.h"
#include "memory/dxt1_codec.h"
#include "memory/dxt1_format.h"
#include "memory/jpg_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace sitetest;

namespace {

// Builds the small sample site once through the fixture helpers and reads its index, so each test
// starts from the ground and aerial collections.
class SampleFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty site path means building the site failed; makeError holds the reason shown in
        // the failure.
        ASSERT_FALSE(smallSite().isEmpty()) << makeError().toStdString();
        const ReadIndex index = readIndex("site.sli");
        ASSERT_TRUE(index.ok);
        // Collection 0 is the ground set and 1 the aerial set, the order the index lists them.
        m_ground = index.reader->collection(0);
        m_aerial = index.reader->collection(1);
    }

    PhotoCollection m_ground;
    PhotoCollection m_aerial;
};

// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both pictures are converted to one format so pixel() values compare alike. The loops follow
    // a's size, so b must be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Divides by three channels times the pixel count, giving a mean on the 0..255 scale.
    return sum / (3.0 * x.width() * x.height());
}

TEST_F(SampleFilesTest, ModelOpensThroughTheMultiresolutionModel)
{
    cn::Cairn model;
    // After opening, loading proceeds through the event loop, so the test pumps events until phase
    // 3 or failure.
    ASSERT_TRUE(model.open(QDir(smallSite()).filePath("site.crn"), true));
    while (model.phase() < 3 && !model.failed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(model.failed());
    EXPECT_GT(model.patches().size(), 1u);
    EXPECT_GT(model.nodes().size(), 1u);
    // Every patch can be read and decoded.
    for (uint32_t p = 0; p < model.patches().size(); ++p) {
        // Each valid view is released with its own memory pointer before the next patch is loaded.
        const cn::PatchView view = model.loadPatch(p);
        ASSERT_TRUE(view.valid()) << "patch " << p;
        model.releasePatch(p, view.mem);
    }
}

TEST_F(SampleFilesTest, PhotosDecodeAtPhotoSizeAndJpegThumbnailsAtThumbnailSize)
{
    for (const PhotoCollection *c : {&m_ground, &m_aerial})
        for (int id = 0; id < c->shotCount(); ++id) {
            JPG photo(c->colormapFileName(id));
            // Level 0 is the full-size image.
            ASSERT_TRUE(photo.load(0)) << c->colormapFileName(id).toStdString();
            EXPECT_EQ(photo.width(0), sample::kPhotoWidth);
            EXPECT_EQ(photo.height(0), sample::kPhotoHeight);
        }
    for (int id = 0; id < m_ground.shotCount(); ++id) {
        JPG thumbnail(m_ground.thumbnailFileName(id));
        ASSERT_TRUE(thumbnail.load(4)); // the level the viewer asks for; a JPEG is read whole
        EXPECT_EQ(thumbnail.width(4), sample::kThumbnailWidth);
        EXPECT_EQ(thumbnail.height(4), sample::kThumbnailHeight);
        const QImage full(m_ground.colormapFileName(id));
        const QImage small(m_ground.thumbnailFileName(id));
        // The thumbnail is compared with the full photo smoothly scaled to thumbnail size; a mean
        // difference below 6 of 255 counts as the same picture.
        EXPECT_LT(meanDifference(small, full.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                  6.0);
    }
}

TEST_F(SampleFilesTest, DdsThumbnailsHoldThePhotoAtThumbnailSizeOnTheLevelTheViewerLoads)
{
    for (int id = 0; id < m_aerial.shotCount(); ++id) {
        DXT1 chain(m_aerial.thumbnailFileName(id));
        // The chain must have more levels than the thumbnail level, or that level would not exist.
        ASSERT_GT(chain.levels(), sample::kDdsThumbnailLevel) << m_aerial.thumbnailFileName(id).toStdString();
        EXPECT_EQ(chain.width(sample::kDdsThumbnailLevel), sample::kThumbnailWidth);
        EXPECT_EQ(chain.height(sample::kDdsThumbnailLevel), sample::kThumbnailHeight);
        ASSERT_TRUE(chain.load(sample::kDdsThumbnailLevel));
        // QByteArray copies the block bytes, so the data stays usable after the level is unloaded
        // below.
        const QByteArray blocks(reinterpret_cast<const char *>(chain.data()), chain.size(sample::kDdsThumbnailLevel));
        const QImage decoded = Dxt1Codec::decode(blocks, sample::kThumbnailWidth, sample::kThumbnailHeight);
        chain.unload(sample::kDdsThumbnailLevel);
        // It is the same view as the full photo.
        const QImage full(m_aerial.colormapFileName(id));
        EXPECT_LT(meanDifference(decoded, full.scaled(decoded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                  8.0)
            << "photo " << id;
        // Besides matching its own photo, the thumbnail must be nearer to it than to the next
        // photo, so the threshold alone cannot pass for an unrelated view.
        if (id + 1 < m_aerial.shotCount()) {
            const QImage other(m_aerial.colormapFileName(id + 1));
            EXPECT_GT(meanDifference(decoded, other.scaled(decoded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                      meanDifference(decoded, full.scaled(decoded.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
    }
}

} // namespace
