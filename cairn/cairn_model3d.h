#pragma once
// A multiresolution .crn model behind the scene's model interface: loads
// through cn::Cairn and draws through the shared patch caches and renderer.
#include "mesh/model3d.h"

namespace cn {
class Cairn;
struct View;
} // namespace cn

class CairnModel3D : public Model3D
{
public:
    CairnModel3D();
    // GL context current: the model's patch buffers are deleted with it.
    ~CairnModel3D() override;

    void initGL(QGLWidget *widget) override;
    bool load(QString location) override;
    void render() override;
    qvx::Point3f center() override;
    float radius() override;

    cn::Cairn *model() const { return m_model; }
    cn::View *view() const { return m_view; }
    int mode() const { return m_mode; }
    // Whether some adapter has started the cache threads in this program.
    static bool cachesStarted();

private:
    cn::Cairn *m_model;
    cn::View *m_view = nullptr;
    int m_mode = 0;
};
