#pragma once
// Reads the bytes of a dataset index (a "scene" document, or a project whose
// root is "QuarryProject") into the description it derives from, reporting
// the first structural error through error(title, body). One reader serves
// one document.
#include "base/index_document.h"
#include <QObject>
#include <QString>

#include <initializer_list>

#include "base/index_values.h"
#include "base/sightline_index.h"

class sightlineIndexRead : public QObject, public sightlineIndex
{
    Q_OBJECT

public:
    explicit sightlineIndexRead(QObject *parent = nullptr);
    ~sightlineIndexRead() override;

    // Takes ownership of `data` (allocated with new[]) and frees it before
    // returning. `location` is the file path or URL the bytes came from.
    // Returns true when the whole document was read.
    bool read(char *data, int size, const QString &location);

    QString location() const { return _location; }

    // A read off the GUI thread leaves the process-wide values (start camera,
    // background) alone; publishSettings() hands them over afterwards.
    void deferSettings() { _deferSettings = true; }
    // Publishes what the read found of them, as an undeferred read does.
    void publishSettings() const;

signals:
    void error(QString title, QString body);

protected:
    QString documentLocation() const override { return _location; }

private:
    // Frees `data`; false when its text is not a well-formed XML document.
    static bool parseDocument(char *data, int size, IndexDocument &document);
    bool readScene(const IndexNode &scene);
    bool readModel(const IndexNode &model);
    bool readLighting(const IndexNode &lighting);
    bool readCameraElement(const IndexNode &camera);
    bool readFrame(const IndexNode &frame);
    bool readBackground(const IndexNode &background);
    bool readSphere(const IndexNode &sphere);
    bool readCollection(const IndexNode &element);
    bool readShot(const IndexNode &shot, PhotoCollection &collection, QVector<int> &ids,
                  const qvx::Matrix44f *shotFrame);
    bool readShotCamera(const IndexNode &node, const qvx::Matrix44f *shotFrame, qvx::Shotf &camera);
    bool readCameraSet(const IndexNode &element, qvx::Shotf &camera);
    bool buildIdToIndex(const QVector<int> &ids, PhotoCollection &collection);

    // Reports the first of `names` the element lacks; false when one is missing.
    bool hasRequired(const IndexNode &element, std::initializer_list<const char *> names);
    // Whether the element has the attribute; reports it missing otherwise.
    bool hasExpected(const IndexNode &element, const char *name);
    // The attribute's text, or `fallback` after reporting it missing.
    QString expectedAttribute(const IndexNode &element, const char *name, const QString &fallback);

    void publishBackground() const;

    void reportUnknownTag(const QString &found);
    void reportExpectedTag(const QString &expected, const QString &found);
    void reportExpectedAttribute(const QString &attribute, const QString &tag);
    void reportShortMatrix(const QString &attribute, const QString &tag);
    void reportBadId(int id, int count);

    QString resolve(const QString &reference) const;
    // Reports and refuses a reference that leaves the dataset.
    bool acceptReference(const QString &reference);

    QString _location;
    sli::ReferenceResolver _references{QString()};
    bool _deferSettings = false;
    bool _startCameraRead = false;
    bool _backgroundRead = false;
};
