#include <GL/glew.h>

#include "src/minimap.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "base/index_texts.h"
#include "base/photo_collection.h"
#include "base/regular_file.h"
#include "base/sightline_index.h"
#include "memory/gl_driver_lock.h"
#include "src/slider.h"
#include "src/viewer_resources.h"

namespace {

const char *const kDefaultMap = ":/images/minimap.jpg";
const char *const kUnrecognizedSource = "unrecognized source";
// Nothing farther than this from the pointer counts as near.
// A map picture is decoded only when its header's size stays within these;
// the bytes come from the dataset, and a small file may declare a huge picture.
const qint64 kMaxMapFileBytes = qint64(256) << 20;
const qint64 kMaxMapPixels = qint64(8192) * 8192;

QImage decodeMapPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > kMaxMapPixels) {
        if (!bytes.isEmpty())
            qWarning("minimap: picture refused (%dx%d)", declared.width(), declared.height());
        return QImage();
    }
    QImage picture;
    reader.read(&picture);
    return picture;
}

const double kFarthestPick = 1000000.0;
const double kMaxZoom = 4.0;
const double kZoomStep = 1.5;

double length(double x, double y, double z = 0.0)
{
    return std::sqrt(x * x + y * y + z * z);
}

bool isOrigin(const MapPoint &p)
{
    return p == MapPoint();
}

// A box of zero width or height would make the orthographic projection and
// the pointer mapping divide by zero; the flat side takes the other side's
// length (or 2 when both are flat), around the same centre.
MapExtents unflattened(MapExtents box)
{
    double w = box.width();
    double h = box.height();
    if (w > 0.0 && h > 0.0)
        return box;
    const double side = std::max(w, h) > 0.0 ? std::max(w, h) : 2.0;
    if (!(w > 0.0)) {
        const double cx = (box.left + box.right) / 2.0;
        box.left = cx - side / 2.0;
        box.right = cx + side / 2.0;
    }
    if (!(h > 0.0)) {
        const double cy = (box.bottom + box.top) / 2.0;
        box.bottom = cy - side / 2.0;
        box.top = cy + side / 2.0;
    }
    return box;
}

MapExtents boundingBox(const QVector<MapPoint> &points)
{
    if (points.isEmpty())
        return MapExtents{-1.0, 1.0, -1.0, 1.0};
    MapExtents box{points[0].x, points[0].x, points[0].y, points[0].y};
    for (const MapPoint &p : points) {
        box.left = std::min(box.left, p.x);
        box.right = std::max(box.right, p.x);
        box.bottom = std::min(box.bottom, p.y);
        box.top = std::max(box.top, p.y);
    }
    return box;
}

bool isOpaque(const QImage &picture)
{
    if (picture.isNull())
        return false;
    if (!picture.hasAlphaChannel())
        return true;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

// Pixel coordinate of a map coordinate, clamped to [0, size] before it is
// truncated so no out-of-range value reaches an int.
int clampedPixel(double fraction, int size)
{
    return int(std::clamp(fraction * size, 0.0, double(size)));
}

} // namespace

minimap::minimap(bool topPlacement, QObject *parent)
    : QObject(parent)
    , _topPlacement(topPlacement)
{
    _frameTransform.fill(0.0);
    for (int i = 0; i < 4; ++i)
        _frameTransform[i * 5] = 1.0;
}

// The minimap lives as long as the scene controller, which ends after the GL
// context: the texture is left to the context then.
minimap::~minimap() = default;

void minimap::resize(int width, int height, int bottomMargin)
{
    const int side = int(width * 0.25);
    _rectangle = QRect(0, _topPlacement ? height - side : bottomMargin, side, side);
}

MapPoint minimap::geographicToMap(double a, double b, double altitude, const std::array<double, 3> &offset)
{
    const double scale = 3600.0 * kMetresPerArcSecond;
    return MapPoint{a * scale - offset[0], b * scale - offset[1], altitude - offset[2]};
}

MapPoint minimap::geographicTextsToMap(const QString &latitude, const QString &longitude, const QString &altitude,
                                       const std::array<double, 3> &offset)
{
    return geographicToMap(sli::geoCoordinateDegrees(latitude), sli::geoCoordinateDegrees(longitude),
                           sli::altitudeValue(altitude), offset);
}

void minimap::setup(const sightlineIndex &index, const PhotoCollection &record)
{
    _ready = false;
    ++_stillGeneration;
    _photoPositions.clear();
    _photoTargets.clear();
    _photoCameras.clear();
    _frameTransform = index.frameTransform();
    collectCameraPositions(record);
    collectGeographicPositions(index, record);
    if (!_markerStyle)
        placePhotosGeographically();
    _photoBox = boundingBox(_photoPositions);

    const std::array<double, 3> &top = index.mapTopCorner();
    const std::array<double, 3> &bottom = index.mapBottomCorner();
    _topCorner = geographicToMap(top[0], top[1], 0.0, index.metricOffset());
    _bottomCorner = geographicToMap(bottom[0], bottom[1], 0.0, index.metricOffset());
    _useIndexMap = (_topCorner != _bottomCorner);
    frameExtents();

    loadMapPicture(index.mapFileName());
    _ready = true;
}

MapPoint minimap::transformed(double x, double y, double z) const
{
    const std::array<double, 16> &m = _frameTransform;
    MapPoint p{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
               m[8] * x + m[9] * y + m[10] * z + m[11]};
    const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
    if (w != 0.0 && w != 1.0) {
        p.x /= w;
        p.y /= w;
        p.z /= w;
    }
    return p;
}

// Cameras without a usable depth give no position: there is nothing to aim at.
void minimap::collectCameraPositions(const PhotoCollection &record)
{
    const int count = std::min(record.cameraCount(), record.depths().size());
    for (int i = 0; i < count; ++i) {
        const float depth = record.depth(i);
        if (!std::isfinite(depth) || depth == 0.0f)
            continue;
        const qvx::Shotf &camera = record.camera(i);
        const qvx::Point3f eye = camera.translation;
        const qvx::Point3f aim = eye + camera.axis(2) * depth;
        _photoPositions.append(transformed(eye.x(), eye.y(), eye.z()));
        _photoTargets.append(transformed(aim.x(), aim.y(), aim.z()));
        _photoCameras.append(i);
    }
}

void minimap::collectGeographicPositions(const sightlineIndex &index, const PhotoCollection &record)
{
    _geographicPositions.clear();
    const QVector<float> &depths = record.depths();
    for (int i = 0; i < record.shotCount(); ++i) {
        const bool usableDepth = i < depths.size() && std::isfinite(depths[i]) && depths[i] != 0.0f;
        const bool dated = record.time(i) != QLatin1String(sli::fallbackTime);
        if (usableDepth && dated)
            _geographicPositions.append(geographicTextsToMap(record.latitude(i), record.longitude(i),
                                                             record.altitude(i), index.metricOffset()));
        else
            _geographicPositions.append(MapPoint());
    }
}

// Pairs the two lists by list position, as the two lists are kept.
void minimap::placePhotosGeographically()
{
    const int count = std::min(_geographicPositions.size(), _photoPositions.size());
    for (int i = 0; i < count; ++i)
        if (!isOrigin(_geographicPositions[i]))
            _photoPositions[i] = _geographicPositions[i];
}

bool minimap::cropsToCorners() const
{
    if (!_useIndexMap || isOrigin(_topCorner))
        return false;
    // A flat corner box gives no pixel mapping: the whole picture is used.
    const double w = std::abs(_topCorner.x - _bottomCorner.x);
    const double h = std::abs(_topCorner.y - _bottomCorner.y);
    return w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h);
}

// A georeferenced map shows a wide margin of the picture around the photos;
// a picture without corners gets a narrow one. The margin is always taken from
// the photos' own box, so a picture that arrives late frames the same area.
void minimap::frameExtents()
{
    const MapExtents box = unflattened(_photoBox);
    const double margin = length(box.width(), box.height()) * (cropsToCorners() ? 0.25 : 0.1);
    _extents = MapExtents{box.left - margin, box.right + margin, box.bottom - margin, box.top + margin};
}

QRect minimap::cropRectangle(const QSize &picture) const
{
    const double minX = std::min(_topCorner.x, _bottomCorner.x);
    const double maxX = std::max(_topCorner.x, _bottomCorner.x);
    const double minY = std::min(_topCorner.y, _bottomCorner.y);
    const double maxY = std::max(_topCorner.y, _bottomCorner.y);
    const double fractions[4] = {(_extents.left - minX) / (maxX - minX), (_extents.right - minX) / (maxX - minX),
                                 (maxY - _extents.top) / (maxY - minY), (maxY - _extents.bottom) / (maxY - minY)};
    for (double f : fractions)
        if (!std::isfinite(f))
            return QRect(QPoint(0, 0), picture);
    const int c0 = clampedPixel(fractions[0], picture.width());
    const int c1 = clampedPixel(fractions[1], picture.width());
    const int r0 = clampedPixel(fractions[2], picture.height());
    const int r1 = clampedPixel(fractions[3], picture.height());
    return QRect(c0, r0, c1 - c0, r1 - r0);
}

void minimap::loadMapPicture(const QString &location)
{
    if (!_useIndexMap || location == QLatin1String(kUnrecognizedSource)) {
        qDebug("minimap: loading default");
        initViewerResources();
        setMapPicture(QImage(QString::fromLatin1(kDefaultMap)));
        return;
    }
    if (location.startsWith(QLatin1String("http://"))) {
        // Nothing is shown until the picture arrives.
        setMapPicture(QImage());
        requestRemotePicture(location);
        return;
    }
    QByteArray bytes;
    QString why;
    if (!regular_file::readAll(location, kMaxMapFileBytes, bytes, &why))
        qWarning().noquote() << "minimap:" << why;
    setMapPicture(decodeMapPicture(bytes));
}

void minimap::requestRemotePicture(const QString &url)
{
    if (!_network) {
        _network = new QNetworkAccessManager(this);
        connect(_network, &QNetworkAccessManager::finished, this, &minimap::image_downloaded);
    }
    _network->get(QNetworkRequest(QUrl(url)));
}

void minimap::image_downloaded(QNetworkReply *reply)
{
    reply->deleteLater();
    // The texture is made at once, beside the photo cache's uploads.
    const std::lock_guard<std::recursive_mutex> driver(glDriverLock());
    if (reply->error() != QNetworkReply::NoError) {
        qWarning("minimap: %s: %s", qPrintable(reply->url().toString()), qPrintable(reply->errorString()));
        setMapPicture(QImage());
        return;
    }
    setMapPicture(decodeMapPicture(reply->readAll()));
}

void minimap::setMapPicture(const QImage &picture)
{
    _zoom = 1.0;
    if (cropsToCorners() && !picture.isNull())
        _mapImage = picture.copy(cropRectangle(picture.size()));
    else
        _mapImage = picture;
    _mapOpaque = isOpaque(_mapImage);
    _textureStale = true;
    ++_stillGeneration;
    if (overlay::hasCurrentContext())
        refreshTexture();
    emit map_changed();
}

// Needs a current GL context.
void minimap::refreshTexture()
{
    if (!_textureStale)
        return;
    overlay::deleteTexture(_mapTexture);
    _mapTexture = overlay::makeTexture(_mapImage);
    _textureStale = false;
    ++_stillGeneration;
}

bool minimap::insideAndVisible(int x, int y) const
{
    return _visible && _rectangle.contains(x, y);
}

bool minimap::inZoomCorner(int x, int y) const
{
    const double rx = _rectangle.x();
    const double ry = _rectangle.y();
    return x >= rx && x < rx + _rectangle.width() / 8.0 && y >= ry && y < ry + _rectangle.height() / 8.0;
}

// The zoom scales the map about the centre of the extents, so the pointer is
// scaled back about the same centre to name what is drawn under it.
MapPoint minimap::viewToMap(int x, int y) const
{
    const double w = _rectangle.width();
    const double h = _rectangle.height();
    double mx = _extents.left + (w > 0.0 ? _extents.width() / w * (x - _rectangle.x()) : 0.0);
    double my = _extents.bottom + (h > 0.0 ? _extents.height() / h * (y - _rectangle.y()) : 0.0);
    const double cx = (_extents.left + _extents.right) / 2.0;
    const double cy = (_extents.bottom + _extents.top) / 2.0;
    mx = cx + (mx - cx) / _zoom;
    my = cy + (my - cy) / _zoom;
    return MapPoint{mx, my, 0.0};
}

int minimap::nearestPhoto(int x, int y)
{
    if (!_ready)
        return kNoPhoto;
    const MapPoint m = viewToMap(x, y);
    int best = kNoPhoto;
    double bestDistance = kFarthestPick;
    for (int i = 0; i < _photoPositions.size(); ++i) {
        const double d = length(_photoPositions[i].x - m.x, _photoPositions[i].y - m.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    emit nearest_shot(best);
    return best;
}

bool minimap::mousePress(int x, int y)
{
    if (!insideAndVisible(x, y))
        return false;
    _dragging = true;
    return true;
}

bool minimap::mouseRelease(int x, int y)
{
    _dragging = false;
    return true;
}

bool minimap::mouseMove(int x, int y)
{
    if (!insideAndVisible(x, y))
        return false;
    if (!_dragging)
        return true;
    emit dragging(nearestPhoto(x, y));
    _pointer = overlay::normalizedPointer(_rectangle, x, y);
    return true;
}

bool minimap::mouseDoubleClick(int x, int y)
{
    if (_visible && inZoomCorner(x, y)) {
        _zoom = _zoom > kMaxZoom ? 1.0 : _zoom * kZoomStep;
        return true;
    }
    nearestPhoto(x, y);
    return insideAndVisible(x, y);
}

void minimap::draw(int photo, float opacity, bool showMarker)
{
    drawMap(photo, opacity, showMarker, nullptr);
}

void minimap::drawFiltered(int photo, float opacity, bool showMarker, const std::vector<int> &filtered)
{
    drawMap(photo, opacity, showMarker, &filtered);
}

void minimap::drawMap(int photo, float opacity, bool showMarker, const std::vector<int> *filtered)
{
    if (!_ready)
        return;
    refreshTexture();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(_rectangle.x(), _rectangle.y(), _rectangle.width(), _rectangle.height());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(_extents.left, _extents.right, _extents.bottom, _extents.top, overlay::kNear, overlay::kFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const double cx = (_extents.left + _extents.right) / 2.0;
    const double cy = (_extents.bottom + _extents.top) / 2.0;
    glTranslated(cx, cy, 0.0);
    glScaled(_zoom, _zoom, 1.0);
    glTranslated(-cx, -cy, 0.0);
    // An overlay: nothing of the 3D scene's state may hide or shade it.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    drawStillPart(opacity, filtered);
    if (showMarker)
        drawMarker(photo);

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (_dragging)
        drawPointer();
    glPopAttrib();
}

void minimap::drawStillPart(float opacity, const std::vector<int> *filtered)
{
    if (!stillPartKeepable(opacity)) {
        _still.invalidate();
        drawMapQuad(opacity);
        drawPhotoDots(filtered);
        return;
    }
    StillKey key;
    key.generation = _stillGeneration;
    key.rectangle = _rectangle;
    key.zoom = _zoom;
    key.filtered = filtered != nullptr;
    if (filtered)
        key.photos = *filtered;
    if (_still.isValid() && key == _stillKey) {
        _still.draw();
        return;
    }
    drawMapQuad(opacity);
    drawPhotoDots(filtered);
    _still.capture(_rectangle);
    _stillKey = std::move(key);
}

// The still part can be kept when it alone makes the rectangle's pixels:
// an opaque picture covers the whole rectangle (the zoom only enlarges it),
// and no dot reaches past the rectangle's edges, where the view lies.
bool minimap::stillPartKeepable(float opacity) const
{
    if (_mapTexture == 0 || !_mapOpaque || opacity < 1.0f || _zoom < 1.0 || _rectangle.isEmpty())
        return false;
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    if (!QRect(view[0], view[1], view[2], view[3]).contains(_rectangle))
        return false;
    // The largest dot's radius, its smoothing and a pixel to spare.
    const double margin = 8.0;
    const double cx = (_extents.left + _extents.right) / 2.0;
    const double cy = (_extents.bottom + _extents.top) / 2.0;
    const auto pixelX = [&](double x) { return (cx + (x - cx) * _zoom - _extents.left) / _extents.width() * _rectangle.width(); };
    const auto pixelY = [&](double y) { return (cy + (y - cy) * _zoom - _extents.bottom) / _extents.height() * _rectangle.height(); };
    const double left = pixelX(_photoBox.left);
    const double right = pixelX(_photoBox.right);
    const double bottom = pixelY(_photoBox.bottom);
    const double top = pixelY(_photoBox.top);
    return left >= margin && bottom >= margin && right <= _rectangle.width() - margin
           && top <= _rectangle.height() - margin;
}

// Without a picture (none arrived yet, or it could not be read) only the
// dots and the marker are drawn.
void minimap::drawMapQuad(float opacity) const
{
    if (_mapTexture == 0)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, _mapTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, opacity);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3d(_extents.left, _extents.bottom, overlay::kPlaneZ);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3d(_extents.right, _extents.bottom, overlay::kPlaneZ);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3d(_extents.right, _extents.top, overlay::kPlaneZ);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3d(_extents.left, _extents.top, overlay::kPlaneZ);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void minimap::drawPhotoDots(const std::vector<int> *filtered) const
{
    // One batch of points: a site may have tens of thousands of photos.
    if (!filtered ? _photoPositions.isEmpty() : filtered->empty())
        return;
    if (!filtered) {
        overlay::beginRoundPoints(4.0f, 0.0f, 0.0f, 1.0f, 0.7f);
        for (const MapPoint &p : _photoPositions)
            glVertex3d(p.x, p.y, overlay::kPlaneZ);
        glEnd();
        return;
    }
    overlay::beginRoundPoints(8.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    for (int i : *filtered)
        if (i >= 0 && i < _photoPositions.size())
            glVertex3d(_photoPositions[i].x, _photoPositions[i].y, overlay::kPlaneZ);
    glEnd();
}

void minimap::drawMarker(int photo) const
{
    if (photo < 0 || photo >= _photoPositions.size() || photo >= _photoTargets.size())
        return;
    if (_markerStyle)
        drawViewWedge(_photoPositions[photo], _photoTargets[photo]);
    else
        drawDistanceMarker(_photoPositions[photo], _photoTargets[photo]);
}

// The halo's radius is the photo's viewing distance at map scale. Identical
// map corners give no scale: the extents shown in the rectangle stand in.
void minimap::drawDistanceMarker(const MapPoint &p, const MapPoint &q) const
{
    overlay::drawRoundPoint(p.x, p.y, 8.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const double rectDiagonal = length(_rectangle.width(), _rectangle.height());
    double mapDiagonal = length(_topCorner.x - _bottomCorner.x, _topCorner.y - _bottomCorner.y,
                                _topCorner.z - _bottomCorner.z);
    if (!(mapDiagonal > 0.0))
        mapDiagonal = length(_extents.width(), _extents.height());
    const double size = 10.0 * length(p.x - q.x, p.y - q.y, p.z - q.z) * rectDiagonal / mapDiagonal;
    if (std::isfinite(size) && size > 0.0)
        overlay::drawRoundPoint(p.x, p.y, float(size), 1.0f, 1.0f, 0.0f, 0.5f);
}

// A wedge from the photo's position whose length is the planar distance to
// its target, fading towards its far edge.
void minimap::drawViewWedge(const MapPoint &p, const MapPoint &q) const
{
    const double reach = length(q.x - p.x, q.y - p.y);
    if (!(reach > 0.0) || !std::isfinite(reach))
        return;
    const double alpha = 1.0;
    const double farAlpha = alpha / (reach * 0.5);
    glPushMatrix();
    glTranslated(p.x, p.y, 0.0);
    glRotated(std::atan2(q.y - p.y, q.x - p.x) * 180.0 / M_PI + 90.0, 0.0, 0.0, 1.0);
    glBegin(GL_TRIANGLES);
    glColor4d(1.0, 1.0, 0.0, alpha);
    glVertex3d(0.0, 0.0, overlay::kPlaneZ);
    glColor4d(1.0, 1.0, 0.0, farAlpha);
    glVertex3d(-reach, 2.0 * reach, overlay::kPlaneZ);
    glVertex3d(reach, 2.0 * reach, overlay::kPlaneZ);
    glEnd();
    glPopMatrix();
}

// The pad's knob dot, in the rectangle's own [-1, 1] square.
void minimap::drawPointer() const
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, overlay::kNear, overlay::kFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    overlay::drawRoundPoint(_pointer.x(), _pointer.y(), 12.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void minimap::releaseNetwork()
{
    delete _network;
    _network = nullptr;
}
