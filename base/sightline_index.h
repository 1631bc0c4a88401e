#pragma once
// The in-memory description of a dataset: the model, the photo collections,
// the start camera, the geographic frame with its minimap, the background and
// the lighting switch. Filled by the index reader (sightlineIndexRead) or the
// project import, then read out by the scene.
#include <QString>
#include <QVector>

#include <array>

#include "base/photo_collection.h"
#include "math/shot.h"

enum BackgroundKind { PlainColour = 0, OrthoPlane = 1, SkySphere = 2 };

// One ring of the sky sphere: its colour and its height.
struct SkyVertex
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float height = 0.0f;
};

class sightlineIndex
{
public:
    sightlineIndex();
    virtual ~sightlineIndex();

    QString modelFileName() const { return _modelFileName; }

    int collectionCount() const { return _collections.size(); }
    const PhotoCollection &collection(int position) const;

    const qvx::Shotf &startCamera() const { return _startCamera; }
    float speed() const { return _speed; }

    // Row-major 4x4.
    const std::array<double, 16> &frameTransform() const { return _frameTransform; }
    const std::array<double, 3> &metricOffset() const { return _metricOffset; }
    const std::array<double, 3> &mapTopCorner() const { return _mapTopCorner; }
    const std::array<double, 3> &mapBottomCorner() const { return _mapBottomCorner; }
    // The minimap reference as the document writes it, and resolved against
    // the location of the document now.
    QString mapName() const { return _mapName; }
    QString mapFileName() const;

    BackgroundKind backgroundKind() const { return _backgroundKind; }
    // Red, green, blue, alpha (alpha is always 1).
    const std::array<float, 4> &backgroundColor() const { return _backgroundColor; }
    const QVector<SkyVertex> &skyVertices() const { return _skyVertices; }

    bool lightingEnabled() const { return _lightingEnabled; }
    const std::array<float, 3> &upDirection() const { return _upDirection; }
    const std::array<float, 3> &forwardDirection() const { return _forwardDirection; }

protected:
    // Where the document was read from (a file path or an "http://" URL);
    // relative references are resolved against it.
    virtual QString documentLocation() const;

    friend class QuarryProjectImport;

    QString _modelFileName;
    QVector<PhotoCollection> _collections;
    qvx::Shotf _startCamera;
    float _speed = 1.0f;
    std::array<double, 16> _frameTransform;
    std::array<double, 3> _metricOffset{{0.0, 0.0, 0.0}};
    BackgroundKind _backgroundKind = PlainColour;
    std::array<float, 4> _backgroundColor{{0.0f, 0.0f, 0.0f, 1.0f}};
    QVector<SkyVertex> _skyVertices;
    bool _lightingEnabled = false;
    std::array<float, 3> _upDirection{{0.0f, 1.0f, 0.0f}};
    std::array<float, 3> _forwardDirection{{0.0f, 0.0f, -1.0f}};
    QString _mapName;
    std::array<double, 3> _mapTopCorner{{0.0, 0.0, 0.0}};
    std::array<double, 3> _mapBottomCorner{{0.0, 0.0, 0.0}};
};
