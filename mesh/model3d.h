#pragma once
// The model interface the scene holds: one 3D model at a time, either a plain
// triangle mesh or the streamed multiresolution model.
#include <QObject>
#include <QString>

#include "math/point3f.h"

class QGLWidget;

class Model3D : public QObject
{
    Q_OBJECT

public:
    // One-time GL set-up in the view's context, right after a successful load.
    virtual void initGL(QGLWidget *widget) = 0;
    // Starts loading from a local path or an "http://" location; false when
    // the location cannot be used at all.
    virtual bool load(QString location) = 0;
    // Draws with the current GL matrices and state, leaving the state as found.
    virtual void render() = 0;
    // Centre and radius of the bounding volume, in model coordinates.
    virtual qvx::Point3f center() = 0;
    virtual float radius() = 0;

signals:
    // The extent is known: center() and radius() may be asked.
    void headerLoaded();
    // More of the model can be drawn than the last frame showed.
    void changed();
    // Loading that went on after load() returned has failed.
    void loadFailed(QString reason);
};
