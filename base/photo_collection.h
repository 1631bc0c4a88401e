#pragma once
// One photo collection of a dataset index: per-shot file names, labels and
// geographic texts in document order, and the cameras of the shots that can
// be projected.
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

#include "math/shot.h"

enum ThumbnailBarSide { Bottom = 0, Top = 1 };

class PhotoCollection
{
public:
    QString name() const { return _name; }

    // Number of shot elements (the length of the colormap list).
    int shotCount() const { return _colormaps.size(); }

    // Cameras and depths are indexed by camera position: only projectable
    // shots with a finite depth have one, in document order.
    int cameraCount() const { return _cameras.size(); }
    const qvx::Shotf &camera(int position) const;
    float depth(int position) const;
    const QVector<qvx::Shotf> &cameras() const { return _cameras; }
    const QVector<float> &depths() const { return _depths; }
    // Position in document order of the shot that camera `position` belongs
    // to (shots that cannot be projected have no camera).
    int cameraShot(int position) const;

    // Label of the shot at a position in document order.
    int sem(int position) const;
    const QVector<int> &semValues() const { return _sem; }
    // Position of the shot whose id is k.
    const QVector<int> &idToIndex() const { return _idToIndex; }

    // Full-resolution photo and thumbnail of the shot whose id is `id`.
    QString colormapFileName(int id) const;
    QString thumbnailFileName(int id) const;
    // The same by position in document order.
    QString colormapAt(int position) const;
    QString thumbnailAt(int position) const;

    // Geographic and time texts by position in document order. A position
    // without an entry (collections imported from projects have none) gives
    // the texts a shot without those attributes stores.
    QString latitude(int position) const;
    QString longitude(int position) const;
    QString altitude(int position) const;
    QString time(int position) const;
    const QStringList &times() const { return _times; }

    float frameletsScale() const { return _frameletsScale; }
    float projectionReliability() const { return _projectionReliability; }
    ThumbnailBarSide thumbnailBarSide() const { return _thumbnailBarSide; }
    // Red, green, blue, alpha (alpha is always 1).
    std::array<float, 4> shotColor() const { return _shotColor; }

private:
    // Filled only by the index reader and the project import.
    friend class sightlineIndexRead;
    friend class QuarryProjectImport;

    QString _name;
    QStringList _colormaps;
    QStringList _thumbnails;
    QVector<qvx::Shotf> _cameras;
    QVector<int> _idToIndex;
    QVector<int> _sem;
    QVector<float> _depths;
    QVector<int> _cameraShots;
    float _frameletsScale = 1.0f;
    float _projectionReliability = 1.0f;
    QStringList _latitudes;
    QStringList _longitudes;
    QStringList _altitudes;
    QStringList _times;
    ThumbnailBarSide _thumbnailBarSide = Bottom;
    std::array<float, 4> _shotColor{{1.0f, 1.0f, 1.0f, 1.0f}};
};
