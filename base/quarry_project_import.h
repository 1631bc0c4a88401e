#pragma once
// Turns a project document of the mesh-processing tool (root "QuarryProject")
// into a dataset description: the first mesh becomes the model and every
// raster one photo of a single collection.
#include "base/index_document.h"
#include <QString>
#include <QStringList>
#include <QVector>

class sightlineIndex;

class QuarryProjectImport
{
public:
    // Fills `index` from the project rooted at `root`; references are
    // resolved against `location`. Everything the import does not know is
    // skipped silently. Returns false only for a camera whose RotationMatrix
    // holds fewer than sixteen numbers; `problem` then says which.
    static bool run(const IndexNode &root, const QString &location, sightlineIndex &index, QString *problem);

private:
    struct Raster;
    static void readMeshGroup(const IndexNode &group, QStringList &meshes);
    static bool acceptReferences(const QStringList &meshes, const QVector<Raster> &rasters, const QString &location,
                                 QString *problem);
    static bool readRasterGroup(const IndexNode &group, QVector<Raster> &rasters, QString *problem);
    static bool readRaster(const IndexNode &element, Raster &raster, QString *problem);
};
