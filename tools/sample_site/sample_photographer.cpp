/*
 * Renders the sample photos and saves them. photograph goes through a collection in order and
 * stops at the first failure. takePhoto renders the photo's camera at a chosen scale and stores
 * the photo's depth from the nearest surface. It then shrinks the render to photo size and saves
 * it as JPEG. After that it writes either a JPEG thumbnail shrunk from that photo or a DDS mip
 * chain from the full render. Paths are relative to the output folder, and missing folders are
 * created before each write.
 */
#include "tools/sample_site/sample_photographer.h"

#include "memory/dds_writer.h"
#include "tools/sample_site/sample_site_options.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace sample {

namespace {

constexpr float kNearPlane = 0.05f;
// The photo's frame stands this fraction of the way to the nearest surface.
constexpr float kDepthFraction = 0.9f;
// A DDS chain whose level 4 is a thumbnail starts at twice the photo's size.
constexpr int kDdsScale = (kThumbnailWidth << kDdsThumbnailLevel) / kPhotoWidth;
// kDdsScale is the thumbnail size multiplied by 2 to the power kDdsThumbnailLevel, divided by the
// photo size. The assert checks that the same factor holds for the height, so the chain's
// thumbnail level matches the thumbnail size on both axes.
static_assert((kThumbnailHeight << kDdsThumbnailLevel) == kDdsScale * kPhotoHeight, "4:3 thumbnails");

} // namespace

// The far plane grows with the site: 8 times its half size plus 200.
SamplePhotographer::SamplePhotographer(SampleRenderer &renderer, const QString &outputDir, double siteHalfSize)
    : m_renderer(renderer)
    , m_outputDir(outputDir)
    , m_farPlane(float(siteHalfSize * 8.0 + 200.0))
{
}

bool SamplePhotographer::saveJpeg(const QImage &image, const QString &relativePath, QString *error) const
{
    const QString path = QDir(m_outputDir).filePath(relativePath);
    // Creates the file's folder first, such as the "thumbs" subfolder, so the save does not fail
    // for a missing folder.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "JPG", kJpegQuality)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool SamplePhotographer::takePhoto(const SampleCollection &collection, SamplePhoto &photo, int supersample,
                                   QString *error)
{
    // DDS collections always render at kDdsScale and ignore supersample. Other collections treat a
    // supersample below 1 as 1.
    const int scale = collection.ddsThumbnails ? kDdsScale : std::max(1, supersample);
    const SampleRenderer::Photo view =
        m_renderer.renderPhoto(photo.camera, kPhotoWidth * scale, kPhotoHeight * scale, kNearPlane, m_farPlane);
    // For example, a nearest surface at 4 gives a depth of 3.6. One at 0.3 gives 0.5, the lower
    // bound.
    photo.depth = std::max(0.5f, view.nearestDepth * kDepthFraction);

    // At scale 1 the render is used as is. Otherwise it is scaled down to the photo size with
    // smooth filtering.
    const QImage full = scale == 1 ? view.image
                                   : view.image.scaled(kPhotoWidth, kPhotoHeight, Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation);
    if (!saveJpeg(full, collection.photoPath(photo), error))
        return false;
    if (!collection.ddsThumbnails) {
        const QImage thumbnail =
            full.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return saveJpeg(thumbnail, collection.thumbnailPath(photo), error);
    }
    // The DDS chain is built from the full render, not from the shrunk photo, so level 0 has the
    // render's size.
    const QString path = QDir(m_outputDir).filePath(collection.thumbnailPath(photo));
    QDir().mkpath(QFileInfo(path).path());
    // The viewer reads at most ten levels of a chain.
    return DdsWriter::write(view.image, path, 10, error);
}

bool SamplePhotographer::photograph(SampleCollection &collection, int supersample, QString *error)
{
    // Stops at the first photo that fails. Photos before it keep their files and depths.
    for (SamplePhoto &photo : collection.photos)
        if (!takePhoto(collection, photo, supersample, error))
            return false;
    return true;
}

} // namespace sample
