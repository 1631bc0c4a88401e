#pragma once
// The 128-byte head of a DDS file holding a DXT1 mip chain: magic, header and
// pixel format. Every field comes from a file, so reading checks everything
// it relies on and keeps only the levels that lie wholly inside the file.
#include <QString>
#include <QtGlobal>

class DdsHeader
{
public:
    static constexpr int kBytes = 128;     // magic + header
    static constexpr int kMaxLevels = 10;  // levels beyond this are never used

    // Reads the head from `bytes` (`available` of them) of a file that is
    // `fileLength` bytes long. False, with error(), when the file is not a
    // DXT1 DDS or its first level does not fit.
    bool read(const uchar *bytes, qint64 available, qint64 fileLength);

    bool isValid() const { return m_levels > 0; }
    QString error() const { return m_error; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Usable levels: at most kMaxLevels, each at least one pixel on both sides and inside the file.
    int levels() const { return m_levels; }

    // Level lvl is width >> lvl by height >> lvl pixels, in 4 x 4 blocks of 8 bytes.
    static qint64 levelBytes(qint64 width, qint64 height, int lvl);
    qint64 levelBytes(int lvl) const { return levelBytes(m_width, m_height, lvl); }
    qint64 levelOffset(int lvl) const;

private:
    bool fail(const QString &why);

    int m_width = -1;
    int m_height = -1;
    int m_levels = -1;
    QString m_error;
};
