/*
 * Loads a PolyModel3D from a path while counting its headerLoaded signals and keeping the debug
 * lines and standard error taken from a LogCapture that exists only during the load. It also
 * builds a flat square grid mesh in code and compares points axis by axis with a tolerance.
 */
#include "tests/mesh/mesh_test_helpers.h"

#include <QObject>

#include <cmath>

#include "tests/base/sources/log_capture.h"
#include "tests/support/test_paths.h"

namespace meshtest {

Loaded loadModel(const QString &location)
{
    Loaded loaded;
    loaded.model = std::make_unique<PolyModel3D>();
    // The lambda counts emissions during the load below; the tests expect exactly one, even for
    // files whose contents could not be read.
    QObject::connect(loaded.model.get(), &Model3D::headerLoaded, [&loaded] { ++loaded.headerSignals; });
    // The capture is created before load and read before it goes out of scope at return, so its
    // contents are those gathered around this one load.
    testsupport::LogCapture log;
    loaded.result = loaded.model->load(location);
    loaded.debugLines = log.debugLines();
    loaded.standardError = log.standardError();
    return loaded;
}

QString testModel(const QString &relative)
{
    return testsupport::assimpModelsDir() + "/" + relative;
}

void makeGrid(PolyMesh &mesh, int n, float z)
{
    mesh.clear();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            MeshVertex v;
            // Positions step by 1/n from 0 to 1, and row j holds vertices j*(n+1) to j*(n+1)+n.
            // For n = 2 there are 9 vertices, and vertex 4 sits at (0.5, 0.5, z). n is expected to
            // be at least 1.
            v.position = qvx::Point3f(float(i) / n, float(j) / n, z);
            v.normal = qvx::Point3f(0, 0, 1);
            mesh.vertices.push_back(v);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // a is the lower-left corner of cell (i, j), a+1 is right of it, a+n+1 above it and
            // a+n+2 diagonal. For n = 2 and cell (1, 1), a = 4 gives triangles (4, 5, 8) and (4,
            // 8, 7), both counter-clockwise seen from +z like the vertex normal.
            const uint32_t a = uint32_t(j * (n + 1) + i);
            MeshFace lower, upper;
            lower.vertex[0] = a;
            lower.vertex[1] = a + 1;
            lower.vertex[2] = a + uint32_t(n) + 2;
            upper.vertex[0] = a;
            upper.vertex[1] = a + uint32_t(n) + 2;
            upper.vertex[2] = a + uint32_t(n) + 1;
            mesh.faces.push_back(lower);
            mesh.faces.push_back(upper);
        }
    mesh.updateFaceNormals();
    mesh.updateBoundingBox();
}

bool near(const qvx::Point3f &a, const qvx::Point3f &b, float tolerance)
{
    // Each axis is checked on its own and the bound is inclusive, so this is a box test, not a
    // Euclidean distance.
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
           std::fabs(a[2] - b[2]) <= tolerance;
}

} // namespace meshtest
