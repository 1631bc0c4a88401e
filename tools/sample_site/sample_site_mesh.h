#pragma once
// The triangle mesh of the sample site: the terrain as a regular grid and
// every wall as a closed box, each face a fine grid so that the stones of
// the wall show in its vertex colours. Light is baked into the colours.
#include "tools/sample_site/sample_terrain.h"
#include "tools/source_mesh.h"

#include <QVector3D>

#include <array>
#include <functional>
#include <map>

namespace sample {

class SampleSiteMesh
{
public:
    // Builds the mesh of the terrain with `gridCells` cells per side.
    static cn::SourceMesh build(const SampleTerrain &terrain, int gridCells);

    // Bounding box of a mesh's positions: minimum x, y, z then maximum.
    static std::array<float, 6> bounds(const cn::SourceMesh &mesh);

private:
    using ColourAt = std::function<QColor(const QVector3D &)>;

    explicit SampleSiteMesh(cn::SourceMesh &mesh) : m_mesh(mesh) {}

    void addTerrain(const SampleTerrain &terrain, int gridCells);
    void addWall(const SampleTerrain &terrain, const Wall &wall);
    // A face of a box: origin + i/na * a + j/nb * b, its normal a x b.
    void addGrid(const QVector3D &origin, const QVector3D &a, const QVector3D &b, int na, int nb,
                 const ColourAt &colourAt);
    // Shares vertices at equal positions, as the model builder expects.
    uint32_t sharedVertex(const QVector3D &position, const QColor &colour);
    uint32_t addVertex(const QVector3D &position, const QColor &colour);

    cn::SourceMesh &m_mesh;
    std::map<std::array<float, 3>, uint32_t> m_shared;
};

} // namespace sample
