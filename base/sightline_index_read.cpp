/*
 * Turns index bytes into the sightlineIndex fields this reader inherits. parseDocument decodes and
 * parses the text, read dispatches on the root tag, and readScene hands each child element to its
 * own reader. Most problems emit error(title, body) and make the readers return false at once,
 * leaving whatever earlier elements already filled. Missing optional attributes are reported, but
 * reading goes on with a fallback. The start camera and background also reach the process-wide
 * ViewerSettings, either immediately or later through publishSettings after deferSettings.
 */
#include "base/sightline_index_read.h"

#include "base/index_camera.h"
#include "base/index_texts.h"
#include "base/index_values.h"
#include "base/quarry_project_import.h"
#include "base/viewer_settings.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

const char *const structureTitle = "Wrong index file format";

// The longest text a QString holds (its buffer size is a signed int of bytes,
// two per character, less the header); longer documents cannot be read.
const int maxTextLength = std::numeric_limits<int>::max() / 2 - 64;

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

sightlineIndexRead::sightlineIndexRead(QObject *parent)
    : QObject(parent)
{
}

sightlineIndexRead::~sightlineIndexRead() = default;

bool sightlineIndexRead::read(char *data, int size, const QString &location)
{
    // Both the location and the resolver are set before parsing, so every reference in this
    // document resolves against the source of these bytes. _collections is not cleared, so a
    // second read appends to the first read's collections.
    _location = location;
    _references = sli::ReferenceResolver(location);
    IndexDocument document;
    // parseDocument frees data on every path, so nothing here may touch the buffer afterwards.
    if (!parseDocument(data, size, document)) {
        emit error(QStringLiteral("Wrong file format"), QStringLiteral("Failed to parse index file!"));
        return false;
    }
    const IndexNode root = document.documentElement();
    if (root.tagName() == QLatin1String("scene"))
        return readScene(root);
    if (root.tagName() == QLatin1String("QuarryProject")) {
        QString problem;
        // The project import fills this description directly (it is a friend of sightlineIndex)
        // and returns its own problem text, which is reported under the structure title.
        if (QuarryProjectImport::run(root, _location, *this, &problem))
            return true;
        emit error(latin1(structureTitle), problem);
        return false;
    }
    // Any other root fails, and the report lists both accepted root tags.
    reportExpectedTag(QStringLiteral("scene|QuarryProject"), root.tagName());
    return false;
}

bool sightlineIndexRead::parseDocument(char *data, int size, IndexDocument &document)
{
    try {
        QString text;
        {
            // The bytes go as soon as they are text.
            const std::unique_ptr<char[]> owned(data);
            // The unique_ptr above deletes data on every exit from this block, the early returns
            // included. Null data and non-positive sizes are refused here.
            if (!data || size <= 0)
                return false;
            // The text ends at the first zero byte, as a C string would.
            const void *zero = std::memchr(data, 0, size_t(size));
            // For the bytes "ab\0cd" with size 5, memchr finds the zero at offset 2, so length is
            // 2 and only "ab" is decoded.
            const int length = zero ? int(static_cast<const char *>(zero) - data) : size;
            if (length > maxTextLength)
                return false;
            // Latin-1 turns each byte into one character, so UTF-8 multibyte sequences arrive as
            // several characters each.
            text = QString::fromLatin1(data, length);
        }
        // Parsing works on the QString copy alone; the byte buffer is already gone by this point.
        return document.parse(text);
    } catch (const std::bad_alloc &) {
        // A document too big for the memory at hand is one that cannot be read.
        return false;
    }
}

bool sightlineIndexRead::readScene(const IndexNode &scene)
{
    // Both direction attributes are optional. When absent, the defaults (0,1,0) up and (0,0,-1)
    // forward remain.
    if (scene.hasAttribute(QLatin1String("upDir")))
        sli::readFloats(scene.attribute(QLatin1String("upDir")), sli::Separator::SingleSpace, _upDirection.data(), 3);
    if (scene.hasAttribute(QLatin1String("forwardDir")))
        sli::readFloats(scene.attribute(QLatin1String("forwardDir")), sli::Separator::SingleSpace,
                        _forwardDirection.data(), 3);

    // Children are handled in document order. An unknown tag reports and fails because ok stays
    // false. Repeated elements act differently: each collection appends, while a second model
    // replaces the file name.
    for (IndexNode node = scene.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        bool ok = false;
        if (name == QLatin1String("collection"))
            ok = readCollection(node);
        else if (name == QLatin1String("model"))
            ok = readModel(node);
        else if (name == QLatin1String("background"))
            ok = readBackground(node);
        else if (name == QLatin1String("camera"))
            ok = readCameraElement(node);
        else if (name == QLatin1String("lighting"))
            ok = readLighting(node);
        else if (name == QLatin1String("frame"))
            ok = readFrame(node);
        else
            reportUnknownTag(name);
        if (!ok)
            return false;
    }
    return true;
}

bool sightlineIndexRead::readModel(const IndexNode &model)
{
    if (!hasRequired(model, {"filename"}))
        return false;
    const QString name = model.attribute(QLatin1String("filename"));
    // "multi_model" names no file: it tells the scene to load no model, so it
    // must reach the scene as written rather than as an unresolvable path.
    if (name == QLatin1String("multi_model")) {
        _modelFileName = name;
        return true;
    }
    // A refused reference fails the element before resolve() ever sees it.
    if (!acceptReference(name))
        return false;
    _modelFileName = resolve(name);
    return true;
}

bool sightlineIndexRead::readLighting(const IndexNode &lighting)
{
    if (!hasRequired(lighting, {"enabled"}))
        return false;
    // Only the exact text "true" enables lighting; "TRUE" or "1" leave it off.
    _lightingEnabled = lighting.attribute(QLatin1String("enabled")) == QLatin1String("true");
    return true;
}

bool sightlineIndexRead::readCameraElement(const IndexNode &camera)
{
    for (IndexNode node = camera.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QString name = node.nodeName();
        // readCameraSet returns true even when attributes are missing, and it resets the camera to
        // its default then. So _startCameraRead is set and the default camera is published in that
        // case too.
        if (name == QLatin1String("StartCam")) {
            if (!readCameraSet(node, _startCamera))
                return false;
            _startCameraRead = true;
            if (!_deferSettings)
                ViewerSettings::global().startCamera = _startCamera;
        } else if (name == QLatin1String("physic")) {
            const QLatin1String speed("speed");
            // A physic element without speed sets 0, not the default of 1 held before.
            _speed = node.hasAttribute(speed) ? sli::readFloat(node.attribute(speed)) : 0.0f;
        } else {
            // Unlike readScene, an unknown child here fails the whole camera element at once.
            reportUnknownTag(name);
            return false;
        }
    }
    return true;
}

bool sightlineIndexRead::readFrame(const IndexNode &frame)
{
    if (!hasRequired(frame, {"transform"}))
        return false;
    // The transform is mandatory. When readMatrix16 rejects its text, the frame fails with the
    // short-matrix report.
    if (!sli::readMatrix16(frame.attribute(QLatin1String("transform")), _frameTransform.data())) {
        reportShortMatrix(QStringLiteral("transform"), frame.tagName());
        return false;
    }
    // A missing value keeps what the description holds: the default, or what
    // an earlier frame element set.
    if (hasExpected(frame, "metric_offset"))
        sli::readDoubles(frame.attribute(QLatin1String("metric_offset")), sli::Separator::SpaceRunsTrim,
                         _metricOffset.data(), 3);
    // The map name is stored as written and resolved only later by mapFileName(). A refused
    // reference fails the frame before _mapName changes.
    if (hasExpected(frame, "map_name")) {
        if (!acceptReference(frame.attribute(QLatin1String("map_name"))))
            return false;
        _mapName = frame.attribute(QLatin1String("map_name"));
    }
    if (hasExpected(frame, "map_bottom_corner"))
        sli::readDoubles(frame.attribute(QLatin1String("map_bottom_corner")), sli::Separator::SpaceRunsTrim,
                         _mapBottomCorner.data(), 3);
    if (hasExpected(frame, "map_top_corner"))
        sli::readDoubles(frame.attribute(QLatin1String("map_top_corner")), sli::Separator::SpaceRunsTrim,
                         _mapTopCorner.data(), 3);
    return true;
}

bool sightlineIndexRead::readBackground(const IndexNode &background)
{
    if (!hasRequired(background, {"rgb"}))
        return false;
    // Only red, green and blue come from the text. Alpha is forced to 1. Kind and sky rings are
    // reset too, so a later background element replaces an earlier one completely.
    sli::readFloats(background.attribute(QLatin1String("rgb")), sli::Separator::SpaceRunsTrim,
                    _backgroundColor.data(), 3);
    _backgroundColor[3] = 1.0f;
    _backgroundKind = PlainColour;
    _skyVertices.clear();

    // Only the first child says which background this is.
    const IndexNode first = background.firstChild();
    // With no child the background stays a plain colour. Siblings after the first child are never
    // looked at. The report names only "sphere", although "orthoPlane" is accepted as well.
    if (!first.isNull()) {
        const QString name = first.nodeName();
        if (name == QLatin1String("sphere")) {
            if (!readSphere(first))
                return false;
        } else if (name == QLatin1String("orthoPlane")) {
            _backgroundKind = OrthoPlane;
        } else {
            reportExpectedTag(QStringLiteral("sphere"), name);
            return false;
        }
    }
    // The flag is set only after success, so publishSettings() never hands over a background whose
    // reading failed.
    _backgroundRead = true;
    if (!_deferSettings)
        publishBackground();
    return true;
}

bool sightlineIndexRead::readSphere(const IndexNode &sphere)
{
    // An empty sphere element leaves the kind as PlainColour, with no rings.
    if (sphere.hasChildNodes())
        _backgroundKind = SkySphere;
    for (IndexNode node = sphere.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("vertex")) {
            reportExpectedTag(QStringLiteral("vertex"), node.nodeName());
            return false;
        }
        // A vertex without rgb is black, and one without height sits at 0.
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        if (node.hasAttribute(QLatin1String("rgb")))
            sli::readFloats(node.attribute(QLatin1String("rgb")), sli::Separator::SpaceRunsTrim, rgb, 3);
        SkyVertex sky;
        sky.red = rgb[0];
        sky.green = rgb[1];
        sky.blue = rgb[2];
        if (node.hasAttribute(QLatin1String("height")))
            sky.height = sli::readFloat(node.attribute(QLatin1String("height")));
        _skyVertices.append(sky);
    }
    return true;
}

bool sightlineIndexRead::readCollection(const IndexNode &element)
{
    // name is optional. Any thumbnailBar value other than "top" keeps the collection's default
    // side.
    if (!hasRequired(element, {"thumbnailBar", "shotColor"}))
        return false;
    PhotoCollection collection;
    if (element.attribute(QLatin1String("thumbnailBar")) == QLatin1String("top"))
        collection._thumbnailBarSide = Top;
    // A leading space is an empty first field here: it shifts the colours.
    sli::readFloats(element.attribute(QLatin1String("shotColor")), sli::Separator::SpaceRuns,
                    collection._shotColor.data(), 3);
    collection._shotColor[3] = 1.0f;
    collection._name = element.attribute(QLatin1String("name"));
    if (element.hasAttribute(QLatin1String("frameletsScale")))
        collection._frameletsScale = sli::readFloat(element.attribute(QLatin1String("frameletsScale")));
    if (element.hasAttribute(QLatin1String("projectionReliability")))
        collection._projectionReliability = sli::readFloat(element.attribute(QLatin1String("projectionReliability")));

    // shotFrame is optional, but when present it must parse. Without it, a null pointer goes to
    // readShot and cameras stay as read.
    qvx::Matrix44f shotFrame;
    const bool framed = element.hasAttribute(QLatin1String("shotFrame"));
    if (framed && !sli::readMatrix16(element.attribute(QLatin1String("shotFrame")), shotFrame.data())) {
        reportShortMatrix(QStringLiteral("shotFrame"), element.tagName());
        return false;
    }

    // Ids are gathered in shot order and checked only after every shot has been read.
    QVector<int> ids;
    for (IndexNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("shot")) {
            reportExpectedTag(QStringLiteral("shot"), node.nodeName());
            return false;
        }
        if (!readShot(node, collection, ids, framed ? &shotFrame : nullptr))
            return false;
    }
    // The collection is appended only when complete, so a failing collection leaves _collections
    // as it was.
    if (!buildIdToIndex(ids, collection))
        return false;
    _collections.append(collection);
    return true;
}

bool sightlineIndexRead::readShot(const IndexNode &shot, PhotoCollection &collection, QVector<int> &ids,
                                  const qvx::Matrix44f *shotFrame)
{
    // depth is required even for shots that are not projectable and never use it.
    if (!hasRequired(shot, {"id", "sem", "colormap", "thumbnail", "projectable", "depth"}))
        return false;
    if (!acceptReference(shot.attribute(QLatin1String("colormap")))
        || !acceptReference(shot.attribute(QLatin1String("thumbnail"))))
        return false;
    // Ids go to a separate list for buildIdToIndex, not into the collection.
    ids.append(sli::readInt(shot.attribute(QLatin1String("id"))));
    collection._sem.append(sli::readInt(shot.attribute(QLatin1String("sem"))));
    collection._colormaps.append(resolve(shot.attribute(QLatin1String("colormap"))));
    collection._thumbnails.append(resolve(shot.attribute(QLatin1String("thumbnail"))));
    // Missing geo and time attributes are reported, but the fallback text is still appended. This
    // keeps these lists one entry per shot, like _sem, _colormaps and _thumbnails.
    collection._longitudes.append(expectedAttribute(shot, "longitude", QLatin1String(sli::fallbackLongitude)));
    collection._latitudes.append(expectedAttribute(shot, "latitude", QLatin1String(sli::fallbackLatitude)));
    collection._altitudes.append(expectedAttribute(shot, "altitude", QLatin1String(sli::fallbackAltitude)));
    collection._times.append(expectedAttribute(shot, "time", QLatin1String(sli::fallbackTime)));

    // Cameras, depths and _cameraShots get entries only for projectable shots with a finite depth.
    // Example: shot 0 not projectable, shot 1 projectable; _colormaps then has size 2, so
    // _cameraShots receives 1.
    if (shot.attribute(QLatin1String("projectable")) != QLatin1String("true"))
        return true;
    const float depth = sli::readFloat(shot.attribute(QLatin1String("depth")));
    // A NaN or infinite depth silently drops the camera, while the shot's other entries stay.
    if (!std::isfinite(depth))
        return true;
    qvx::Shotf camera;
    // The camera comes from the shot's first child, whatever that child's tag.
    if (!readShotCamera(shot.firstChild(), shotFrame, camera))
        return false;
    collection._cameras.append(camera);
    collection._depths.append(depth);
    collection._cameraShots.append(collection._colormaps.size() - 1);
    return true;
}

bool sightlineIndexRead::readShotCamera(const IndexNode &node, const qvx::Matrix44f *shotFrame, qvx::Shotf &camera)
{
    // The tag name of the camera element is not checked; a missing element
    // reports its attributes in a tag with an empty name.
    if (!readCameraSet(node, camera)) {
        return false;
    }
    if (shotFrame) {
        // The rotation is made rigid in readCameraSet and again here, after the frame transform is
        // applied.
        camera.applySimilarity(*shotFrame);
        sli::keepRotationRigid(camera);
    }
    return true;
}

bool sightlineIndexRead::readCameraSet(const IndexNode &element, qvx::Shotf &camera)
{
    // A missing attribute is reported, but reading continues with a default camera. Only an
    // unreadable rotation matrix fails.
    const QString missing = sli::firstMissingCameraAttribute(element);
    if (!missing.isNull()) {
        reportExpectedAttribute(missing, element.tagName());
        camera = qvx::Shotf();
        return true;
    }
    qvx::Shotf read;
    // Any failure of readCameraAttributes is reported as a short RotationMatrix.
    if (!sli::readCameraAttributes(element, read)) {
        reportShortMatrix(QStringLiteral("RotationMatrix"), element.tagName());
        return false;
    }
    // Reading into a temporary leaves the caller's camera unchanged when the matrix fails.
    sli::keepRotationRigid(read);
    camera = read;
    return true;
}

// Ids must be a permutation of 0 to count-1. For example, ids {2,0,1} give idToIndex {1,2,0}. Ids
// {0,0} fail on the second 0, because idToIndex[0] is already 0. With no shots the map is empty
// and the call succeeds.
bool sightlineIndexRead::buildIdToIndex(const QVector<int> &ids, PhotoCollection &collection)
{
    const int count = ids.size();
    QVector<int> idToIndex(count, -1);
    for (int position = 0; position < count; ++position) {
        const int id = ids[position];
        if (id < 0 || id >= count || idToIndex[id] != -1) {
            reportBadId(id, count);
            return false;
        }
        idToIndex[id] = position;
    }
    collection._idToIndex = idToIndex;
    return true;
}

// Names are checked in the order given, and only the first missing one is reported.
bool sightlineIndexRead::hasRequired(const IndexNode &element, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (!element.hasAttribute(QLatin1String(name))) {
            reportExpectedAttribute(QLatin1String(name), element.tagName());
            return false;
        }
    }
    return true;
}

// The report does not stop reading. Callers decide what a missing value means.
bool sightlineIndexRead::hasExpected(const IndexNode &element, const char *name)
{
    if (element.hasAttribute(QLatin1String(name)))
        return true;
    reportExpectedAttribute(QLatin1String(name), element.tagName());
    return false;
}

QString sightlineIndexRead::expectedAttribute(const IndexNode &element, const char *name, const QString &fallback)
{
    return hasExpected(element, name) ? element.attribute(QLatin1String(name)) : fallback;
}

void sightlineIndexRead::publishSettings() const
{
    // Only parts that were read successfully are published; anything else in the global settings
    // stays untouched.
    if (_startCameraRead)
        ViewerSettings::global().startCamera = _startCamera;
    if (_backgroundRead)
        publishBackground();
}

void sightlineIndexRead::publishBackground() const
{
    ViewerSettings &settings = ViewerSettings::global();
    // All four channels are copied, including the alpha of 1 set while reading.
    for (int i = 0; i < 4; ++i)
        settings.backgroundColor[i] = _backgroundColor[i];
    settings.backgroundRings.clear();
    for (const SkyVertex &vertex : _skyVertices) {
        BackgroundRing ring;
        ring.red = vertex.red;
        ring.green = vertex.green;
        ring.blue = vertex.blue;
        ring.height = vertex.height;
        settings.backgroundRings.append(ring);
    }
    // The settings number the kinds differently from the description.
    switch (_backgroundKind) {
    case PlainColour:
        settings.backgroundKind = ViewerSettings::PlainBackground;
        break;
    case SkySphere:
        settings.backgroundKind = ViewerSettings::SphereBackground;
        break;
    case OrthoPlane:
        settings.backgroundKind = ViewerSettings::OrthoPlaneBackground;
        break;
    }
}

void sightlineIndexRead::reportUnknownTag(const QString &found)
{
    emit error(latin1(structureTitle), QStringLiteral("Unknown tag: \"%1\"!").arg(found));
}

void sightlineIndexRead::reportExpectedTag(const QString &expected, const QString &found)
{
    emit error(latin1(structureTitle), QStringLiteral("Expected \"%1\" tag, but found \"%2\"!").arg(expected, found));
}

void sightlineIndexRead::reportExpectedAttribute(const QString &attribute, const QString &tag)
{
    emit error(latin1(structureTitle), QStringLiteral("Expected \"%1\" attribute in tag \"%2\"!").arg(attribute, tag));
}

void sightlineIndexRead::reportShortMatrix(const QString &attribute, const QString &tag)
{
    emit error(latin1(structureTitle), sli::shortMatrixMessage(attribute, tag));
}

void sightlineIndexRead::reportBadId(int id, int count)
{
    // For 3 shots, the message reads "ids 0 to 2".
    emit error(latin1(structureTitle),
               QStringLiteral("Expected shot ids 0 to %1, each once, but found \"%2\"!").arg(count - 1).arg(id));
}

bool sightlineIndexRead::acceptReference(const QString &reference)
{
    // A null result means the reference is accepted. Any other text is the reason for refusing it,
    // and it is reported here.
    const QString refused = _references.refused(reference);
    if (!refused.isNull())
        emit error(latin1(structureTitle), refused);
    return refused.isNull();
}

QString sightlineIndexRead::resolve(const QString &reference) const
{
    // No check is made here; callers run acceptReference on the same text first.
    return _references.resolve(reference);
}
