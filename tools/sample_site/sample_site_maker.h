#pragma once
// Makes the whole sample site in a folder, stage by stage, printing one
// progress line per stage:
//   site.crn, site.ply          the model (multiresolution and plain mesh)
//   site.sli, site-mesh.sli     dataset indexes naming one model each
//   project.xml                 the photos as a QuarryProject document
//   minimap.jpg                 the site seen from above
//   ground/, aerial/            photos, with their thumbnails in thumbs/
// Needs a QGuiApplication and an OpenGL driver (offscreen rendering).
#include "tools/sample_site/sample_site_options.h"

#include <QString>

#include <functional>

namespace sample {

struct SampleScene;
class SampleGeoFrame;
class SampleTerrain;
class SampleRenderer;

class SampleSiteMaker
{
public:
    explicit SampleSiteMaker(const SampleSiteOptions &options);

    bool make(const QString &outputDir);
    QString errorString() const { return m_error; }

    // Where progress lines go (standard output by default).
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

private:
    bool fail(const QString &reason);
    void stage(const QString &line) const;
    bool writeMap(SampleRenderer &renderer, const SampleTerrain &terrain, const SampleGeoFrame &frame,
                  SampleScene &scene, const QString &outputDir);
    bool writeIndexes(const SampleScene &scene, const SampleGeoFrame &frame, const QString &outputDir);

    SampleSiteOptions m_options;
    QString m_error;
    std::function<void(const QString &)> m_log;
};

} // namespace sample
