/*
 * Serialises a SampleScene into two XML documents. sceneDocument writes the view settings, the
 * start camera, the geographic frame and then each collection's shots. Each shot's longitude,
 * latitude and altitude texts are worked out from its camera eye through the shared
 * SampleGeoFrame. projectDocument lists the model and each photo of each collection as a raster.
 * Both documents use writeCameraAttributes, so a camera is written the same way in each. Every
 * path passes through reference, and save writes either document to disk.
 */
#include "tools/sample_site/sample_index_writer.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamWriter>

namespace sample {

namespace {

// Joins the numbers with single spaces, each in the given format. For example, {1.5, 2} with 'f'
// and 2 gives "1.50 2.00".
QString doubles(const double *values, int count, char format, int precision)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::number(values[i], format, precision);
    return parts.join(QLatin1Char(' '));
}

QString cornerText(const GeoPosition &corner)
{
    // Read back as the (latitude, longitude) pair of a photo's position.
    const double values[3] = {corner.latitude, corner.longitude, 0.0};
    // The corner's altitude is not written; the third value is always 0.
    return doubles(values, 3, 'f', 9);
}

} // namespace

// For example, folder "ground" and stem "g003" give "ground/g003.jpg".
QString SampleCollection::photoPath(const SamplePhoto &photo) const
{
    return folder + QLatin1Char('/') + photo.stem + QStringLiteral(".jpg");
}

QString SampleCollection::thumbnailPath(const SamplePhoto &photo) const
{
    // DDS-thumbnail collections name their thumbnails ".dds". All others use ".jpg" in the same
    // "thumbs" subfolder.
    return folder + QStringLiteral("/thumbs/") + photo.stem + (ddsThumbnails ? QStringLiteral(".dds") : QStringLiteral(".jpg"));
}

QString SampleIndexWriter::floatText(float value)
{
    // Nine significant digits give back the same single-precision value.
    return QString::number(double(value), 'g', 9);
}

void SampleIndexWriter::writeCameraAttributes(QXmlStreamWriter &xml, const qvx::Shotf &camera)
{
    // The document stores the negated viewpoint.
    const qvx::Point3f &t = camera.translation;
    // The eye is written negated, with a homogeneous 1 as the fourth value.
    xml.writeAttribute("TranslationVector", QStringList({floatText(-t.x()), floatText(-t.y()), floatText(-t.z()),
                                                         QStringLiteral("1")}).join(' '));
    QStringList rotation;
    // Walks the 4×4 rotation row by row: i / 4 is the row and i % 4 the column.
    for (int i = 0; i < 16; ++i)
        rotation << floatText(camera.rotation(i / 4, i % 4));
    xml.writeAttribute("RotationMatrix", rotation.join(' '));
    xml.writeAttribute("FocalMm", floatText(camera.FocalMm));
    xml.writeAttribute("ViewportPx", QStringLiteral("%1 %2").arg(camera.ViewportPx.x()).arg(camera.ViewportPx.y()));
    // The centre pixel is truncated to whole pixels.
    xml.writeAttribute("CenterPx", QStringLiteral("%1 %2").arg(int(camera.CenterPx.x())).arg(int(camera.CenterPx.y())));
    xml.writeAttribute("PixelSizeMm", floatText(camera.PixelSizeMm.x()) + ' ' + floatText(camera.PixelSizeMm.y()));
    // Only the first two coefficients of k are written.
    xml.writeAttribute("LensDistortion", floatText(camera.k[0]) + ' ' + floatText(camera.k[1]));
}

void SampleIndexWriter::writeFrame(QXmlStreamWriter &xml, const SampleMap &map) const
{
    xml.writeEmptyElement("frame");
    // 17 significant digits read back as the same double. The metric offset uses fixed notation
    // with six decimals.
    xml.writeAttribute("transform", doubles(m_frame.transform().data(), 16, 'g', 17));
    xml.writeAttribute("metric_offset", doubles(m_frame.metricOffset().data(), 3, 'f', 6));
    xml.writeAttribute("map_name", reference(map.path));
    // The bottom corner is written before the top one. Both use the latitude-first order of
    // cornerText.
    xml.writeAttribute("map_bottom_corner", cornerText(map.bottomCorner));
    xml.writeAttribute("map_top_corner", cornerText(map.topCorner));
}

void SampleIndexWriter::writeCollection(QXmlStreamWriter &xml, const SampleCollection &collection) const
{
    xml.writeStartElement("collection");
    xml.writeAttribute("thumbnailBar", collection.topBar ? QStringLiteral("top") : QStringLiteral("bottom"));
    xml.writeAttribute("shotColor", collection.shotColour);
    xml.writeAttribute("name", collection.name);
    for (size_t i = 0; i < collection.photos.size(); ++i) {
        const SamplePhoto &photo = collection.photos[i];
        const qvx::Point3f &eye = photo.camera.translation;
        // The shot's geographic position is that of its camera eye, converted through the frame.
        const GeoPosition geo = m_frame.toGeographic(QVector3D(eye.x(), eye.y(), eye.z()));
        xml.writeStartElement("shot");
        // id is the shot's place within its collection, while sem comes from the photo itself.
        xml.writeAttribute("id", QString::number(i));
        xml.writeAttribute("sem", QString::number(photo.sem));
        xml.writeAttribute("colormap", reference(collection.photoPath(photo)));
        xml.writeAttribute("thumbnail", reference(collection.thumbnailPath(photo)));
        xml.writeAttribute("projectable", "true");
        xml.writeAttribute("depth", QString::number(double(photo.depth), 'f', 3));
        xml.writeAttribute("longitude", SampleGeoFrame::longitudeText(geo.longitude));
        xml.writeAttribute("latitude", SampleGeoFrame::latitudeText(geo.latitude));
        xml.writeAttribute("altitude", SampleGeoFrame::altitudeText(geo.altitude));
        // Date parts are separated by colons, in the style of EXIF timestamps.
        xml.writeAttribute("time", photo.time.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss")));
        // The camera element is an empty child of shot. The writeEndElement that follows closes
        // the shot.
        xml.writeEmptyElement("QVXCamera");
        writeCameraAttributes(xml, photo.camera);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

QByteArray SampleIndexWriter::sceneDocument(const SampleScene &scene) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Element order: model, lighting, background, camera, frame, then one collection element per
    // collection. The scene element is closed at the end.
    xml.writeStartElement("scene");
    // The site's own frame is z up, y north.
    xml.writeAttribute("upDir", "0 0 1");
    xml.writeAttribute("forwardDir", "0 1 0");
    xml.writeEmptyElement("model");
    xml.writeAttribute("filename", reference(scene.modelPath));
    xml.writeEmptyElement("lighting");
    xml.writeAttribute("enabled", "false"); // light is baked into the colours
    xml.writeEmptyElement("background");
    xml.writeAttribute("rgb", "0.62 0.72 0.84");
    // The camera element wraps the start camera and a physic element with speed 1.
    xml.writeStartElement("camera");
    xml.writeEmptyElement("StartCam");
    writeCameraAttributes(xml, scene.startCamera);
    xml.writeEmptyElement("physic");
    xml.writeAttribute("speed", "1");
    xml.writeEndElement();
    writeFrame(xml, scene.map);
    for (const SampleCollection &collection : scene.collections)
        writeCollection(xml, collection);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray SampleIndexWriter::projectDocument(const SampleScene &scene) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Inside the root are a MeshGroup holding the one model and a RasterGroup holding one raster
    // per photo, in collection order.
    xml.writeStartElement("QuarryProject");
    xml.writeStartElement("MeshGroup");
    xml.writeEmptyElement("QYMesh");
    xml.writeAttribute("filename", reference(scene.modelPath));
    xml.writeEndElement();
    xml.writeStartElement("RasterGroup");
    // Each raster is labelled with the photo's stem and points at the same JPEG as the scene's
    // shot.
    for (const SampleCollection &collection : scene.collections)
        for (const SamplePhoto &photo : collection.photos) {
            xml.writeStartElement("QYRaster");
            xml.writeAttribute("label", photo.stem);
            xml.writeEmptyElement("QVXCamera");
            writeCameraAttributes(xml, photo.camera);
            xml.writeEmptyElement("Plane");
            xml.writeAttribute("fileName", reference(collection.photoPath(photo)));
            xml.writeEndElement();
        }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool SampleIndexWriter::save(const QByteArray &document, const QString &path, QString *error)
{
    QFile file(path);
    // The write fails if the file cannot be opened or takes fewer bytes than the document. Any
    // existing file is truncated first, and error must not be null.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document) != document.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace sample
