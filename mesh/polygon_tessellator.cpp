#include "mesh/polygon_tessellator.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstdint>

#include "mesh/poly_mesh.h"

using qvx::Point3f;

namespace {

// What one tessellate() call collects through the GLU callbacks.
struct TessRun
{
    std::vector<MeshVertex> &vertices;
    std::vector<uint32_t> corners;
    bool failed = false;
};

void *indexData(uint32_t index)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(index));
}

uint32_t dataIndex(void *data)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// Newell's normal: robust for non-planar and concave polygons.
Point3f polygonNormal(const std::vector<MeshVertex> &vertices, const uint32_t *corners,
                      unsigned count)
{
    Point3f n;
    for (unsigned i = 0; i < count; ++i) {
        const Point3f &a = vertices[corners[i]].position;
        const Point3f &b = vertices[corners[(i + 1) % count]].position;
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}

// GLU's time grows faster than linearly with the corners (and with every
// crossing of edges); larger polygons, which files hardly hold but forged ones
// do, are cut as a fan: linear, and right for the convex ones.
const unsigned kMaxTessellatedCorners = 256;

void appendFan(const uint32_t *corners, unsigned count, std::vector<MeshFace> &faces)
{
    for (unsigned i = 1; i + 1 < count; ++i) {
        MeshFace face;
        face.vertex[0] = corners[0];
        face.vertex[1] = corners[i];
        face.vertex[2] = corners[i + 1];
        faces.push_back(face);
    }
}

} // namespace

extern "C" {

static void GLAPIENTRY onTessBegin(GLenum, void *) {}

// Registering an edge-flag callback makes GLU emit separate triangles only.
static void GLAPIENTRY onTessEdgeFlag(GLboolean, void *) {}

static void GLAPIENTRY onTessVertex(void *vertex, void *run)
{
    static_cast<TessRun *>(run)->corners.push_back(dataIndex(vertex));
}

// Edges cross: a new vertex blended from up to four corners.
static void GLAPIENTRY onTessCombine(GLdouble coords[3], void *neighbours[4], GLfloat weights[4],
                                     void **out, void *runData)
{
    auto *run = static_cast<TessRun *>(runData);
    MeshVertex blended;
    float color[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (!neighbours[i])
            continue;
        const MeshVertex &v = run->vertices[dataIndex(neighbours[i])];
        blended.normal += v.normal * weights[i];
        for (int c = 0; c < 4; ++c)
            color[c] += v.color[c] * weights[i];
    }
    blended.position = Point3f(float(coords[0]), float(coords[1]), float(coords[2]));
    for (int c = 0; c < 4; ++c)
        blended.color[c] = uint8_t(color[c] + 0.5f);
    run->vertices.push_back(blended);
    *out = indexData(uint32_t(run->vertices.size() - 1));
}

static void GLAPIENTRY onTessError(GLenum, void *run)
{
    static_cast<TessRun *>(run)->failed = true;
}

} // extern "C"

PolygonTessellator::PolygonTessellator() : m_tess(gluNewTess())
{
    auto *tess = static_cast<GLUtesselator *>(m_tess);
    if (!tess)
        return;
    using Callback = void(GLAPIENTRY *)();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(onTessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(onTessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(onTessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(onTessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(onTessError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
}

PolygonTessellator::~PolygonTessellator()
{
    if (m_tess)
        gluDeleteTess(static_cast<GLUtesselator *>(m_tess));
}

bool PolygonTessellator::tessellate(std::vector<MeshVertex> &vertices, const uint32_t *corners,
                                    unsigned count, std::vector<MeshFace> &faces)
{
    auto *tess = static_cast<GLUtesselator *>(m_tess);
    if (!tess || count < 3)
        return false;
    if (count > kMaxTessellatedCorners) {
        appendFan(corners, count, faces);
        return true;
    }
    const Point3f normal = polygonNormal(vertices, corners, count);
    if (normal.norm() == 0.0f)
        return false; // all corners on one line: no area to fill
    std::vector<GLdouble> coords(3 * size_t(count));
    for (unsigned i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            coords[3 * i + c] = vertices[corners[i]].position[c];

    TessRun run{vertices, {}, false};
    // With the polygon's own normal GLU winds every triangle like the polygon.
    gluTessNormal(tess, normal[0], normal[1], normal[2]);
    gluTessBeginPolygon(tess, &run);
    gluTessBeginContour(tess);
    for (unsigned i = 0; i < count; ++i)
        gluTessVertex(tess, &coords[3 * i], indexData(corners[i]));
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);

    if (run.failed || run.corners.size() % 3 != 0)
        return false;
    for (size_t i = 0; i < run.corners.size(); i += 3) {
        MeshFace face;
        for (int k = 0; k < 3; ++k)
            face.vertex[k] = run.corners[i + k];
        faces.push_back(face);
    }
    return !run.corners.empty();
}
