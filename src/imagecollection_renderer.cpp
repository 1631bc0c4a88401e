#include <GL/glew.h>

#include "src/imagecollection_renderer.h"

#include "base/photo_collection.h"
#include "memory/image_token.h"
#include "src/nearest_centres.h"
#include "src/photo_sampling.h"

#include <QtGlobal>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace {

// Farther than any photo that can be nearest.
const float kNoPhotoDistance = 999999999.0f;

// The shot icon: a filled rectangle at z = -1 facing the camera, shared by
// every renderer of the process (display lists outlive the renderers).
GLuint shotIcon = 0;

// Level of the tokens' images: 0 the full image, 4 the thumbnail.
constexpr int fullImageLevel = 0;
constexpr int thumbnailLevel = 4;

void multiplyMatrix(const qvx::Matrix44f &m)
{
    // Row-major storage: OpenGL takes the transpose.
    glMultMatrixf(m.transposed().data());
}

// The photo rectangle: corners at z = -1 with the image's top-left at (-1, 1).
void drawTexturedQuad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glEnd();
}

// The four bytes of index + 1 in little-endian order, so that a pixel read
// back as RGBA gives the photo index again.
void setPickingColor(int index)
{
    const auto code = std::uint32_t(index) + 1u;
    glColor4ub(GLubyte(code & 0xffu), GLubyte((code >> 8) & 0xffu), GLubyte((code >> 16) & 0xffu),
               GLubyte((code >> 24) & 0xffu));
}

} // namespace

bool ImageCollectionRenderer::Bound::isEmpty() const
{
    return min.x() > max.x() || min.y() > max.y() || min.z() > max.z();
}

void ImageCollectionRenderer::Bound::add(const qvx::Point3f &p)
{
    if (isEmpty()) {
        min = max = p;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        min[c] = std::min(min[c], p[c]);
        max[c] = std::max(max[c], p[c]);
    }
}

float ImageCollectionRenderer::Bound::largestExtent() const
{
    if (isEmpty())
        return 0.0f;
    const qvx::Point3f size = max - min;
    return std::max({size.x(), size.y(), size.z()});
}

float ImageCollectionRenderer::Bound::radius() const
{
    return isEmpty() ? 0.0f : (max - min).norm() * 0.5f;
}

ImageCollectionRenderer::ImageCollectionRenderer(QObject *parent) : QObject(parent)
{
    // setCurrent(qvx::Shotf) is reached through queued connections too.
    qvx::registerShotMetaType();
}

ImageCollectionRenderer::~ImageCollectionRenderer()
{
    qDeleteAll(_hiResTokens);
    qDeleteAll(_loResTokens);
}

void ImageCollectionRenderer::setShotColor(const std::array<float, 4> &color)
{
    _shotColor = color;
}

void ImageCollectionRenderer::setFrameletsScale(float scale)
{
    _frameletsScale = scale;
    ++_framesVersion;
}

void ImageCollectionRenderer::setProjectionReliability(float value)
{
    _projectionReliability = value;
}

float ImageCollectionRenderer::projectionReliability() const
{
    return _projectionReliability;
}

void ImageCollectionRenderer::addPhoto(const QString &fullImage, const QString &thumbnail,
                                       const qvx::Shotf &camera, float depth, int sem)
{
    _hiResTokens.append(new ImageToken(fullImage, fullImageLevel));
    _loResTokens.append(new ImageToken(thumbnail, thumbnailLevel));
    // One receiver per collection rather than the scene: a scene with a
    // connection from every token is slow to build and to tear down.
    const int photo = _hiResTokens.size() - 1;
    const auto thumbnailChanged = [this, photo] { emit imageChanged(photo, false); };
    connect(_loResTokens.last(), &BaseToken::GPUchanged, this, thumbnailChanged, Qt::QueuedConnection);
    connect(_loResTokens.last(), &BaseToken::availabilityChanged, this, thumbnailChanged, Qt::QueuedConnection);
    connect(_hiResTokens.last(), &BaseToken::GPUchanged, this, [this, photo] { emit imageChanged(photo, true); },
            Qt::QueuedConnection);
    _cameras.append(camera);
    _centreIndex.reset();
    ++_framesVersion;
    _depths.append(depth);
    _sems.append(sem);
    _cameraBound.add(camera.translation);
}

bool ImageCollectionRenderer::readTexts(const PhotoCollection &record, const QVector<int> &shotPositions)
{
    _texts.clear();
    for (int i = 0; i < _hiResTokens.size(); ++i) {
        const int position = shotPositions.isEmpty() ? i : shotPositions.value(i, -1);
        // The record answers a position it has no entry for with its fallback texts.
        _texts.append({record.time(position), record.longitude(position), record.latitude(position),
                       record.altitude(position)});
    }
    return !_hiResTokens.isEmpty();
}

bool ImageCollectionRenderer::readTexts(const QVector<const PhotoCollection *> &records,
                                        const QVector<int> &shotPositions)
{
    _texts.clear();
    for (int i = 0; i < _hiResTokens.size(); ++i) {
        const PhotoCollection *record = records.value(i, nullptr);
        const int position = shotPositions.value(i, -1);
        if (!record) {
            _texts.append(QStringList{QString(), QString(), QString(), QString()});
            continue;
        }
        _texts.append({record->time(position), record->longitude(position), record->latitude(position),
                       record->altitude(position)});
    }
    return !_hiResTokens.isEmpty();
}

void ImageCollectionRenderer::link(ImageCollectionRenderer *other)
{
    assert(other);
    _filterActive = false;
    _nearestMap.clear();
    // The bound covers this collection's own centres, whatever the other's size.
    _cameraBound = Bound();
    for (const qvx::Shotf &camera : qAsConst(_cameras))
        _cameraBound.add(camera.translation);
    std::vector<qvx::Point3f> centres;
    centres.reserve(size_t(_cameras.size()));
    for (const qvx::Shotf &camera : qAsConst(_cameras))
        centres.push_back(camera.translation);
    // The same answer as nearestPhoto's scan over every photo, without one.
    const nearest_centres index(centres);
    _nearestMap.reserve(other->photoCount());
    for (int j = 0; j < other->photoCount(); ++j) {
        const qvx::Point3f &centre = other->camera(j).translation;
        // A centre that is not finite is at no finite distance from any photo.
        const bool finite = std::isfinite(centre.x()) && std::isfinite(centre.y()) && std::isfinite(centre.z());
        _nearestMap.append(finite ? index.nearest(centre, _current, kNoPhotoDistance) : _current);
    }

    if (_other && _other != other)
        disconnect(this, &ImageCollectionRenderer::activeChanged, _other.data(),
                   &ImageCollectionRenderer::setCurrentFromIC);
    _other = other;
    connect(this, &ImageCollectionRenderer::activeChanged, other, &ImageCollectionRenderer::setCurrentFromIC,
            Qt::UniqueConnection);
}

void ImageCollectionRenderer::setFilter(bool enabled, const std::vector<int> &photos)
{
    _filterActive = enabled;
    _filteredPhotos = photos;
}

void ImageCollectionRenderer::createSharedLists()
{
    if (glIsList(shotIcon))
        return;
    shotIcon = glGenLists(1);
    glNewList(shotIcon, GL_COMPILE);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, -1.0f);
    glVertex3f(1.0f, -1.0f, -1.0f);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glVertex3f(-1.0f, 1.0f, -1.0f);
    glEnd();
    glEndList();
}

const qvx::Shotf &ImageCollectionRenderer::camera(int i) const
{
    assert(i >= 0 && i < _cameras.size());
    return _cameras[i];
}

float ImageCollectionRenderer::depth(int i) const
{
    assert(i >= 0 && i < _depths.size());
    return _depths[i];
}

int ImageCollectionRenderer::sem(int i) const
{
    assert(i >= 0 && i < _sems.size());
    return _sems[i];
}

BaseToken *ImageCollectionRenderer::hiResToken(int i) const
{
    assert(i >= 0 && i < _hiResTokens.size());
    return _hiResTokens[i];
}

BaseToken *ImageCollectionRenderer::loResToken(int i) const
{
    assert(i >= 0 && i < _loResTokens.size());
    return _loResTokens[i];
}

QStringList ImageCollectionRenderer::texts(int i) const
{
    return _texts.value(i);
}

// Asked at every frame (the camera moves, the current photo follows): the
// index answers as a scan over every photo would, in far fewer steps.
int ImageCollectionRenderer::nearestPhoto(const qvx::Shotf &camera) const
{
    const qvx::Point3f &eye = camera.translation;
    // From a point that is not finite every photo is at no finite distance.
    if (!std::isfinite(eye.x()) || !std::isfinite(eye.y()) || !std::isfinite(eye.z()))
        return _current;
    if (!_centreIndex) {
        std::vector<qvx::Point3f> centres;
        centres.reserve(size_t(_cameras.size()));
        for (const qvx::Shotf &shot : qAsConst(_cameras))
            centres.push_back(shot.translation);
        _centreIndex = std::make_shared<const nearest_centres>(centres);
    }
    return _centreIndex->nearest(eye, _current, kNoPhotoDistance);
}

bool ImageCollectionRenderer::passesFilter(int i) const
{
    return !_filterActive || std::find(_filteredPhotos.begin(), _filteredPhotos.end(), i) != _filteredPhotos.end();
}

unsigned ImageCollectionRenderer::photoTexture(int i, bool forceLowRes) const
{
    BaseToken *full = _hiResTokens[i];
    if (full->onGPU() && !forceLowRes)
        return full->GPUtexture();
    BaseToken *thumbnail = _loResTokens[i];
    return thumbnail->onGPU() ? thumbnail->GPUtexture() : 0;
}

void ImageCollectionRenderer::applyPhotoFrame(int i) const
{
    const qvx::Shotf &shot = _cameras[i];
    multiplyMatrix(shot.poseMatrix());
    const float d = _depths[i] * _frameletsScale;
    const float f = shot.FocalMm;
    glScalef(d * shot.ViewportPx.x() * shot.PixelSizeMm.x() / (2.0f * f),
             d * shot.ViewportPx.y() * shot.PixelSizeMm.y() / (2.0f * f), d);
}

qvx::Matrix44f ImageCollectionRenderer::photoFrame(int i) const
{
    const qvx::Shotf &shot = _cameras[i];
    const float d = _depths[i] * _frameletsScale;
    const float f = shot.FocalMm;
    qvx::Matrix44f scale;
    scale(0, 0) = d * shot.ViewportPx.x() * shot.PixelSizeMm.x() / (2.0f * f);
    scale(1, 1) = d * shot.ViewportPx.y() * shot.PixelSizeMm.y() / (2.0f * f);
    scale(2, 2) = d;
    return shot.poseMatrix() * scale;
}

void ImageCollectionRenderer::drawPhoto(int i, float alpha, bool forceLowRes)
{
    // No picture yet (or never, for a missing file): an empty quad would hide the model.
    if (!isPhoto(i) || !photoTexture(i, forceLowRes))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    const bool passes = passesFilter(i);
    if (passes)
        glColor4f(_shotColor[0], _shotColor[1], _shotColor[2], alpha);
    else
        glColor4f(1.0f, 0.2f, 0.2f, 0.2f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, photoTexture(i, forceLowRes));
    PhotoSampling sampling;
    // At full alpha an opaque picture replaces what lies under it.
    if (passes && alpha >= 1.0f && sampling.opaque()) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    glMatrixMode(GL_MODELVIEW);
    sampling.magnifyWhere(FrameFootprint::fromCurrentGL().largestTexelStep(photoFrame(i), sampling.width(),
                                                                           sampling.height()));
    glPushMatrix();
    applyPhotoFrame(i);
    drawTexturedQuad();
    glPopMatrix();
    glPopAttrib();
}

void ImageCollectionRenderer::drawFullView(int i, float x, float y, float zoom)
{
    if (!isPhoto(i) || !photoTexture(i, false))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, photoTexture(i, false));

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const double half = 1.0 / double(zoom);
    glOrtho(-half, half, -half, half, 1e-5, 1e6);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(x, y, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawTexturedQuad();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

bool ImageCollectionRenderer::withinCurrentDepth(int i) const
{
    // Without a current photo there is nothing to measure from: nothing is culled.
    if (!isPhoto(_current))
        return true;
    return qvx::distance(_cameras[i].translation, _cameras[_current].translation) < _depths[_current];
}

void ImageCollectionRenderer::drawOutline(int i, int k, int n, bool picking, bool cullByDepth) const
{
    glPushMatrix();
    applyPhotoFrame(i);
    glLineWidth(i == _highlighted ? 6.0f : 2.0f);
    if (picking) {
        setPickingColor(i);
    } else {
        const float t = 1.0f - float(k) / float(n);
        glColor4f(t, t, t, t);
    }
    if (!cullByDepth || withinCurrentDepth(i))
        glCallList(shotIcon);
    glPopMatrix();
}

void ImageCollectionRenderer::drawCameraOutlines(const std::vector<int> &photos, bool wireframe, bool picking,
                                                 bool cullByDepth, const WindowRegion *onlyOver, float margin)
{
    assert(glIsList(shotIcon));
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
    glEnable(GL_DEPTH_TEST);
    // Picking keeps depths so that the frame nearest to the eye wins.
    glDepthMask(picking ? GL_TRUE : GL_FALSE);
    if (picking) {
        // Flat, exact colours: anything blended or smoothed would alter the index read back.
        glDisable(GL_BLEND);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_DITHER);
        glDisable(GL_LIGHTING);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glMatrixMode(GL_MODELVIEW);
    const FrameFootprint footprint = onlyOver ? FrameFootprint::fromCurrentGL() : FrameFootprint();
    const auto reaches = [&](int i) { return !onlyOver || footprint.mayReach(photoFrame(i), *onlyOver, margin); };
    const int n = int(photos.size());
    for (int k = 0; k < n; ++k) {
        if (isPhoto(photos[size_t(k)]) && reaches(photos[size_t(k)]))
            drawOutline(photos[size_t(k)], k, n, picking, cullByDepth);
    }
    // The current photo lies over everything in the view: where its frame
    // covers a pixel, that pixel picks it.
    const auto current = std::find(photos.begin(), photos.end(), _current);
    if (picking && isPhoto(_current) && current != photos.end() && reaches(_current)) {
        glDepthFunc(GL_ALWAYS);
        drawOutline(_current, int(current - photos.begin()), n, picking, cullByDepth);
    }
    glPopAttrib();
}

void ImageCollectionRenderer::drawPickingOutlines(const std::vector<int> &photos, unsigned photosVersion,
                                                  const WindowRegion &region, float margin)
{
    glMatrixMode(GL_MODELVIEW);
    FramePickGrid::Key key;
    key.view = FrameFootprint::fromCurrentGL();
    key.owner = &photos;
    key.listVersion = photosVersion;
    key.framesVersion = _framesVersion;
    key.margin = margin;
    key.count = int(photos.size());
    if (!_pickGrid.madeFor(key)) {
        _pickGrid.make(key, [&](int k, qvx::Matrix44f &frame) {
            const int photo = photos[size_t(k)];
            if (!isPhoto(photo))
                return false;
            frame = photoFrame(photo);
            return true;
        });
    }
    // The frames drawn in list order, as the whole list draws them; those
    // that cannot reach the region change nothing there.
    std::vector<int> nearby;
    for (int k : _pickGrid.candidates(region))
        nearby.push_back(photos[size_t(k)]);
    drawCameraOutlines(nearby, false, true, false, &region, margin);
}

void ImageCollectionRenderer::requestPreview(bool enable)
{
    emit previewRequested(enable);
}

void ImageCollectionRenderer::setCurrent(int id)
{
    // Negative ids mean "none"; an index past the collection is ignored.
    if (id >= photoCount())
        return;
    _current = id;
    emit currentChanged(id);
}

void ImageCollectionRenderer::setCurrent(qvx::Shotf camera)
{
    const int i = nearestPhoto(camera);
    if (i < 0)
        return;
    _current = i;
    emit currentChanged(i);
}

void ImageCollectionRenderer::setCurrentFromIC(int id)
{
    if (id < 0 || id >= _nearestMap.size())
        return;
    const int nearest = _nearestMap[id];
    if (nearest < 0 || nearest >= photoCount())
        return;
    _current = nearest;
    emit currentChanged(_current);
}

void ImageCollectionRenderer::notifyLinked()
{
    if (_other)
        _other->setCurrentFromIC(_active);
}

void ImageCollectionRenderer::setActive(int id)
{
    if (!isPhoto(id))
        return;
    _current = _active = id;
    emit activeChanged(id);
    notifyLinked();
}

void ImageCollectionRenderer::setHighlighted(int id)
{
    if (id < photoCount())
        _highlighted = id;
    emit highlightedChanged(_highlighted);
}

void ImageCollectionRenderer::activateCurrent()
{
    if (_current < 0)
        return;
    _active = _current;
    emit activeChanged(_active);
    notifyLinked();
}

void ImageCollectionRenderer::activateHighlighted()
{
    _current = _highlighted;
    emit currentChanged(_current);
    if (_highlighted < 0)
        return;
    _current = _active = _highlighted;
    emit activeChanged(_active);
    notifyLinked();
}
