/*
 * Builds the site's triangle mesh into a cn::SourceMesh that the builder holds by reference. The
 * terrain grid is added first with its own vertices; each wall is then added as five gridded
 * faces, whose vertices are merged by exact position through m_shared. Every vertex colour is
 * computed once, when the vertex is made, from the terrain's colour functions shaded by a fixed
 * light, so the mesh needs no lighting when drawn.
 */
#include "tools/sample_site/sample_site_mesh.h"

#include "tools/sample_site/sample_random.h"

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

constexpr double kStoneGrid = 0.075; // wall faces are gridded this finely (metres)

int cellsFor(double length)
{
    // At least one cell even for a zero length; a 1.0 m edge gets ceil(13.3) = 14 cells.
    return std::max(1, int(std::ceil(length / kStoneGrid)));
}

} // namespace

cn::SourceMesh SampleSiteMesh::build(const SampleTerrain &terrain, int gridCells)
{
    cn::SourceMesh mesh;
    SampleSiteMesh builder(mesh);
    // Terrain vertices are appended through addVertex, never entered in m_shared, so walls never
    // merge with the ground grid.
    builder.addTerrain(terrain, gridCells);
    for (const Wall &wall : terrain.walls())
        builder.addWall(terrain, wall);
    return mesh;
}

std::array<float, 6> SampleSiteMesh::bounds(const cn::SourceMesh &mesh)
{
    // An empty mesh returns the starting values, with each minimum above its maximum.
    std::array<float, 6> box{{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f}};
    for (size_t i = 0; i < mesh.positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            box[size_t(k)] = std::min(box[size_t(k)], mesh.positions[i + size_t(k)]);
            box[size_t(k) + 3] = std::max(box[size_t(k) + 3], mesh.positions[i + size_t(k)]);
        }
    return box;
}

uint32_t SampleSiteMesh::addVertex(const QVector3D &position, const QColor &colour)
{
    // The new vertex's index is the count before appending; positions and colours grow together
    // and stay parallel.
    const uint32_t index = m_mesh.vertexCount();
    m_mesh.positions.insert(m_mesh.positions.end(), {position.x(), position.y(), position.z()});
    m_mesh.colours.insert(m_mesh.colours.end(), {uint8_t(colour.red()), uint8_t(colour.green()),
                                                 uint8_t(colour.blue()), uint8_t(255)});
    return index;
}

uint32_t SampleSiteMesh::sharedVertex(const QVector3D &position, const QColor &colour)
{
    // Keys compare exact floats, so only positions computed to identical values merge.
    const std::array<float, 3> key{{position.x(), position.y(), position.z()}};
    const auto found = m_shared.find(key);
    // The first face to reach a position fixes that vertex's colour; faces meeting there later
    // reuse it.
    if (found != m_shared.end())
        return found->second;
    const uint32_t index = addVertex(position, colour);
    m_shared.emplace(key, index);
    return index;
}

void SampleSiteMesh::addTerrain(const SampleTerrain &terrain, int gridCells)
{
    const double h = terrain.halfSize();
    const double step = 2.0 * h / gridCells;
    // A grid of n cells has n + 1 vertices per row, stored row by row with j along y. With 100
    // cells over ±20 m the step is 0.4 m, giving 10201 vertices and 20000 triangles.
    const int side = gridCells + 1;
    const uint32_t first = m_mesh.vertexCount();
    for (int j = 0; j < side; ++j) {
        const double y = -h + j * step;
        for (int i = 0; i < side; ++i) {
            const double x = -h + i * step;
            const double z = terrain.height(x, y);
            // Central differences give a vector proportional to (−∂z/∂x, −∂z/∂y, 1), the upward
            // surface normal; at the grid's edge the height is sampled just outside it.
            const QVector3D normal(float(terrain.height(x - step, y) - terrain.height(x + step, y)),
                                   float(terrain.height(x, y - step) - terrain.height(x, y + step)),
                                   float(2.0 * step));
            addVertex(QVector3D(float(x), float(y), float(z)), shaded(terrain.groundColour(x, y, z), normal));
        }
    }
    for (int j = 0; j < gridCells; ++j)
        for (int i = 0; i < gridCells; ++i) {
            // a is the cell's lower-left vertex, b the one to its right, c the one above a and d
            // the one above b.
            const uint32_t a = first + uint32_t(j * side + i);
            const uint32_t b = a + 1;
            const uint32_t c = a + uint32_t(side);
            const uint32_t d = c + 1;
            // Alternating diagonals keep the grid free of a preferred direction.
            if ((i + j) % 2 == 0)
                m_mesh.triangles.insert(m_mesh.triangles.end(), {a, b, d, a, d, c});
            else
                m_mesh.triangles.insert(m_mesh.triangles.end(), {a, b, c, b, d, c});
        }
}

void SampleSiteMesh::addWall(const SampleTerrain &terrain, const Wall &wall)
{
    const QVector3D p0(float(wall.x0), float(wall.y0), float(wall.base));
    const QVector3D p1(float(wall.x1), float(wall.y1), float(wall.base));
    const float length = (p1 - p0).length();
    // A wall with both ends at the same point gives a zero length here.
    const QVector3D along = (p1 - p0) / length;
    // along turned a quarter turn in the horizontal plane and scaled to the thickness; the corner
    // moves back by half of it so the box is centred on the wall's line.
    const QVector3D across = QVector3D(-along.y(), along.x(), 0.0f) * float(wall.thickness);
    const QVector3D up(0.0f, 0.0f, float(wall.top - wall.base));
    const QVector3D corner = p0 - across * 0.5f;
    const int nu = cellsFor(length);
    const int nw = cellsFor(wall.thickness);
    const int nz = cellsFor(wall.top - wall.base);

    // Returns a colour function for one face. The inner closure copies p0, the normal and the
    // flag, and refers to terrain, wall and along, which stay alive because addGrid calls it
    // before addWall returns.
    auto stone = [&](const QVector3D &normal, bool endFace) {
        return [&terrain, &wall, &along, p0, normal, endFace](const QVector3D &p) {
            const QVector3D d = p - p0;
            double u = QVector3D::dotProduct(d, along);
            if (endFace)
                u = QVector3D::dotProduct(d, QVector3D(-along.y(), along.x(), 0.0f)) + 7.0;
            return shaded(terrain.stoneColour(wall, u, p.z()), normal);
        };
    };
    const QVector3D a = along * length;
    const QVector3D n = across.normalized();
    // The faces are two sides, two ends and the top; their origins and edge directions are chosen
    // so that a × b points out of the box.
    addGrid(corner, a, up, nu, nz, stone(-n, false));                        // near side
    addGrid(corner + across + a, -a, up, nu, nz, stone(n, false));           // far side
    addGrid(corner + across, -across, up, nw, nz, stone(-along, true));      // start
    addGrid(corner + a, across, up, nw, nz, stone(along, true));             // end
    addGrid(corner + up, a, across, nu, nw, [&](const QVector3D &p) {         // top
        // Lattice spacing of a quarter metre gives the top its own mottling, with a fixed seed
        // shared by all walls.
        const double tone = valueNoise(p.x() * 4.0, p.y() * 4.0, 17u);
        return shaded(QColor(int(150 + 40 * tone), int(142 + 36 * tone), int(126 + 30 * tone)),
                      QVector3D(0, 0, 1));
    });
}

void SampleSiteMesh::addGrid(const QVector3D &origin, const QVector3D &a, const QVector3D &b, int na, int nb,
                             const ColourAt &colourAt)
{
    // The vertex index of every grid point, row by row, so each cell can look up its four corners.
    std::vector<uint32_t> index(size_t((na + 1) * (nb + 1)));
    for (int j = 0; j <= nb; ++j)
        for (int i = 0; i <= na; ++i) {
            // na and nb are at least 1 from cellsFor, so the divisions are defined.
            const QVector3D p = origin + a * (float(i) / na) + b * (float(j) / nb);
            index[size_t(j * (na + 1) + i)] = sharedVertex(p, colourAt(p));
        }
    for (int j = 0; j < nb; ++j)
        for (int i = 0; i < na; ++i) {
            const uint32_t v00 = index[size_t(j * (na + 1) + i)];
            const uint32_t v10 = index[size_t(j * (na + 1) + i + 1)];
            const uint32_t v01 = index[size_t((j + 1) * (na + 1) + i)];
            const uint32_t v11 = index[size_t((j + 1) * (na + 1) + i + 1)];
            // Both triangles wind in the order a then b, matching the face normal a × b.
            m_mesh.triangles.insert(m_mesh.triangles.end(), {v00, v10, v11, v00, v11, v01});
        }
}

} // namespace sample
