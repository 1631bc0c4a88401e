#include <GL/glew.h>

#include "cairn/cairn_model3d.h"

#include "cairn/cairn.h"
#include "cairn/cairn_controller.h"
#include "cairn/renderer.h"

#include <vector>

namespace {
bool cachesNotStarted = true;
} // namespace

CairnModel3D::CairnModel3D() : m_model(new cn::Cairn) {}

// The shared caches give up every patch of the model first (their threads
// may be reading one), so that the model, its file or connections and its
// patches' memory go with the adapter.
CairnModel3D::~CairnModel3D()
{
    if (!m_model->tokens().empty())
        CairnController::instance().forget(m_model);
    delete m_view;
    delete m_model;
}

bool CairnModel3D::cachesStarted() { return !cachesNotStarted; }

void CairnModel3D::initGL(QGLWidget *)
{
    if (!cachesNotStarted)
        return;
    CairnController::instance().start();
    cachesNotStarted = false;
}

bool CairnModel3D::load(QString location)
{
    connect(m_model, &cn::Cairn::ready, this, &Model3D::headerLoaded);
    connect(&CairnController::instance().gpu->arrivals, &cn::PatchArrivals::arrived, this, &Model3D::changed,
            Qt::QueuedConnection);
    connect(m_model, &cn::Cairn::loadingFailed, this, &Model3D::loadFailed);
    if (!m_model->open(location, true))
        return false;
    m_view = new cn::View;
    m_view->model = m_model;
    m_view->target_error = -1.0f;
    m_mode = 7;
    return true;
}

void CairnModel3D::render()
{
    glPushAttrib(0xFFFFF);
    if (m_view) {
        CairnController &controller = CairnController::instance();
        controller.frameStart();
        controller.renderer.draw(*m_view, true, true, m_mode);
        controller.frameEnd(true);
    }
    glPopAttrib();
}

qvx::Point3f CairnModel3D::center()
{
    const cn::Sphere &sphere = m_model->header().sphere;
    return qvx::Point3f(sphere.center[0], sphere.center[1], sphere.center[2]);
}

float CairnModel3D::radius() { return m_model->header().sphere.radius; }
