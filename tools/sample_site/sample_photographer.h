#pragma once
// Takes the sample site's photographs: renders each photo's view, writes the
// full photo (JPEG) and its thumbnail (JPEG, or a DXT1 mip chain whose level
// 4, the one the viewer loads for thumbnails, is the thumbnail size), and
// sets the photo's depth just in front of the nearest surface it shows, so
// that its frame in the 3D view is never hidden by the model.
#include "tools/sample_site/sample_index_writer.h"
#include "tools/sample_site/sample_renderer.h"

#include <QString>

namespace sample {

class SamplePhotographer
{
public:
    SamplePhotographer(SampleRenderer &renderer, const QString &outputDir, double siteHalfSize);

    // Renders every photo of the collection, filling in its depth.
    bool photograph(SampleCollection &collection, int supersample, QString *error);

    static constexpr int kJpegQuality = 88;

private:
    bool takePhoto(const SampleCollection &collection, SamplePhoto &photo, int supersample, QString *error);
    bool saveJpeg(const QImage &image, const QString &relativePath, QString *error) const;

    SampleRenderer &m_renderer;
    QString m_outputDir;
    float m_farPlane;
};

} // namespace sample
