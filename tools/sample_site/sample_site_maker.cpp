/*
 * Makes the sample site in one pass, in a fixed order. It builds the terrain and its mesh, writes
 * the plain PLY and the multiresolution model, and then starts an offscreen GL context so the
 * renderer can photograph both collections planned by the camera planner. It then draws the
 * minimap and writes the indexes that point at those files. Each step either returns false through
 * fail, which keeps the reason for errorString, or prints one progress line through stage. The
 * scene is filled in along the way and read last by writeIndexes.
 */
#include "tools/sample_site/sample_site_maker.h"

#include "tools/cairn_builder.h"
#include "tools/sample_site/sample_camera_planner.h"
#include "tools/sample_site/sample_gl_context.h"
#include "tools/sample_site/sample_geo_frame.h"
#include "tools/sample_site/sample_index_writer.h"
#include "tools/sample_site/sample_photographer.h"
#include "tools/sample_site/sample_ply_writer.h"
#include "tools/sample_site/sample_renderer.h"
#include "tools/sample_site/sample_site_mesh.h"
#include "tools/sample_site/sample_terrain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

// These names are written into the scene and the indexes as given, so they are relative to the
// output folder.
const QString kCrnName = QStringLiteral("site.crn");
const QString kPlyName = QStringLiteral("site.ply");
const QString kMapName = QStringLiteral("minimap.jpg");

} // namespace

SampleSiteMaker::SampleSiteMaker(const SampleSiteOptions &options)
    : m_options(options)
    , m_log([](const QString &line) { QTextStream(stdout) << line << Qt::endl; })
{
}

bool SampleSiteMaker::fail(const QString &reason)
{
    // Returning false here lets each failing step end with a single `return fail(...)`.
    m_error = reason;
    return false;
}

void SampleSiteMaker::stage(const QString &line) const
{
    // The quiet option suppresses progress lines but not error strings.
    if (!m_options.quiet)
        m_log(QStringLiteral("make-sample-site: ") + line);
}

bool SampleSiteMaker::make(const QString &outputDir)
{
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(outputDir))
        return fail(QStringLiteral("cannot create %1").arg(outputDir));
    QDir out(outputDir);
    QElapsedTimer timer;
    // The timer is never restarted, so every time printed is the total elapsed since this point.
    timer.start();

    const SampleTerrain terrain(m_options);
    // Both model files, the renderer and the photographer all use this one mesh, so they agree
    // vertex for vertex.
    const cn::SourceMesh mesh = SampleSiteMesh::build(terrain, m_options.gridCells);
    stage(QStringLiteral("terrain, %1 trenches and %2 walls: %3 triangles")
              .arg(terrain.trenches().size())
              .arg(terrain.walls().size())
              .arg(mesh.triangleCount()));

    QString error;
    if (!SamplePlyWriter::write(mesh, out.filePath(kPlyName), &error))
        return fail(error);
    stage(QStringLiteral("plain mesh written: %1").arg(kPlyName));

    cn::BuildOptions build;
    build.compress = m_options.compress;
    // The builder's own output is silenced; its size and timing are reported through stage.
    build.quiet = true;
    cn::CairnBuilder builder(build);
    if (!builder.build(mesh, out.filePath(kCrnName)))
        return fail(QStringLiteral("building %1 failed: %2").arg(kCrnName, builder.errorString()));
    stage(QStringLiteral("multiresolution model written: %1 (%2 MB, %3 s)")
              .arg(kCrnName)
              .arg(double(builder.summary().fileBytes) / 1048576.0, 0, 'f', 1)
              .arg(timer.elapsed() / 1000.0, 0, 'f', 1));

    // The context has to be current before initialise, whose glewInit loads the entry points
    // through it, and it must outlive every render below.
    SampleGlContext context;
    if (!context.start())
        return fail(QStringLiteral("no OpenGL context for drawing the photos"));
    SampleRenderer renderer;
    if (!renderer.initialise(&error))
        return fail(error);
    renderer.upload(mesh);

    const SampleCameraPlanner planner(terrain, m_options);
    const SampleGeoFrame frame;
    SampleScene scene;
    scene.modelPath = kCrnName;
    scene.startCamera = planner.overviewCamera();
    // The collection order is the order in which they are photographed and reported.
    scene.collections.resize(2);
    // The viewer multiplies a photo laid over the model by its collection's
    // shot colour: white keeps the photos' own colours.
    SampleCollection &ground = scene.collections[0];
    ground = {QStringLiteral("Ground"), QStringLiteral("ground"), false, false, QStringLiteral("1 1 1"),
              planner.groundPhotos()};
    SampleCollection &aerial = scene.collections[1];
    aerial = {QStringLiteral("Aerial"), QStringLiteral("aerial"), true, true, QStringLiteral("1 1 1"),
              planner.aerialPhotos()};

    SamplePhotographer photographer(renderer, outputDir, terrain.halfSize());
    // The photographer is given each collection by reference, so any changes it makes to the
    // photos are in the scene that the indexes write.
    for (SampleCollection &collection : scene.collections) {
        if (!photographer.photograph(collection, m_options.groundSupersample, &error))
            return fail(error);
        stage(QStringLiteral("%1 photos: %2 in %3/ (%4 s)")
                  .arg(collection.name)
                  .arg(collection.photos.size())
                  .arg(collection.folder)
                  .arg(timer.elapsed() / 1000.0, 0, 'f', 1));
    }
    // writeMap has already recorded its reason through fail, so this only passes on false.
    if (!writeMap(renderer, terrain, frame, scene, outputDir))
        return false;
    return writeIndexes(scene, frame, outputDir);
}

bool SampleSiteMaker::writeMap(SampleRenderer &renderer, const SampleTerrain &terrain, const SampleGeoFrame &frame,
                               SampleScene &scene, const QString &outputDir)
{
    // The map covers the terrain, turned into the map's east and north.
    const double h = terrain.halfSize();
    // The four terrain corners at height 0 are mapped, and their extremes give the smallest
    // map-aligned rectangle that holds the whole square, even if the frame turns it.
    double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2) {
            const std::array<double, 3> p = frame.toMap(QVector3D(float(sx * h), float(sy * h), 0.0f));
            left = std::min(left, p[0]);
            right = std::max(right, p[0]);
            bottom = std::min(bottom, p[1]);
            top = std::max(top, p[1]);
        }
    // The height keeps the rectangle's aspect ratio at the fixed width: a map 100 m wide and 80 m
    // tall gives round(1024 × 0.8) = 819 pixels.
    const int height = int(std::lround(kMapWidth * (top - bottom) / (right - left)));
    const QImage map = renderer.renderMap(frame.transform(), left, right, bottom, top, kMapWidth, height);
    scene.map.path = kMapName;
    // The top-left and bottom-right map corners are stored as geographic positions so the image
    // can be placed on the map.
    scene.map.topCorner = frame.mapToGeographic({{left, top, 0.0}});
    scene.map.bottomCorner = frame.mapToGeographic({{right, bottom, 0.0}});
    const QString path = QDir(outputDir).filePath(kMapName);
    // Saved as JPEG at quality 90.
    if (!map.save(path, "JPG", 90))
        return fail(QStringLiteral("cannot write %1").arg(path));
    stage(QStringLiteral("minimap written: %1 (%2 x %3)").arg(kMapName).arg(kMapWidth).arg(height));
    return true;
}

bool SampleSiteMaker::writeIndexes(const SampleScene &scene, const SampleGeoFrame &frame, const QString &outputDir)
{
    const QDir out(outputDir);
    const SampleIndexWriter writer(frame);
    QString error;
    // The copy differs only in its model path, so the second index and the project name the PLY
    // while site.sli names the multiresolution model.
    SampleScene meshScene = scene;
    meshScene.modelPath = kPlyName;
    // The chain stops at the first failing save, and `error` then holds that save's reason.
    if (!SampleIndexWriter::save(writer.sceneDocument(scene), out.filePath("site.sli"), &error)
        || !SampleIndexWriter::save(writer.sceneDocument(meshScene), out.filePath("site-mesh.sli"), &error)
        || !SampleIndexWriter::save(writer.projectDocument(meshScene), out.filePath("project.xml"), &error))
        return fail(error);
    stage(QStringLiteral("indexes written: site.sli (%1), site-mesh.sli (%2), project.xml")
              .arg(kCrnName, kPlyName));
    return true;
}

} // namespace sample
