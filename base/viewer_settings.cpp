#include "base/viewer_settings.h"

#include <QSettings>

#include <cmath>

namespace {

const char *const kGroup = "options";
const char *const kRamKey = "ramusage";
const char *const kGpuKey = "gpuusage";
const char *const kRecentKey = "last_open_dataset";
const char *const kRecentLimitKey = "max_recent_files";
const char *const kWinPosKey = "win_pos";
const char *const kWinSizeKey = "win_size";
const char *const kWinMaximizedKey = "win_maximized";
const char *const kInstructionsKey = "instructions";
const char *const kBarHeightKey = "barheight";

// An integer key: the default when absent, the fallback when the stored
// value is no integer.
int readInt(const QSettings &store, const char *key, int absent, int unusable)
{
    if (!store.contains(key))
        return absent;
    bool ok = false;
    const int value = store.value(key).toInt(&ok);
    return ok ? value : unusable;
}

// A cache budget of zero or less MiB would leave the photo caches unable to
// hold anything (or wrap around when turned into byte counts), so it counts
// as unusable too.
int readBudget(const QSettings &store, const char *key, int absent, int unusable)
{
    const int value = readInt(store, key, absent, unusable);
    return value > 0 ? value : unusable;
}

// "h0 h1": parts split at single spaces, empty ones skipped. A missing or
// non-finite part keeps the default height instead of reading past the list.
void readBarHeights(const QSettings &store, float heights[2])
{
    const QString text = store.value(kBarHeightKey, QStringLiteral("0.2 0.2")).toString();
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < 2; ++i) {
        float value = ViewerSettings::defaultBarHeight;
        if (i < parts.size())
            value = parts.at(i).toFloat();
        heights[i] = std::isfinite(value) ? value : ViewerSettings::defaultBarHeight;
    }
}

} // namespace

ViewerSettings &ViewerSettings::global()
{
    static ViewerSettings instance;
    return instance;
}

void ViewerSettings::load()
{
    QSettings store;
    load(store);
}

void ViewerSettings::save() const
{
    QSettings store;
    save(store);
}

void ViewerSettings::load(QSettings &store)
{
    store.beginGroup(kGroup);
    ramCacheMB = readBudget(store, kRamKey, defaultRamCacheMB, fallbackRamCacheMB);
    gpuCacheMB = readBudget(store, kGpuKey, defaultGpuCacheMB, fallbackGpuCacheMB);
    recentDatasets = store.value(kRecentKey, QStringList()).toStringList();
    recentLimit = readInt(store, kRecentLimitKey, defaultRecentLimit, fallbackRecentLimit);
    windowPos = store.value(kWinPosKey, QPoint(0, 0)).toPoint();
    windowSize = store.value(kWinSizeKey, QSize(-1, -1)).toSize();
    windowMaximized = store.value(kWinMaximizedKey, false).toBool();
    instructions = store.value(kInstructionsKey, true).toBool();
    readBarHeights(store, barHeight);
    store.endGroup();
}

void ViewerSettings::save(QSettings &store) const
{
    store.beginGroup(kGroup);
    store.setValue(kRamKey, ramCacheMB);
    store.setValue(kGpuKey, gpuCacheMB);
    store.setValue(kRecentKey, recentDatasets);
    store.setValue(kRecentLimitKey, recentLimit);
    store.setValue(kWinPosKey, windowPos);
    store.setValue(kWinSizeKey, windowSize);
    store.setValue(kWinMaximizedKey, windowMaximized);
    store.setValue(kInstructionsKey, instructions);
    store.setValue(kBarHeightKey, QStringLiteral("%1 %2").arg(double(barHeight[0])).arg(double(barHeight[1])));
    store.endGroup();
    store.sync();
}

void ViewerSettings::addRecentDataset(const QString &name)
{
    if (name.isEmpty())
        return;
    recentDatasets.prepend(name);
    recentDatasets.removeDuplicates();
    if (recentDatasets.size() > recentLimit)
        recentDatasets.removeLast();
}

void ViewerSettings::reset()
{
    *this = ViewerSettings();
}
