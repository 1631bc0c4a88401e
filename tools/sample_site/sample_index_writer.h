#pragma once
// Writes the sample site's dataset index (a "scene" document) and the same
// photos as a "QuarryProject" document. All references are "./" relative, so
// a folder works from disk and served over HTTP alike.
#include "tools/sample_site/sample_camera_planner.h"
#include "tools/sample_site/sample_geo_frame.h"

#include <QString>

#include <vector>

class QXmlStreamWriter;

namespace sample {

struct SampleCollection
{
    QString name;
    QString folder;          // below the index's folder
    bool topBar = false;
    bool ddsThumbnails = false;
    QString shotColour;      // "r g b"
    std::vector<SamplePhoto> photos;

    QString photoPath(const SamplePhoto &photo) const;     // relative to the index's folder
    QString thumbnailPath(const SamplePhoto &photo) const;
};

struct SampleMap
{
    QString path;          // relative to the index's folder
    GeoPosition topCorner;    // the map picture's top-left corner
    GeoPosition bottomCorner; // its bottom-right corner
};

struct SampleScene
{
    QString modelPath; // relative to the index's folder
    qvx::Shotf startCamera;
    std::vector<SampleCollection> collections;
    SampleMap map;
};

class SampleIndexWriter
{
public:
    explicit SampleIndexWriter(const SampleGeoFrame &frame) : m_frame(frame) {}

    QByteArray sceneDocument(const SampleScene &scene) const;
    // The project holds the scene's model and every photo of every collection.
    QByteArray projectDocument(const SampleScene &scene) const;

    static bool save(const QByteArray &document, const QString &path, QString *error);

    // Text forms the index reader reads back exactly.
    static QString floatText(float value);
    static QString reference(const QString &relativePath) { return QStringLiteral("./") + relativePath; }

private:
    void writeCollection(QXmlStreamWriter &xml, const SampleCollection &collection) const;
    void writeFrame(QXmlStreamWriter &xml, const SampleMap &map) const;
    static void writeCameraAttributes(QXmlStreamWriter &xml, const qvx::Shotf &camera);

    const SampleGeoFrame &m_frame;
};

} // namespace sample
