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

bool QuarryProjectImport::run(const QDomElement &root, const QString &location, sightlineIndex &index,
                              QString *problem)
{
    QStringList meshes;
    QVector<Raster> rasters;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        if (name == QLatin1String("MeshGroup"))
            readMeshGroup(node.toElement(), meshes);
        else if (name == QLatin1String("RasterGroup") && !readRasterGroup(node.toElement(), rasters, problem))
            return false;
    }

    PhotoCollection collection;
    collection._shotColor = {{0.9f, 0.9f, 0.9f, 1.0f}};
    for (int i = 0; i < rasters.size(); ++i) {
        const QString image = sli::resolveSourcePath(rasters[i].imageName, location);
        collection._colormaps.append(image);
        collection._thumbnails.append(image);
        collection._cameras.append(rasters[i].camera);
        collection._depths.append(1000.0f);
        collection._idToIndex.append(i);
        collection._sem.append(i + 1);
    }
    index._collections.append(collection);

    if (!meshes.isEmpty())
        index._modelFileName = sli::resolveSourcePath(meshes.first(), location);
    index._backgroundKind = OrthoPlane;
    return true;
}

void QuarryProjectImport::readMeshGroup(const QDomElement &group, QStringList &meshes)
{
    const QString filename = QStringLiteral("filename");
    for (QDomNode node = group.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("QYMesh"))
            continue;
        const QDomElement mesh = node.toElement();
        // A mesh without a file name ends its group.
        if (!mesh.hasAttribute(filename))
            return;
        meshes.append(mesh.attribute(filename));
    }
}

bool QuarryProjectImport::readRasterGroup(const QDomElement &group, QVector<Raster> &rasters, QString *problem)
{
    for (QDomNode node = group.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("QYRaster"))
            continue;
        Raster raster;
        if (!readRaster(node.toElement(), raster, problem))
            return false;
        rasters.append(raster);
    }
    return true;
}

bool QuarryProjectImport::readRaster(const QDomElement &element, Raster &raster, QString *problem)
{
    // Later QVXCamera and Plane children overwrite earlier ones.
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        if (name == QLatin1String("QVXCamera")) {
            const QDomElement camera = node.toElement();
            if (!sli::readCameraAttributes(camera, raster.camera)) {
                if (problem)
                    *problem = sli::shortMatrixMessage(QStringLiteral("RotationMatrix"), name);
                return false;
            }
            sli::keepRotationRigid(raster.camera);
        } else if (name == QLatin1String("Plane")) {
            raster.imageName = node.toElement().attribute(QStringLiteral("fileName"));
        }
    }
    return true;
}
