#pragma once
// The georeferenced minimap drawn over the 3D view: a map picture with a dot
// for every photo position and a marker for the current photo. Pointing at
// the map reports the nearest photo, which the scene flies to.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QPointF>
#include <QString>
#include <QVector>

#include <array>
#include <vector>

#include "src/overlay_snapshot.h"

class QNetworkAccessManager;
class QNetworkReply;
class PhotoCollection;
class sightlineIndex;

// A point in map coordinates (the index's frame, metres for geographic data).
struct MapPoint
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const MapPoint &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const MapPoint &o) const { return !(*this == o); }
};

// The map coordinates shown in the minimap's rectangle.
struct MapExtents
{
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;

    double width() const { return right - left; }
    double height() const { return top - bottom; }
};

class minimap : public QObject
{
    Q_OBJECT

public:
    // Metres per second of arc.
    static constexpr double kMetresPerArcSecond = 30.922080775909325;
    static constexpr int kNoPhoto = -1;

    explicit minimap(bool topPlacement, QObject *parent = nullptr);
    ~minimap() override;

    // A square a quarter of the view wide at the left edge (top or bottom).
    // At the bottom it stands bottomMargin pixels up, clear of the strip.
    void resize(int width, int height, int bottomMargin = 0);
    void setVisible(bool v) { _visible = v; }
    bool isVisible() const { return _visible; }
    void toggleVisible() { _visible = !_visible; }
    void setTopPlacement(bool top) { _topPlacement = top; }
    bool topPlacement() const { return _topPlacement; }
    // true: the current photo is a view wedge and photos sit where their
    // cameras are; false: a dot with a viewing-distance halo, and photos sit
    // at their geographic positions where they have one.
    void toggleMarkerStyle() { _markerStyle = !_markerStyle; }
    bool markerStyle() const { return _markerStyle; }

    // At every load, for the active collection: photo positions, extents and
    // the map picture. The texture is made now when a GL context is current,
    // otherwise at the next draw.
    void setup(const sightlineIndex &index, const PhotoCollection &record);

    // Geographic triple (a, b in degrees, altitude) to map coordinates.
    static MapPoint geographicToMap(double a, double b, double altitude, const std::array<double, 3> &offset);
    // The same from the index's latitude, longitude and altitude texts.
    static MapPoint geographicTextsToMap(const QString &latitude, const QString &longitude, const QString &altitude,
                                         const std::array<double, 3> &offset);

    bool isReady() const { return _ready; }
    double zoom() const { return _zoom; }
    QRect rectangle() const { return _rectangle; }
    QPointF pointer() const { return _pointer; }
    bool isDragging() const { return _dragging; }
    bool useIndexMap() const { return _useIndexMap; }
    const MapExtents &extents() const { return _extents; }
    const QVector<MapPoint> &photoPositions() const { return _photoPositions; }
    const QVector<MapPoint> &photoTargets() const { return _photoTargets; }
    // For every photo position, the camera position (in the collection
    // record's camera list) it was made from: cameras without a usable depth
    // have none, so the two lists can differ.
    const QVector<int> &photoCameras() const { return _photoCameras; }
    const QVector<MapPoint> &geographicPositions() const { return _geographicPositions; }
    MapPoint topCorner() const { return _topCorner; }
    MapPoint bottomCorner() const { return _bottomCorner; }
    // The picture the map texture is made from (after cropping).
    const QImage &mapImage() const { return _mapImage; }
    unsigned int mapTexture() const { return _mapTexture; }

    // Draws with the current photo's marker; photo and the filtered photos
    // are positions in the photo positions list (see photoCameras()).
    void draw(int photo, float opacity, bool showMarker);
    void drawFiltered(int photo, float opacity, bool showMarker, const std::vector<int> &filtered);

    // Positions are view coordinates (x from the left, y from the bottom);
    // the answer says whether the minimap took the event.
    bool mousePress(int x, int y);
    bool mouseRelease(int x, int y);
    bool mouseMove(int x, int y);
    bool mouseDoubleClick(int x, int y);

    // The map point under the view point (x, y from the bottom), zoom included.
    MapPoint mapPointAt(int x, int y) const { return viewToMap(x, y); }
    // The photo whose map position is nearest to the view point (x, y);
    // emits nearest_shot with it unless the minimap is not set up.
    int nearestPhoto(int x, int y);
    // Drops the network access for remote map pictures while the
    // application still runs (the minimap itself may outlive it).
    void releaseNetwork();

signals:
    void nearest_shot(int);
    void dragging(int);
    // A new map picture was taken (a remote one arrives later than the load);
    // the view should be drawn again.
    void map_changed();

protected slots:
    void image_downloaded(QNetworkReply *reply);

private:
    void collectCameraPositions(const PhotoCollection &record);
    void collectGeographicPositions(const sightlineIndex &index, const PhotoCollection &record);
    void placePhotosGeographically();
    void frameExtents();
    bool cropsToCorners() const;
    QRect cropRectangle(const QSize &picture) const;
    void loadMapPicture(const QString &location);
    void requestRemotePicture(const QString &url);
    void setMapPicture(const QImage &picture);
    void refreshTexture();

    MapPoint transformed(double x, double y, double z) const;
    bool insideAndVisible(int x, int y) const;
    bool inZoomCorner(int x, int y) const;
    MapPoint viewToMap(int x, int y) const;

    void drawMap(int photo, float opacity, bool showMarker, const std::vector<int> *filtered);
    // The map picture and the dots: drawn once and then kept as a picture
    // while they show the same, where nothing under the map shows through.
    void drawStillPart(float opacity, const std::vector<int> *filtered);
    bool stillPartKeepable(float opacity) const;
    void drawMapQuad(float opacity) const;
    void drawPhotoDots(const std::vector<int> *filtered) const;
    void drawMarker(int photo) const;
    void drawDistanceMarker(const MapPoint &p, const MapPoint &q) const;
    void drawViewWedge(const MapPoint &p, const MapPoint &q) const;
    void drawPointer() const;

    QRect _rectangle{0, 0, 256, 256};
    QPointF _pointer{0.0, 0.0};
    QImage _mapImage;
    unsigned int _mapTexture = 0;
    // The map picture changed since the texture was made.
    bool _textureStale = false;
    bool _visible = false;
    bool _useIndexMap = true;
    bool _dragging = false;
    bool _markerStyle = true;
    bool _ready = false;
    bool _topPlacement;
    double _zoom = 1.0;
    QVector<MapPoint> _photoPositions;
    QVector<MapPoint> _photoTargets;
    QVector<int> _photoCameras;
    // Bounding box of the photo positions, before the margin is added.
    MapExtents _photoBox;
    MapExtents _extents;
    QVector<MapPoint> _geographicPositions;
    MapPoint _topCorner;
    MapPoint _bottomCorner;
    std::array<double, 16> _frameTransform{};
    // Every texel of the map picture is opaque.
    bool _mapOpaque = false;
    // What the kept still part shows; the count grows at every change of
    // the photos, the picture or its texture.
    struct StillKey
    {
        unsigned generation = 0;
        QRect rectangle;
        double zoom = 1.0;
        bool filtered = false;
        std::vector<int> photos;
        bool operator==(const StillKey &o) const
        {
            return generation == o.generation && rectangle == o.rectangle && zoom == o.zoom
                   && filtered == o.filtered && photos == o.photos;
        }
    };
    unsigned _stillGeneration = 0;
    StillKey _stillKey;
    OverlaySnapshot _still;
    QNetworkAccessManager *_network = nullptr;
};
