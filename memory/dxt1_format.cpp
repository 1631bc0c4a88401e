/*
 * Implements ImageFormat for one DXT1 DDS mip chain, one level at a time. load() brings a level's
 * compressed bytes into m_buffer and upload() turns them into a GL texture in m_tex; unload() and
 * release() free each again. DdsHeader supplies every size and offset, and hasLevel() gates each
 * call, so nothing works on a file whose header failed. A local header is read at construction, a
 * remote one with each download, and each load checks the level against the bytes actually at
 * hand.
 */
#include <GL/glew.h>

#include "memory/dxt1_format.h"

#include "base/mhttp_source.h"
#include "base/regular_file.h"

#include <QDebug>
#include <QFile>

#include <cassert>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

qint64 openFileLength(FILE *file)
{
    struct stat info;
    // fstat on the open descriptor gives the length of the very file just read, or -1 when it
    // fails.
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return qint64(info.st_size);
}

} // namespace

// Thumbnails are small; a remote file past this is not one.
constexpr qint64 kMaxRemoteBytes = qint64(64) << 20;

DXT1::DXT1(const QString &fileName)
    : m_fileName(fileName), m_remote(fileName.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
{
    // A remote file is fetched only by load(); until then levels() is -1 and hasLevel() refuses
    // every level.
    if (!m_remote)
        readHeader();
}

DXT1::~DXT1()
{
    delete[] m_buffer.load();
}

void DXT1::readHeader()
{
    QString why;
    FILE *file = regular_file::openStream(m_fileName, &why);
    if (!file) {
        qWarning().noquote() << "dds:" << why;
        return;
    }
    uchar head[DdsHeader::kBytes];
    // When fewer than 128 bytes are read, `got` says so and DdsHeader::read rejects the file.
    const size_t got = std::fread(head, 1, sizeof head, file);
    const qint64 length = openFileLength(file);
    std::fclose(file);
    readHeader(head, qint64(got), length);
}

bool DXT1::readHeader(const uchar *head, qint64 available, qint64 length)
{
    // On failure the earlier sizes stay as they were, so a local file that never read keeps m_n at
    // -1.
    if (!m_header.read(head, available, length)) {
        qWarning().noquote() << "dds:" << m_fileName << m_header.error();
        return false;
    }
    m_width = m_header.width();
    m_height = m_header.height();
    m_n = m_header.levels();
    return true;
}

int DXT1::width(int lvl) const
{
    const int n = m_n;
    assert(lvl<n);
    return m_width >> lvl;
}

int DXT1::height(int lvl) const
{
    const int n = m_n;
    assert(lvl<n);
    return m_height >> lvl;
}

int DXT1::size(int lvl) const
{
    // Unknown for a level the file does not hold, like a JPG before its first load.
    if (!hasLevel(lvl))
        return -1;
    return int(m_header.levelBytes(lvl));
}

bool DXT1::load(int lvl)
{
    return m_remote ? loadRemote(lvl) : loadLocal(lvl);
}

bool DXT1::loadRemote(int lvl)
{
    assert(!m_buffer.load());
    // Every failure counts as lasting unless the transfer itself reports a transient one.
    m_lastingFailure = true;
    MHttpSource source(m_fileName);
    source.setMaxBytes(kMaxRemoteBytes);
    int length = 0;
    std::unique_ptr<char[]> bytes(source.loadSync(length));
    if (!bytes || length <= 0) {
        m_lastingFailure = source.lastFailure() != HttpTransfer::Transient;
        return false;
    }
    const uchar *file = reinterpret_cast<const uchar *>(bytes.get());
    // Only the first 128 bytes are the head; the full length lets the header keep just the levels
    // the download holds.
    if (!readHeader(file, std::min<qint64>(length, DdsHeader::kBytes), length) || !hasLevel(lvl))
        return false;
    // The header was checked against the length: the level lies inside the bytes.
    const qint64 offset = m_header.levelOffset(lvl);
    const int levelBytes = size(lvl);
    // The level is copied out so the downloaded file is freed when `bytes` goes out of scope.
    uchar *level = new uchar[size_t(levelBytes)];
    std::memcpy(level, file + offset, size_t(levelBytes));
    m_buffer = level;
    return true;
}

bool DXT1::loadLocal(int lvl)
{
    if (!hasLevel(lvl))
        return false;
    const int w = width(lvl);
    const int h = height(lvl);
    assert(w > 0);
    assert(h > 0);
    const uchar *buffer = m_buffer;
    assert(!buffer);
    FILE *file = regular_file::openStream(m_fileName);
    if (!file)
        return false;
    // The file may have changed since its header was read: never read past its end.
    const qint64 offset = m_header.levelOffset(lvl);
    const int bytes = size(lvl);
    // Fails when the file has shrunk or the seek fails; a short read below also discards the new
    // buffer.
    bool ok = offset + bytes <= openFileLength(file) && std::fseek(file, long(offset), SEEK_SET) == 0;
    if (ok) {
        uchar *level = new uchar[size_t(bytes)];
        ok = std::fread(level, 1, size_t(bytes), file) == size_t(bytes);
        if (ok)
            m_buffer = level;
        else
            delete[] level;
    }
    std::fclose(file);
    return ok;
}

bool DXT1::unload(int lvl)
{
    if (!hasLevel(lvl))
        return false;
    // Taking the pointer out with exchange makes data() return null before the memory is freed,
    // and two calls cannot free it twice.
    delete[] m_buffer.exchange(nullptr);
    return true;
}

bool DXT1::upload(int lvl)
{
    if (!hasLevel(lvl))
        return false;
    const uchar *buffer = m_buffer;
    assert(buffer);
    GLuint tex = m_tex.load();
    // An existing texture name is reused; a new one is made otherwise.
    if (!glIsTexture(tex))
        glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A generated name becomes a texture only once bound, so this test after the bind catches a
    // name that could not be made one.
    if (!glIsTexture(tex)) {
        glDeleteTextures(1, &tex);
        m_tex = 0;
        return false;
    }
    // A linear minifying filter makes the single uploaded level a complete texture without
    // mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Pending errors are cleared so that the check below sees only the upload's.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The level goes in as texture level 0, whatever its place in the file's chain.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, width(lvl), height(lvl), 0,
                           size(lvl), buffer);
    // A driver without S3TC (or out of memory) refuses the image: report no texture, not an empty one.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        m_tex = 0;
        return false;
    }
    m_tex = tex;
    return true;
}

bool DXT1::release(int lvl)
{
    if (!hasLevel(lvl))
        return false;
    GLuint tex = m_tex.load();
    assert(glIsTexture(tex));
    glDeleteTextures(1, &tex);
    m_tex = 0;
    return true;
}
