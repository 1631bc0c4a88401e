#pragma once
// Process-wide viewer settings: the user's persisted options and window
// geometry, plus the presentation values of the dataset that is open now
// (written by the index reader, read by the view and the scene controller).
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include "math/shot.h"

class QSettings;

// One ring of the background sphere: a colour and the latitude it sits at
// (0 horizon, 1 zenith).
struct BackgroundRing
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float height = 0.0f;
};

class ViewerSettings
{
public:
    enum BackgroundKind { PlainBackground = 0, SphereBackground = 1, OrthoPlaneBackground = 2 };

    // Defaults of the store, used when a key is absent.
    static constexpr int defaultRamCacheMB = 1024;
    static constexpr int defaultGpuCacheMB = 256;
    static constexpr int defaultRecentLimit = 5;
    static constexpr float defaultBarHeight = 0.2f;
    // Fallbacks when a key is present but its value cannot be used.
    static constexpr int fallbackRamCacheMB = 256;
    static constexpr int fallbackGpuCacheMB = 128;
    static constexpr int fallbackRecentLimit = 0;

    // The single process-wide instance.
    static ViewerSettings &global();

    // Reads every key of the group "options" of the application's default
    // store (organization and application names must be set before).
    void load();
    // Writes every key back, in the store's key order.
    void save() const;
    void load(QSettings &store);
    void save(QSettings &store) const;

    // Puts name first in the recent list, drops its older duplicates and
    // trims one entry when the list exceeds the recent limit. Empty names
    // change nothing.
    void addRecentDataset(const QString &name);

    // Back to the values the object has before anything was loaded.
    void reset();

    // Persisted user options.
    int ramCacheMB = 0;
    int gpuCacheMB = 0;

    // Presentation values of the open dataset (not persisted).
    int backgroundKind = PlainBackground;
    QVector<BackgroundRing> backgroundRings;
    float backgroundColor[4] = {120.0f / 255.0f, 163.0f / 255.0f, 197.0f / 255.0f, 1.0f};
    qvx::Shotf startCamera;

    // Persisted recent datasets, most recent first, and their limit.
    QStringList recentDatasets;
    int recentLimit = 0;

    // Persisted window geometry.
    QPoint windowPos{0, 0};
    QSize windowSize{-1, -1};
    bool windowMaximized = false;

    // Persisted, carried unchanged from load to save.
    bool instructions = false;

    // Persisted thumbnail bar heights as fractions of the view height:
    // [0] bottom bar, [1] top bar.
    float barHeight[2] = {0.0f, 0.0f};
};
