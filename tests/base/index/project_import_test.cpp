// Project documents (root "QuarryProject") read into a dataset description.
#include <gtest/gtest.h>

#include "base/viewer_settings.h"
#include "tests/base/index/read_helper.h"

using namespace indextest;

namespace {

// Builds one QYRaster element, always labelled "r", holding a single QVXCamera with the given
// attributes and one Plane with semantic="1" that names the image.
QString raster(const QString &image, const QString &cameraAttrs)
{
    return QStringLiteral("<QYRaster label=\"r\"><QVXCamera %1/><Plane semantic=\"1\" fileName=\"%2\"/></QYRaster>")
        .arg(cameraAttrs, image);
}

} // namespace

// A project with two meshes and three rasters: the first mesh's filename, resolved against the
// project's folder, becomes the model, and the rasters become one collection of three shots in
// document order.
TEST(ProjectImport, MeshesAndRastersBecomeModelAndOneCollection)
{
    // Resetting the global settings first means the check below sees only what this import could
    // have changed.
    ViewerSettings::global().reset();
    const QString doc = QStringLiteral(
        "<QuarryProject><MeshGroup><QYMesh label=\"a\" filename=\"./meshes/first.ply\"/>"
        "<QYMesh filename=\"./meshes/second.ply\"/></MeshGroup><RasterGroup>%1%2%3</RasterGroup></QuarryProject>")
        .arg(raster(QStringLiteral("./img/a.jpg"), cameraAttributes(QStringLiteral("-1 -2 -3"))),
             raster(QStringLiteral("./img/b.jpg"), cameraAttributes(QStringLiteral("-4 -5 -6"))),
             raster(QStringLiteral("./img/c.jpg"), cameraAttributes(QStringLiteral("-7 -8 -9"))));
    // With this location, names that begin with "./" resolve against /projects/quarry, so
    // ./img/c.jpg becomes /projects/quarry/img/c.jpg.
    const ReadOutcome r = readText(doc, QStringLiteral("/projects/quarry/site.qpr"));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.isEmpty());
    const sightlineIndex &i = *r.index;
    EXPECT_EQ(i.modelFileName(), QStringLiteral("/projects/quarry/meshes/first.ply"));
    // The index itself records OrthoPlane for a project.
    EXPECT_EQ(i.backgroundKind(), OrthoPlane);
    // The process-wide background stays untouched by an import.
    EXPECT_EQ(ViewerSettings::global().backgroundKind, 0);
    ASSERT_EQ(i.collectionCount(), 1);
    const PhotoCollection &c = i.collection(0);
    EXPECT_EQ(c.shotCount(), 3);
    // The values run 1, 2, 3 by position even though every Plane carries semantic="1".
    EXPECT_EQ(c.semValues(), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(c.idToIndex(), (QVector<int>{0, 1, 2}));
    // A project gives no depth, so each shot gets 1000.
    EXPECT_EQ(c.depths(), (QVector<float>{1000, 1000, 1000}));
    EXPECT_EQ(c.cameraCount(), 3);
    // This raster was written with TranslationVector "-4 -5 -6" and reads back as (4, 5, 6), so
    // the stored translation is the negated attribute.
    EXPECT_EQ(c.camera(1).translation, qvx::Point3f(4, 5, 6));
    // 35.5 is the FocalMm that cameraAttributes writes for every raster.
    EXPECT_EQ(c.camera(2).FocalMm, 35.5f);
    EXPECT_EQ(c.colormapFileName(2), QStringLiteral("/projects/quarry/img/c.jpg"));
    // A raster names only one file, so the thumbnail reuses the colormap image.
    EXPECT_EQ(c.thumbnailFileName(2), QStringLiteral("/projects/quarry/img/c.jpg"));
    EXPECT_TRUE(c.name().isEmpty());
    EXPECT_EQ(c.thumbnailBarSide(), Bottom);
    EXPECT_EQ(c.shotColor(), (std::array<float, 4>{{0.9f, 0.9f, 0.9f, 1.0f}}));
    EXPECT_EQ(c.frameletsScale(), 1.0f);
    EXPECT_EQ(c.projectionReliability(), 1.0f);
    // No geographic texts in a project: consumers get the fallbacks.
    EXPECT_TRUE(c.times().isEmpty());
    // times() is empty, yet time(0) returns the fallback "0.0", and latitude(2) returns its own
    // fallback text.
    EXPECT_EQ(c.time(0), QStringLiteral("0.0"));
    EXPECT_EQ(c.latitude(2), QStringLiteral("N  0d 0m 0.0s"));
    // Everything else keeps its default.
    EXPECT_EQ(i.speed(), 1.0f);
    EXPECT_FALSE(i.lightingEnabled());
    EXPECT_EQ(i.backgroundColor(), (std::array<float, 4>{{0, 0, 0, 1}}));
}

// Names without a "./" prefix are not resolved against the location, here a URL. Both the model
// and the colormap accessors then return "unrecognized source".
TEST(ProjectImport, BareRelativeNamesAreNotResolved)
{
    const ReadOutcome r = readText(QStringLiteral(
        "<QuarryProject><MeshGroup><QYMesh filename=\"mesh.ply\"/></MeshGroup>"
        "<RasterGroup><QYRaster><Plane fileName=\"img/a.jpg\"/></QYRaster></RasterGroup></QuarryProject>"),
                                   QStringLiteral("http://example.org/p/site.qpr"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.index->modelFileName(), QStringLiteral("unrecognized source"));
    EXPECT_EQ(r.index->collection(0).colormapFileName(0), QStringLiteral("unrecognized source"));
}

// An empty QYRaster still counts as a shot with an all-zero camera and identity rotation, and the
// unknown Other element is skipped. With the default location, ./b.jpg resolves to
// /data/site/b.jpg.
TEST(ProjectImport, RasterWithoutCameraOrPlane)
{
    const ReadOutcome r = readText(QStringLiteral(
        "<QuarryProject><RasterGroup><QYRaster/><Other/><QYRaster><Plane fileName=\"./a.jpg\"/>"
        "<Plane fileName=\"./b.jpg\"/></QYRaster></RasterGroup></QuarryProject>"));
    ASSERT_TRUE(r.ok);
    // Without a MeshGroup the model name stays empty, not the "unrecognized source" text.
    EXPECT_TRUE(r.index->modelFileName().isEmpty());
    const PhotoCollection &c = r.index->collection(0);
    ASSERT_EQ(c.shotCount(), 2);
    const qvx::Shotf &cam = c.camera(0);
    EXPECT_EQ(cam.FocalMm, 0.0f);
    EXPECT_EQ(cam.ViewportPx, (qvx::Point2<std::int32_t>(0, 0)));
    EXPECT_EQ(cam.translation, qvx::Point3f(0, 0, 0));
    EXPECT_EQ(cam.rotation, qvx::Matrix44f::identity());
    EXPECT_EQ(c.colormapFileName(0), QStringLiteral("unrecognized source")); // no Plane: empty name
    EXPECT_EQ(c.colormapFileName(1), QStringLiteral("/data/site/b.jpg"));   // the last Plane wins
}

// Absent camera attributes read as zero and produce no message. When a raster holds two QVXCamera
// elements only the second is kept, so FocalMm is 30 and the viewport is 100x50.
TEST(ProjectImport, MissingCameraAttributesReadAsZeroWithoutMessages)
{
    const ReadOutcome r = readText(QStringLiteral(
        "<QuarryProject><RasterGroup><QYRaster><QVXCamera FocalMm=\"20\" "
        "RotationMatrix=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"/><QVXCamera FocalMm=\"30\" ViewportPx=\"100 50\" "
        "RotationMatrix=\"0 1 0 0 1 0 0 0 0 0 1 0 0 0 0 1\"/></QYRaster></RasterGroup></QuarryProject>"));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.isEmpty());
    const qvx::Shotf &cam = r.index->collection(0).camera(0);
    EXPECT_EQ(cam.FocalMm, 30.0f); // the last QVXCamera wins
    EXPECT_EQ(cam.ViewportPx, (qvx::Point2<std::int32_t>(100, 50)));
    // The second matrix has 1 at both flat positions 1 and 4, so (0,1) is 1 whether the numbers
    // are read by row or by column.
    EXPECT_EQ(cam.rotation(0, 1), 1.0f);
    EXPECT_EQ(cam.translation, qvx::Point3f(0, 0, 0));
}

// A QYMesh without a filename stops reading its MeshGroup, so ./skipped.ply is never seen. The
// next group is still read past its Note element and supplies the model. A project with no
// RasterGroup still yields one empty collection.
TEST(ProjectImport, AMeshWithoutFilenameEndsItsGroupOnly)
{
    const ReadOutcome r = readText(QStringLiteral(
        "<QuarryProject><MeshGroup><QYMesh/><QYMesh filename=\"./skipped.ply\"/></MeshGroup>"
        "<MeshGroup><Note/><QYMesh filename=\"./used.ply\"/></MeshGroup></QuarryProject>"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.index->modelFileName(), QStringLiteral("/data/site/used.ply"));
    ASSERT_EQ(r.index->collectionCount(), 1);
    EXPECT_EQ(r.index->collection(0).shotCount(), 0);
}

TEST(ProjectImport, AShortRotationMatrixRejectsTheProject)
{
    // Runs once with an eight-number matrix and once with no RotationMatrix at all. Each case
    // fails the whole read with exactly one message, so, unlike the other camera attributes,
    // RotationMatrix must be present with sixteen numbers.
    for (const QString &rotation : {QStringLiteral("RotationMatrix=\"1 0 0 0 0 1 0 0\""), QString()}) {
        const ReadOutcome r = readText(QStringLiteral(
            "<QuarryProject><RasterGroup><QYRaster><QVXCamera FocalMm=\"20\" %1/></QYRaster></RasterGroup>"
            "</QuarryProject>").arg(rotation));
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.errors.size(), 1);
        EXPECT_EQ(r.errors[0].first, QStringLiteral("Wrong index file format"));
        EXPECT_EQ(r.errors[0].second,
                  QStringLiteral("Expected sixteen numbers in attribute \"RotationMatrix\" of tag \"QVXCamera\"!"));
    }
}
