// Photo cache benchmark. Prints:
//  - the JPEG decode rate of the photo format next to a bare libjpeg-turbo
//    (TurboJPEG) decode of the same files, in the same run;
//  - the time until every thumbnail a bar shows is resident on the GPU;
//  - full photos per second through the RAM level while the bar scrolls;
//  - the peak resident memory against the budgets.
//
//   bench_photo_cache [--photos N] [--folder DIR] [--ram MB] [--gpu MB]
// Run under a display (xvfb-run for software GL).
#include <GL/glew.h>

#include "bench/photo_cache/photo_set.h"
#include "memory/image_token.h"
#include "memory/jpg_format.h"
#include "memory/pccontroller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QImage>
#include <QThread>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Options
{
    int photos = 2000;
    int ramMB = 1024; // the settings' defaults
    int gpuMB = 256;
    QString folder = QDir::temp().filePath(QStringLiteral("veduta-bench-photos"));
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--photos") o.photos = args[i + 1].toInt();
        else if (args[i] == "--ram") o.ramMB = args[i + 1].toInt();
        else if (args[i] == "--gpu") o.gpuMB = args[i + 1].toInt();
        else if (args[i] == "--folder") o.folder = args[i + 1];
    }
    return o;
}

// Resident set size now and at its peak, in MiB (from /proc).
double procStatusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

std::vector<QByteArray> readFiles(const QStringList &paths)
{
    std::vector<QByteArray> files;
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    }
    return files;
}

// Megapixels per second of one pass.
double rate(const std::function<qint64()> &pass)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 pixels = pass();
    return double(pixels) / 1e6 / (double(timer.nsecsElapsed()) / 1e9);
}

qint64 turboPass(tjhandle handle, const std::vector<QByteArray> &files, bool freshBuffer)
{
    static std::vector<unsigned char> reused(1024 * 768 * 4);
    qint64 pixels = 0;
    for (const QByteArray &bytes : files) {
        int w = 0, h = 0, subsampling = 0, colorspace = 0;
        auto *jpeg = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData()));
        if (tjDecompressHeader3(handle, jpeg, bytes.size(), &w, &h, &subsampling, &colorspace) != 0)
            continue;
        std::unique_ptr<unsigned char[]> fresh;
        unsigned char *target = reused.data();
        if (freshBuffer) {
            fresh.reset(new unsigned char[size_t(w) * h * 4]);
            target = fresh.get();
        } else {
            reused.resize(size_t(w) * h * 4);
            target = reused.data();
        }
        if (tjDecompress2(handle, jpeg, bytes.size(), target, w, 0, h, TJPF_BGRX, 0) == 0)
            pixels += qint64(w) * h;
    }
    return pixels;
}

void compareDecoders(const QStringList &photos)
{
    const std::vector<QByteArray> files = readFiles(photos.mid(0, 150));
    tjhandle handle = tjInitDecompress();
    double formatRate = 0, reusedRate = 0, freshRate = 0;
    // Interleaved rounds, best of each: other load on the machine hits all three alike.
    for (int round = 0; round < 5; ++round) {
        formatRate = std::max(formatRate, rate([&] {
            qint64 pixels = 0;
            for (const QByteArray &bytes : files) {
                const QImage image = JPG::decode(bytes.constData(), bytes.size());
                pixels += qint64(image.width()) * image.height();
            }
            return pixels;
        }));
        reusedRate = std::max(reusedRate, rate([&] { return turboPass(handle, files, false); }));
        freshRate = std::max(freshRate, rate([&] { return turboPass(handle, files, true); }));
    }
    tjDestroy(handle);
    std::printf("JPEG decode (%zu photos of 1024 x 768, one thread, best of 5 interleaved rounds):\n", files.size());
    std::printf("  photo format (a new picture per photo)       %7.1f MP/s\n", formatRate);
    std::printf("  bare libjpeg-turbo, one reused buffer        %7.1f MP/s  -> format at %.1f %%\n", reusedRate,
                100.0 * formatRate / reusedRate);
    std::printf("  bare libjpeg-turbo, a new buffer per photo   %7.1f MP/s  -> format at %.1f %%\n", freshRate,
                100.0 * formatRate / freshRate);
    std::printf("  goal: at least 80 %% of the bare rate\n");
    std::fflush(stdout);
}

// A bar centred on photo `centre`: single thumbnails near it, then piles of up
// to five whose tops are fully visible and whose lower members peek out less
// and less; photos beyond the visible piles report 0.
std::vector<float> barVisibility(int photos, int centre)
{
    std::vector<float> visibility(size_t(photos), 0.0f);
    const float pileShares[5] = {1.0f, 0.2f, 0.1f, 0.05f, 0.02f};
    for (int side : {-1, 1}) {
        int index = centre + (side > 0 ? 1 : 0);
        for (int slot = 0; slot < 40; ++slot) {
            const int capacity = std::min(5, 1 + slot / 4);
            for (int k = 0; k < capacity; ++k, index += side)
                if (index >= 0 && index < photos)
                    visibility[size_t(index)] = pileShares[k];
        }
    }
    return visibility;
}

struct Watch
{
    std::atomic<int> ramLoads{0};
    std::atomic<int> fullLoads{0};
    double peakRssMB = 0;
    void sample() { peakRssMB = std::max(peakRssMB, procStatusMB("VmRSS:")); }
};

void waitUntil(Watch &watch, const std::function<bool()> &condition)
{
    while (!condition()) {
        QCoreApplication::processEvents();
        watch.sample();
        QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const Options options = parse(app.arguments());

    QElapsedTimer timer;
    timer.start();
    const PhotoSet set = preparePhotoSet(options.folder, options.photos);
    std::printf("photo set: %d photos + thumbnails in %s (ready after %.1f s)\n", options.photos,
                qPrintable(options.folder), timer.elapsed() / 1000.0);

    compareDecoders(set.photos);

    QGLWidget view;
    view.resize(320, 240);
    view.show();
    QCoreApplication::processEvents();

    Watch watch;
    PCController pc;
    pc.init(options.ramMB, options.gpuMB, &view);
    std::vector<std::unique_ptr<ImageToken>> lr, hr;
    for (int i = 0; i < options.photos; ++i) {
        lr.emplace_back(new ImageToken(set.thumbnails[i], 4));
        hr.emplace_back(new ImageToken(set.photos[i], 0));
        QObject::connect(lr.back().get(), &BaseToken::RAMchanged, [&](uchar *mem) { watch.ramLoads += mem ? 1 : 0; });
        QObject::connect(hr.back().get(), &BaseToken::RAMchanged, [&](uchar *mem) {
            watch.ramLoads += mem ? 1 : 0;
            watch.fullLoads += mem ? 1 : 0;
        });
        pc.addImages(lr.back().get(), hr.back().get());
    }

    // 1. A bar appears in the middle of the collection.
    int centre = options.photos / 2;
    std::vector<float> visibility = barVisibility(options.photos, centre);
    timer.restart();
    pc.setImagesPriorities_A(visibility);
    const int shown = int(std::count_if(visibility.begin(), visibility.end(), [](float v) { return v > 0; }));
    waitUntil(watch, [&] {
        for (int i = 0; i < options.photos; ++i)
            if (visibility[size_t(i)] > 0 && !lr[size_t(i)]->onGPU())
                return false;
        return true;
    });
    std::fflush(stdout);
    std::printf("thumbnails: all %d shown by the bar resident on the GPU after %.3f s\n", shown, timer.elapsed() / 1000.0);

    // 2. The bar scrolls and the view flies along: each step shows other
    // thumbnails and forces the full photo in the middle, while the RAM level
    // also fetches the full photos of the pile tops the bar shows. Count full
    // photos through the RAM level until the middle one is on the GPU.
    const int fullBefore = watch.fullLoads;
    timer.restart();
    const int steps = std::max(1, std::min(60, options.photos / 25));
    for (int step = 0; step < steps; ++step) {
        centre = (centre + 25) % options.photos;
        visibility = barVisibility(options.photos, centre);
        pc.setImagesPriorities_A(visibility);
        pc.forceVisibleHiRes_A(centre);
        waitUntil(watch, [&] { return hr[size_t(centre)]->onGPU(); });
    }
    const double seconds = timer.elapsed() / 1000.0;
    const int fullLoaded = watch.fullLoads - fullBefore;
    std::printf("scrolling: %d full photos (1024 x 768) through the RAM level in %.2f s: %.1f photos/s\n",
                fullLoaded, seconds, fullLoaded / seconds);

    pc.finish();
    watch.sample();
    const double budget = options.ramMB;
    std::printf("memory: peak resident %.0f MB sampled, %.0f MB high-water mark; RAM budget %d MB, GPU budget %d MB;\n"
                "        goal: never above RAM budget + 64 = %.0f MB -> %s\n",
                watch.peakRssMB, procStatusMB("VmHWM:"), options.ramMB, options.gpuMB, budget + 64,
                std::max(watch.peakRssMB, procStatusMB("VmHWM:")) <= budget + 64 ? "met" : "NOT met");
    return 0;
}
