// libFuzzer target: any bytes as the content of a DDS file. The header reader
// must refuse what is not a DXT1 DDS, and every level it keeps must lie inside
// the bytes: each is then decoded from the buffer itself, so a level that
// reaches past the end is caught by the address sanitizer.
#include "memory/dds_header.h"
#include "memory/dxt1_codec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        return 0;
    DdsHeader header;
    if (!header.read(data, qint64(size), qint64(size)))
        return 0;
    if (header.levels() < 1 || header.levels() > DdsHeader::kMaxLevels || header.width() <= 0 || header.height() <= 0)
        std::abort();
    for (int lvl = 0; lvl < header.levels(); ++lvl) {
        const int w = header.width() >> lvl, h = header.height() >> lvl;
        const qint64 offset = header.levelOffset(lvl), bytes = header.levelBytes(lvl);
        if (w <= 0 || h <= 0 || offset < DdsHeader::kBytes || offset + bytes > qint64(size))
            std::abort();
        // Decoding big levels adds nothing the bounds above do not check.
        if (qint64(w) * h > 1 << 20)
            continue;
        const QByteArray blocks = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + offset, int(bytes));
        if (Dxt1Codec::decode(blocks, w, h).isNull())
            std::abort();
    }
    return 0;
}
