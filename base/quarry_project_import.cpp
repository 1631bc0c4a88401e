/*
 * Reads a project document in two passes. First, mesh file names and rasters (a camera plus an
 * image name) are collected from the root's groups. Then every reference is checked with one
 * resolver, and a single collection is built only if none is refused. Each raster becomes one shot
 * whose id, camera position and document position all equal its index. The first mesh, if any,
 * becomes the model, and the background becomes OrthoPlane.
 */
#include "base/quarry_project_import.h"

#include "base/index_camera.h"
#include "base/index_values.h"
#include "base/sightline_index.h"

#include <QStringList>
#include <QVector>

struct QuarryProjectImport::Raster
{
    // All values zero, identity rotation, viewpoint at the origin until a
    // QVXCamera overwrites them.
    qvx::Shotf camera;
    QString imageName;
};

bool QuarryProjectImport::run(const IndexNode &root, const QString &location, sightlineIndex &index,
                              QString *problem)
{
    QStringList meshes;
    QVector<Raster> rasters;
    for (IndexNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        // Groups are read in document order, and several groups of one kind add to the same list.
        // A failing raster group stops the import before `index` is touched.
        if (name == QLatin1String("MeshGroup"))
            readMeshGroup(node, meshes);
        else if (name == QLatin1String("RasterGroup") && !readRasterGroup(node, rasters, problem))
            return false;
    }

    // Only the first mesh is checked, matching the one that is used. A raster without a Plane has
    // an empty image name, which is not refused and resolves to "unrecognized source".
    if (!acceptReferences(meshes.mid(0, 1), rasters, location, problem))
        return false;
    const sli::ReferenceResolver references(location);
    PhotoCollection collection;
    collection._shotColor = {{0.9f, 0.9f, 0.9f, 1.0f}};
    for (int i = 0; i < rasters.size(); ++i) {
        const QString image = references.resolve(rasters[i].imageName);
        collection._colormaps.append(image);
        collection._thumbnails.append(image);
        collection._cameras.append(rasters[i].camera);
        // The fixed finite depth gives every raster a camera, so camera position i and shot
        // position i are the same shot, as _cameraShots records.
        collection._depths.append(1000.0f);
        collection._cameraShots.append(i);
        collection._idToIndex.append(i);
        collection._sem.append(i + 1);
    }
    index._collections.append(collection);

    if (!meshes.isEmpty())
        index._modelFileName = sli::resolveSourcePath(meshes.first(), location);
    index._backgroundKind = OrthoPlane;
    return true;
}

bool QuarryProjectImport::acceptReferences(const QStringList &meshes, const QVector<Raster> &rasters,
                                           const QString &location, QString *problem)
{
    QStringList references = meshes;
    for (const Raster &raster : rasters)
        references.append(raster.imageName);
    const sli::ReferenceResolver resolver(location);
    for (const QString &reference : references) {
        const QString refused = resolver.refused(reference);
        // The first refused reference stops the import with its message, checking meshes before
        // images, and `index` is still untouched at that point.
        if (!refused.isNull()) {
            if (problem)
                *problem = refused;
            return false;
        }
    }
    return true;
}

void QuarryProjectImport::readMeshGroup(const IndexNode &group, QStringList &meshes)
{
    const QLatin1String filename("filename");
    for (IndexNode node = group.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("QYMesh"))
            continue;
        // A mesh without a file name ends its group.
        if (!node.hasAttribute(filename))
            return;
        meshes.append(node.attribute(filename));
    }
}

bool QuarryProjectImport::readRasterGroup(const IndexNode &group, QVector<Raster> &rasters, QString *problem)
{
    for (IndexNode node = group.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("QYRaster"))
            continue;
        Raster raster;
        if (!readRaster(node, raster, problem))
            return false;
        rasters.append(raster);
    }
    return true;
}

bool QuarryProjectImport::readRaster(const IndexNode &element, Raster &raster, QString *problem)
{
    // Later QVXCamera and Plane children overwrite earlier ones.
    for (IndexNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        if (name == QLatin1String("QVXCamera")) {
            if (!sli::readCameraAttributes(node, raster.camera)) {
                if (problem)
                    *problem = sli::shortMatrixMessage(QStringLiteral("RotationMatrix"), name);
                return false;
            }
            sli::keepRotationRigid(raster.camera);
        } else if (name == QLatin1String("Plane")) {
            raster.imageName = node.attribute(QLatin1String("fileName"));
        }
    }
    return true;
}
