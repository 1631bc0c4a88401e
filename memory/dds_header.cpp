/*
 * Checks the 128-byte head of a DXT1 DDS file and derives each mip level's byte size and offset.
 * read() rejects any wrong magic, header size or pixel format, then trims the declared level count
 * to what the dimensions and the file length allow. fail() sets every size to -1, so isValid() is
 * false after any rejection.
 */
#include "memory/dds_header.h"

#include <limits>

namespace {

constexpr quint32 kHeaderSize = 124;
constexpr quint32 kPixelFormatSize = 32;
constexpr quint32 kPixelFormatFourCC = 0x4;

// Little-endian, as every DDS field is stored, whatever the host byte order.
quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

qint64 DdsHeader::levelBytes(qint64 width, qint64 height, int lvl)
{
    const qint64 w = width >> lvl;
    const qint64 h = height >> lvl;
    // Each side rounds up to whole 4 x 4 blocks. A 10 x 6 level 0 takes 3 x 2 blocks, 48 bytes;
    // its 5 x 3 level 1 takes 2 x 1 blocks, 16 bytes.
    return ((w + 3) / 4) * ((h + 3) / 4) * 8;
}

qint64 DdsHeader::levelOffset(int lvl) const
{
    qint64 offset = kBytes;
    for (int i = 0; i < lvl; ++i)
        offset += levelBytes(i);
    return offset;
}

bool DdsHeader::fail(const QString &why)
{
    m_width = m_height = m_levels = -1;
    m_error = why;
    return false;
}

bool DdsHeader::read(const uchar *bytes, qint64 available, qint64 fileLength)
{
    if (!bytes || available < kBytes || fileLength < kBytes)
        return fail(QStringLiteral("shorter than a DDS header"));
    if (bytes[0] != 'D' || bytes[1] != 'D' || bytes[2] != 'S' || bytes[3] != ' ')
        return fail(QStringLiteral("no DDS magic"));
    if (le32(bytes + 4) != kHeaderSize)
        return fail(QStringLiteral("header size is not 124"));
    if (le32(bytes + 76) != kPixelFormatSize || !(le32(bytes + 80) & kPixelFormatFourCC)
        || bytes[84] != 'D' || bytes[85] != 'X' || bytes[86] != 'T' || bytes[87] != '1')
        return fail(QStringLiteral("pixel format is not DXT1"));

    const quint32 height = le32(bytes + 12);
    const quint32 width = le32(bytes + 16);
    const quint32 intMax = quint32(std::numeric_limits<int>::max());
    if (width == 0 || height == 0 || width > intMax || height > intMax)
        return fail(QStringLiteral("bad image size"));

    // A count of 0 means the file holds the base level alone.
    const quint32 declared = le32(bytes + 28);
    // Clamps the declared count into 1..kMaxLevels: 0 becomes 1 and 20 becomes 10.
    int levels = int(qBound<quint32>(1, declared, kMaxLevels));

    m_width = int(width);
    m_height = int(height);
    // Levels that shrink to nothing on one side do not exist in the file's layout.
    while (levels > 1 && ((m_width >> (levels - 1)) == 0 || (m_height >> (levels - 1)) == 0))
        --levels;
    // Keep the leading levels that the file really holds and that fit a level size in an int.
    int fitting = 0;
    qint64 end = kBytes;
    // An 8 x 2 file declaring 10 levels reaches here with 2, since its level 2 would be 0 pixels
    // high.
    for (int lvl = 0; lvl < levels; ++lvl) {
        const qint64 bytesOfLevel = levelBytes(lvl);
        if (bytesOfLevel > std::numeric_limits<int>::max() || end + bytesOfLevel > fileLength)
            break;
        end += bytesOfLevel;
        fitting = lvl + 1;
    }
    if (fitting == 0)
        return fail(QStringLiteral("first level extends past the end of the file"));
    m_levels = fitting;
    m_error.clear();
    return true;
}
