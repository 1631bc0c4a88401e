#pragma once
// The plain triangle mesh model: a whole mesh file (PLY, STL, OFF, OBJ or
// VMI, local or "http://") read at load and drawn every frame.
#include <memory>

#include "mesh/mesh_drawer.h"
#include "mesh/model3d.h"
#include "mesh/poly_mesh.h"

class QTemporaryFile;

// No Q_OBJECT: the meta-object system sees this class as "Model3D".
class PolyModel3D : public Model3D
{
public:
    PolyModel3D();
    ~PolyModel3D() override;

    void initGL(QGLWidget *widget) override;
    bool load(QString location) override;
    void render() override;
    qvx::Point3f center() override;
    float radius() override;

    // Takes a downloaded mesh (new[] bytes, owned from here on) and keeps it
    // in a private temporary file named with the location's extension, for
    // the next import to read.
    void load_from_url(char *mem, int size);

    const PolyMesh &mesh() const { return m_mesh; }
    // The mesh to change: it is gathered for drawing again at the next render
    // (with the view's context current, as the drawing buffers go).
    PolyMesh &mesh()
    {
        m_drawer.update();
        return m_mesh;
    }

private:
    bool download(const QString &url);
    void importLocalFile(const QString &path);

    PolyMesh m_mesh;
    MeshDrawer m_drawer;
    QString m_location; // of the mesh being loaded
    std::unique_ptr<QTemporaryFile> m_download;
};
