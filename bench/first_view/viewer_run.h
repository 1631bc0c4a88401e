#pragma once
// One run of the real viewer: started with "-C" and the timeline switched
// on, handed "LOAD <dataset>", and watched until its view has been at rest
// for a while. Collects the timeline's moments, the CPU the process used
// while at rest and its peak resident memory.
#include <QMap>
#include <QString>

namespace firstview {

struct RunResult
{
    QMap<QString, double> events; // timeline event -> seconds since the viewer started
    double idleCpuPercent = -1.0; // over the quiet period after the last at-rest
    double peakRssMb = -1.0;
    bool complete = false;
    QString error;
};

// The viewer at `viewer` loads `dataset` (a path or URL); settings come from
// `configHome` (XDG_CONFIG_HOME). Gives up after limitSeconds.
RunResult runViewer(const QString &viewer, const QString &dataset, const QString &configHome, double limitSeconds);

} // namespace firstview
