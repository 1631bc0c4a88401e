#pragma once
// Shared by the plain-mesh suites: loading a model while capturing its log,
// and small meshes built in code.
#include <QString>
#include <QStringList>

#include <memory>

#include "mesh/poly_model3d.h"

namespace meshtest {

struct Loaded
{
    std::unique_ptr<PolyModel3D> model;
    bool result = false;
    int headerSignals = 0;
    QStringList debugLines;
    QString standardError;
};

// A fresh PolyModel3D loaded from location.
Loaded loadModel(const QString &location);

// A path under Debian's assimp-testmodels folder.
QString testModel(const QString &relative);

// A mesh of one triangle per face of a regular grid, n x n quads over [0,1]^2 at z.
void makeGrid(PolyMesh &mesh, int n, float z);

bool near(const qvx::Point3f &a, const qvx::Point3f &b, float tolerance);

} // namespace meshtest
