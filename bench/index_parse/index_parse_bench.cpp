// Reads a generated dataset index of 10 000 shots (two collections, every
// attribute present) and prints the time of the whole read next to the time
// of a bare DOM parse of the same bytes, measured in the same run. Then
// prints the heap bytes per photo that stay allocated for the read photo
// collections and for the view's collections built from them (cameras,
// image tokens, texts), before any image is loaded.
//
//   bench_index_parse [rounds]
#include <QByteArray>
#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QString>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/sightline_index_read.h"
#include "src/imagecollection_renderer.h"

namespace {

// Two collections of this many shots make the 10 000 photos that the memory figures are divided
// by.
const int shotsPerCollection = 5000;

QByteArray cameraAttributes(int i)
{
    // Only TranslationVector changes with i, and the other attributes are fixed. For example, i =
    // 4 gives "-3 2 -3.25 1".
    return QStringLiteral("TranslationVector=\"%1 %2 -3.25 1\" "
                          "RotationMatrix=\"0.936293 -0.289629 0.198669 0 0.312992 0.944702 -0.0978434 0 "
                          "-0.159345 0.153792 0.975170 0 0 0 0 1\" FocalMm=\"35.2461\" ViewportPx=\"4288 2848\" "
                          "CenterPx=\"2144 1424\" PixelSizeMm=\"0.0055 0.0055\" LensDistortion=\"-0.0123 0.00042\"")
        .arg(-i * 0.75)
        .arg(i * 0.5)
        .toLatin1();
}

QByteArray generateIndex()
{
    QByteArray xml;
    // The index runs to several MiB, so reserving up front keeps regrowth out of generation.
    xml.reserve(16 << 20);
    xml += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<scene upDir=\"0 0 1\" forwardDir=\"0 1 0\">\n";
    xml += " <model filename=\"./model/site.crn\"/>\n <lighting enabled=\"true\"/>\n";
    xml += " <camera><StartCam " + cameraAttributes(0) + "/><physic speed=\"1.5\"/></camera>\n";
    xml += " <frame transform=\"1 0 0 654321.5 0 1 0 4876543.25 0 0 1 120 0 0 0 1\" metric_offset=\"654321.5 "
           "4876543.25 120\" map_name=\"./map/minimap.jpg\" map_bottom_corner=\"0 0 0\" map_top_corner=\"500 400 0\"/>\n";
    xml += " <background rgb=\"0.2 0.3 0.4\"><sphere><vertex rgb=\"0.9 0.9 1\" height=\"0\"/>"
           "<vertex rgb=\"0.3 0.4 0.9\" height=\"1\"/></sphere></background>\n";
    for (int c = 0; c < 2; ++c) {
        xml += QStringLiteral(" <collection name=\"collection %1\" thumbnailBar=\"%2\" shotColor=\"1 0.5 0\" "
                              "frameletsScale=\"0.8\" projectionReliability=\"0.9\" "
                              "shotFrame=\"1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1\">\n")
                   .arg(c)
                   .arg(c ? "top" : "bottom")
                   .toLatin1();
        for (int i = 0; i < shotsPerCollection; ++i) {
            // Example for i = 61: sem 5, depth 14, longitude minutes "01", latitude seconds
            // "02.5", altitude "111.5 m", and paths IMG_61.jpg under the collection's number.
            xml += QStringLiteral("  <shot id=\"%1\" sem=\"%2\" colormap=\"./photos/%3/IMG_%1.jpg\" "
                                  "thumbnail=\"./thumbs/%3/IMG_%1.jpg\" projectable=\"true\" depth=\"%4\" "
                                  "longitude=\"E 11d %5m 3.25s\" latitude=\"N 44d 30m %6.5s\" altitude=\"%7.5 m\" "
                                  "time=\"2009:05:17 10:%5:%6\">")
                       .arg(i)
                       .arg(i % 7)
                       .arg(c)
                       .arg(5.0 + i % 13)
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 59, 2, 10, QLatin1Char('0'))
                       .arg(100 + i % 50)
                       .toLatin1();
            xml += "<QVXCamera " + cameraAttributes(i) + "/></shot>\n";
        }
        xml += " </collection>\n";
    }
    xml += "</scene>\n";
    return xml;
}

// Processor time of this thread: on a shared machine the wall time also
// counts the other processes' turns.
double threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times a full sightlineIndexRead of the bytes. When processorMs is given, it also reports this
// thread's CPU time over the same span.
double wholeReadMs(const QByteArray &bytes, double *processorMs = nullptr)
{
    // The reader takes a writable char buffer, so the bytes are copied out of the const array
    // before either clock starts; the copy is not timed.
    char *copy = new char[size_t(bytes.size())];
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    const double processorStart = threadProcessorMs();
    QElapsedTimer timer;
    timer.start();
    sightlineIndexRead reader;
    const bool ok = reader.read(copy, bytes.size(), QStringLiteral("/data/site/index.sli"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (processorMs)
        *processorMs = threadProcessorMs() - processorStart;
    // Rejects a read that fails or comes back short. Otherwise the timing would describe a partial
    // read, and the benchmark stops with exit code 1.
    if (!ok || reader.collectionCount() != 2 || reader.collection(1).cameraCount() != shotsPerCollection) {
        std::fprintf(stderr, "the generated index did not read back whole\n");
        std::exit(1);
    }
    return ms;
}

// Baseline: a plain QDomDocument parse of the same bytes, with namespace processing off. It exits
// if the XML does not parse.
double bareDomMs(const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    QDomDocument document;
    const bool ok = document.setContent(bytes, false);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok) {
        std::fprintf(stderr, "the generated index is not well-formed\n");
        std::exit(1);
    }
    return ms;
}

// Freed DOM nodes leave the heap fragmented, and whichever measurement
// allocates next would pay for consolidating it; each one starts clean.
void settleHeap()
{
    malloc_trim(0);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the upper middle element for even counts. With the default 9 rounds it is index 4 of
    // the sorted copy.
    return values[values.size() / 2];
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use in the arenas, and hblkhd counts bytes in mmapped blocks, so
    // large allocations are included too.
    return info.uordblks + info.hblkhd;
}

// Builds the view's collections the way the scene does: one per thumbnail
// bar side, a photo per camera with its texts.
void buildViewCollections(const sightlineIndex &index, std::vector<std::unique_ptr<ImageCollectionRenderer>> &out)
{
    // Cameras are added in camera order with their shot indices collected alongside, so readTexts
    // sees shots in the same order as the photos. Paths and sem are looked up by shot, while
    // camera and depth are looked up by camera index k.
    for (int r = 0; r < index.collectionCount(); ++r) {
        const PhotoCollection &record = index.collection(r);
        auto collection = std::make_unique<ImageCollectionRenderer>();
        QVector<int> shots;
        for (int k = 0; k < record.cameraCount(); ++k) {
            const int shot = record.cameraShot(k);
            collection->addPhoto(record.colormapAt(shot), record.thumbnailAt(shot), record.camera(k),
                                 record.depth(k), record.sem(shot));
            shots.append(shot);
        }
        collection->readTexts(record, shots);
        out.push_back(std::move(collection));
    }
}

// Takes three heap snapshots, before the read, after it and after building the view, while reader
// stays alive. Each difference is divided by 10 000 photos; for example, 15 000 000 bytes added by
// the read prints 1500 B.
void printMemory(const QByteArray &bytes)
{
    const int photos = 2 * shotsPerCollection;
    settleHeap();
    const size_t start = heapInUse();
    sightlineIndexRead reader;
    char *copy = new char[size_t(bytes.size())];
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    if (!reader.read(copy, bytes.size(), QStringLiteral("/data/site/index.sli")))
        std::exit(1);
    // The trim comes after the read, so the second snapshot holds only what the read kept, not its
    // freed parse scraps.
    settleHeap();
    const size_t read = heapInUse();
    std::vector<std::unique_ptr<ImageCollectionRenderer>> view;
    buildViewCollections(reader, view);
    const size_t built = heapInUse();
    std::printf("heap per photo: index collections %.0f B, view collections %.0f B, together %.0f B "
                "(goal: at most 2048)\n",
                double(read - start) / photos, double(built - read) / photos, double(built - start) / photos);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument turns into 0 through atoi and is raised to 1. Without an argument the
    // default is 9 rounds.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QByteArray bytes = generateIndex();

    // Warm both paths once, then alternate so drifts hit both alike.
    wholeReadMs(bytes);
    // The warm-up results are discarded; they only load code and pages before any timed round.
    bareDomMs(bytes);
    std::vector<double> whole, wholeProcessor, bare;
    // Each round trims the heap before each measurement, so neither measurement inherits the
    // other's freed nodes.
    for (int r = 0; r < rounds; ++r) {
        settleHeap();
        double processorMs = 0;
        whole.push_back(wholeReadMs(bytes, &processorMs));
        wholeProcessor.push_back(processorMs);
        settleHeap();
        bare.push_back(bareDomMs(bytes));
    }
    const double wholeMedian = median(whole);
    const double bareMedian = median(bare);
    std::printf("index: %d shots in 2 collections, %.1f MiB\n", 2 * shotsPerCollection, bytes.size() / 1048576.0);
    std::printf("whole read (sightlineIndexRead):   %8.2f ms (median of %d)\n", wholeMedian, rounds);
    std::printf("whole read, processor time:        %8.2f ms (median of %d)\n", median(wholeProcessor), rounds);
    std::printf("bare QDomDocument::setContent:     %8.2f ms (median of %d)\n", bareMedian, rounds);
    // The ratio uses the two wall-clock medians; processor time is printed only for reference.
    std::printf("ratio whole / bare: %.2f (goal: at most 1.50; whole read goal: at most 500 ms)\n",
                wholeMedian / bareMedian);
    printMemory(bytes);
    return 0;
}
