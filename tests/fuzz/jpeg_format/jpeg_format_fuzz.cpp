// libFuzzer target: any bytes as the content of a photo file, loaded through
// the JPG format exactly as the RAM level loads it (a local-file source, then
// the decoder). A load may fail but never crash; a load that succeeds yields
// 32-bit pixels of the size it reports, all of them readable.
#include "memory/jpg_format.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int photoFile = -1;
QString photoPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Image plugins are found through the application (the seed replay test has its own).
    if (!QCoreApplication::instance())
        new QCoreApplication(*argc, *argv);
    // An in-memory file, rewritten for every input, named like a photo path.
    photoFile = memfd_create("photo.jpg", 0);
    if (photoFile < 0)
        std::abort();
    photoPath = QStringLiteral("/proc/self/fd/%1").arg(photoFile);
    // Fuzzed headers may claim any size: keep pictures within the fuzzer's memory.
    JPG::setMaxPixels(2048 * 2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (ftruncate(photoFile, 0) != 0 || pwrite(photoFile, data, size, 0) != ssize_t(size))
        std::abort();
    JPG format(photoPath);
    if (!format.load(0))
        return 0;
    const int w = format.width(0), h = format.height(0);
    if (w <= 0 || h <= 0 || !format.data() || format.size(0) < w * h * 4)
        std::abort();
    volatile unsigned sum = 0;
    const uchar *pixels = format.data();
    for (qint64 i = 0; i < qint64(w) * h * 4; i += 61)
        sum += pixels[i];
    (void)sum;
    format.unload(0);
    return 0;
}
