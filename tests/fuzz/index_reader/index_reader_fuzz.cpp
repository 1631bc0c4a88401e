// libFuzzer target: any bytes handed to the index reader, as a dataset source
// would deliver them. The reader must accept or reject them without crashing,
// leaking or touching memory it does not own; a document it accepts must keep
// every promise its accessors rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/sightline_index_read.h"

namespace {

void touchEverything(const sightlineIndexRead &index)
{
    volatile size_t sink = 0;
    volatile double depthSink = 0.0;
    sink += size_t(index.modelFileName().size()) + size_t(index.mapFileName().size());
    for (int c = 0; c < index.collectionCount(); ++c) {
        const PhotoCollection &collection = index.collection(c);
        if (collection.idToIndex().size() != collection.shotCount()
            || collection.cameraCount() != collection.depths().size())
            std::abort();
        for (int id = 0; id < collection.shotCount(); ++id) {
            sink += size_t(collection.colormapFileName(id).size());
            sink += size_t(collection.thumbnailFileName(id).size());
            sink += size_t(collection.time(id).size()) + size_t(collection.sem(id));
        }
        for (int k = 0; k < collection.cameraCount(); ++k) {
            sink += size_t(collection.camera(k).ViewportPx.x());
            depthSink += double(collection.depth(k));
        }
    }
    (void)sink;
    (void)depthSink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        return 0;
    // The reader takes ownership of an array-new buffer, as from a source.
    char *bytes = new char[size];
    if (size)
        std::memcpy(bytes, data, size);
    // Alternate between a local file and a URL so both ways of resolving
    // references are exercised.
    const QString location = (size % 2) ? QStringLiteral("http://fuzz.example/data/index.sli")
                                         : QStringLiteral("/fuzz/data/index.sli");
    sightlineIndexRead reader;
    if (reader.read(bytes, int(size), location))
        touchEverything(reader);
    return 0;
}
