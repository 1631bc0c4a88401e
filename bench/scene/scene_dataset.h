#pragma once
// The scene benchmark's dataset: a coloured PLY terrain of about 200 000
// triangles, photos (JPEG, with their thumbnails) whose cameras look down at
// it from two grids of heights, and the index that ties them together.
#include <QString>

namespace scenebench {

struct DatasetLayout
{
    // Bottom bar: a grid of bottomColumns x bottomRows cameras.
    int bottomColumns = 40;
    int bottomRows = 20;
    // Top bar: a coarser grid above it.
    int topColumns = 20;
    int topRows = 10;
    // Terrain cells per side (two triangles each): 448 x 224 -> 200 704 triangles.
    int terrainColumns = 448;
    int terrainRows = 224;
    // Ground extent in scene units; the cameras cover it.
    float groundWidth = 200.0f;
    float groundDepth = 100.0f;

    int bottomCount() const { return bottomColumns * bottomRows; }
    int topCount() const { return topColumns * topRows; }
    int triangleCount() const { return 2 * terrainColumns * terrainRows; }
};

struct WrittenDataset
{
    QString indexPath;
    QString meshPath;
    qint64 meshBytes = 0;
    qint64 photoBytes = 0;
    qint64 thumbnailBytes = 0;
};

// Writes every file into folder; an empty indexPath means a write failed.
WrittenDataset writeDataset(const QString &folder, const DatasetLayout &layout);

} // namespace scenebench
