#pragma once
// Runs the index reader over a document given as text or bytes and keeps the
// errors it reported, in order.
#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstring>
#include <memory>

#include "base/sightline_index_read.h"

namespace indextest {

struct ReadOutcome
{
    std::unique_ptr<sightlineIndexRead> index;
    bool ok = false;
    QVector<QPair<QString, QString>> errors; // (title, body)

    QStringList bodies() const
    {
        QStringList result;
        for (const auto &e : errors)
            result << e.second;
        return result;
    }
};

inline ReadOutcome readBytes(const QByteArray &bytes, const QString &location = QStringLiteral("/data/site/index.sli"))
{
    ReadOutcome outcome;
    outcome.index = std::make_unique<sightlineIndexRead>();
    QObject::connect(outcome.index.get(), &sightlineIndexRead::error,
                     [&outcome](const QString &title, const QString &body) { outcome.errors.append({title, body}); });
    // The reader owns and frees the array, as it does with a source's bytes.
    char *data = new char[size_t(bytes.size())];
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    outcome.ok = outcome.index->read(data, bytes.size(), location);
    return outcome;
}

inline ReadOutcome readText(const QString &xml, const QString &location = QStringLiteral("/data/site/index.sli"))
{
    return readBytes(xml.toLatin1(), location);
}

// Every attribute of the camera set, overridable one by one.
inline QString cameraAttributes(const QString &translation = QStringLiteral("-1 -2 -3"),
                                const QString &rotation = QStringLiteral("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"))
{
    return QStringLiteral("TranslationVector=\"%1\" RotationMatrix=\"%2\" FocalMm=\"35.5\" ViewportPx=\"1024 768\" "
                          "CenterPx=\"512 384\" PixelSizeMm=\"0.01 0.02\" LensDistortion=\"0.1 -0.2\"")
        .arg(translation, rotation);
}

// A shot with every attribute; `extra` is appended to the attributes, `body`
// replaces the camera element.
inline QString shot(int id, const QString &extra = QString(), const QString *body = nullptr)
{
    const QString camera = body ? *body : QStringLiteral("<QVXCamera %1/>").arg(cameraAttributes());
    return QStringLiteral("<shot id=\"%1\" sem=\"%2\" colormap=\"./img/%1.jpg\" thumbnail=\"./thumb/%1.jpg\" "
                          "projectable=\"true\" depth=\"5\" longitude=\"E 11d 2m 3s\" latitude=\"N 44d 30m 12.5s\" "
                          "altitude=\"12.5 m\" time=\"2009:05:17 10:20:30\" %3>%4</shot>")
        .arg(id)
        .arg(qint64(id) * 10)
        .arg(extra, camera);
}

inline QString collection(const QString &shots, const QString &attributes = QString())
{
    return QStringLiteral("<collection thumbnailBar=\"bottom\" shotColor=\"1 0 0\" %1>%2</collection>")
        .arg(attributes, shots);
}

inline QString scene(const QString &children, const QString &attributes = QString())
{
    return QStringLiteral("<scene %1>%2</scene>").arg(attributes, children);
}

} // namespace indextest
