#pragma once
// Hand-made dataset indexes for the overlay tests: shots placed at chosen
// viewpoints with chosen depths and geographic texts, and a frame element
// with the minimap's corners, read through the real index reader.
#include <QString>
#include <QStringList>

#include "tests/base/index/read_helper.h"

namespace overlaytest {

struct ShotSpec
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    QString depth = QStringLiteral("5");
    bool projectable = true;
    QString latitude = QStringLiteral("N 0d 0m 0s");
    QString longitude = QStringLiteral("E 0d 0m 0s");
    QString altitude = QStringLiteral("0 m");
    QString time = QStringLiteral("2009:05:17 10:20:30");
};

struct FrameSpec
{
    QString transform = QStringLiteral("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    QString metricOffset = QStringLiteral("0 0 0");
    QString mapName = QStringLiteral("./map.png");
    QString bottomCorner = QStringLiteral("0 0 0");
    QString topCorner = QStringLiteral("0 0 0");
};

// A projectable shot's camera sits at its viewpoint with the identity rotation.
inline QString shotElement(int id, const ShotSpec &s)
{
    const QString viewpoint = QStringLiteral("%1 %2 %3").arg(-s.x).arg(-s.y).arg(-s.z);
    return QStringLiteral("<shot id=\"%1\" sem=\"%1\" colormap=\"./img/%1.jpg\" thumbnail=\"./thumb/%1.jpg\" "
                          "projectable=\"%2\" depth=\"%3\" latitude=\"%4\" longitude=\"%5\" altitude=\"%6\" "
                          "time=\"%7\"><QVXCamera %8/></shot>")
        .arg(id)
        .arg(s.projectable ? QStringLiteral("true") : QStringLiteral("false"), s.depth, s.latitude, s.longitude,
             s.altitude, s.time, indextest::cameraAttributes(viewpoint));
}

inline QString sceneText(const QVector<ShotSpec> &shots, const FrameSpec &frame)
{
    QString shotText;
    for (int i = 0; i < shots.size(); ++i)
        shotText += shotElement(i, shots[i]);
    const QString frameText = QStringLiteral("<frame transform=\"%1\" metric_offset=\"%2\" map_name=\"%3\" "
                                             "map_bottom_corner=\"%4\" map_top_corner=\"%5\"/>")
                                  .arg(frame.transform, frame.metricOffset, frame.mapName, frame.bottomCorner,
                                       frame.topCorner);
    return indextest::scene(indextest::collection(shotText) + frameText);
}

// Reads the scene as if it were the file `location`; relative references
// ("./map.png") resolve next to it.
inline indextest::ReadOutcome readScene(const QVector<ShotSpec> &shots, const FrameSpec &frame,
                                        const QString &location = QStringLiteral("/nonexistent/index.sli"))
{
    return indextest::readText(sceneText(shots, frame), location);
}

} // namespace overlaytest
