#include <GL/glew.h>

#include "memory/jpg_format.h"

#include "base/mfile_source.h"
#include "base/mhttp_source.h"
#include "memory/mipmap_levels.h"
#include "memory/texture_limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <turbojpeg.h>

#include <cassert>
#include <limits>

JPG::JPG(const QString &fileName)
    : m_fileName(fileName)
{
}

JPG::~JPG()
{
    delete m_img;
}

int JPG::size(int lvl) const
{
    const int w = width(lvl), h = height(lvl);
    if (w < 0 || h < 0)
        return -1;
    // Single precision, as the charge has always been computed (1000 x 800 -> 4 266 667).
    const float mipmapShare = TextureLimits::mipmapGeneration() ? 1.3333334f : 1.0f;
    const float bytes = float(qint64(w) * h * 4) * mipmapShare;
    // A picture too large for an int would wrap: charge the most an int can say.
    if (bytes >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(bytes);
}

uchar *JPG::data() const
{
    return m_bits.load(std::memory_order_acquire);
}

std::unique_ptr<char[]> JPG::fetch(int &size)
{
    size = 0;
    m_lastingFailure = true;
    std::unique_ptr<MDataSource> source;
    MHttpSource *http = nullptr;
    if (m_fileName.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        source.reset(http = new MHttpSource(m_fileName));
        http->setMaxBytes(kMaxFileBytes);
    } else {
        source.reset(new MFileSource(m_fileName));
    }
    if (!source->exists())
        return nullptr;
    std::unique_ptr<char[]> bytes(source->loadSync(size));
    if (http && !bytes)
        m_lastingFailure = http->lastFailure() != HttpTransfer::Transient;
    if (!bytes || size <= 0) {
        size = 0;
        return nullptr;
    }
    return bytes;
}

std::atomic<qint64> JPG::s_maxPixels{qint64(16384) * 16384};

namespace {

// One TurboJPEG decompressor per thread, made on first use.
class TurboDecoder
{
public:
    ~TurboDecoder()
    {
        if (m_handle)
            tjDestroy(m_handle);
    }
    tjhandle handle()
    {
        if (!m_handle)
            m_handle = tjInitDecompress();
        return m_handle;
    }
    // A decompressor that stopped on bad data is not trusted with the next picture.
    void reset()
    {
        if (m_handle)
            tjDestroy(m_handle);
        m_handle = nullptr;
    }

private:
    tjhandle m_handle = nullptr;
};

// Even a picture of one flat colour spends about a bit on every 8 x 8 block;
// a header that declares far more pixels than its bytes can describe is a
// truncated or forged file, refused before anything is allocated.
const qint64 kPixelsPerByte = 1024;
const qint64 kPixelsAlwaysAllowed = qint64(1024) * 1024;

qint64 pixelLimit(int size, qint64 maxPixels)
{
    return qMin(maxPixels, qMax(kPixelsAlwaysAllowed, qint64(size) * kPixelsPerByte));
}

bool looksLikeJpeg(const char *bytes, int size)
{
    return size > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

// JPEG straight into 32-bit BGRA rows with libjpeg-turbo: the photo path the
// caches spend their time on. False leaves the bytes to the generic decoder
// (CMYK JPEGs, or anything the fast path does not finish cleanly).
bool decodeJpegFast(const char *bytes, int size, qint64 maxPixels, QImage &image, bool &refused)
{
    static thread_local TurboDecoder decoder;
    tjhandle handle = decoder.handle();
    if (!handle)
        return false;
    auto *jpeg = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg, (unsigned long)size, &width, &height, &subsampling, &colorspace) != 0) {
        decoder.reset();
        return false;
    }
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return false;
    if (width <= 0 || height <= 0 || qint64(width) * height > maxPixels) {
        refused = true;
        return false;
    }
    QImage decoded(width, height, QImage::Format_RGB32);
    if (decoded.isNull())
        return false;
    if (tjDecompress2(handle, jpeg, (unsigned long)size, decoded.bits(), width, int(decoded.bytesPerLine()), height,
                      TJPF_BGRA, 0) != 0) {
        decoder.reset();
        return false;
    }
    image = decoded;
    return true;
}

} // namespace

QImage JPG::decode(const char *bytes, int size)
{
    if (!bytes || size <= 0)
        return QImage();
    if (looksLikeJpeg(bytes, size)) {
        QImage image;
        bool refused = false;
        if (decodeJpegFast(bytes, size, pixelLimit(size, maxPixels()), image, refused))
            return image;
        if (refused)
            return QImage();
    }
    QByteArray wrapped = QByteArray::fromRawData(bytes, size);
    QBuffer buffer(&wrapped);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // the format is found from the bytes
    // The header's size comes from a file or a server: refuse to allocate
    // a picture no photo needs before decoding anything.
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > pixelLimit(size, maxPixels()))
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    // Grey or indexed pictures come out in other layouts: the texture wants 32-bit BGRA.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

bool JPG::load(int lvl)
{
    m_width = -1;
    m_height = -1;
    m_bits = nullptr;
    delete m_img;
    m_img = new QImage();
    // Missing, empty or unreadable bytes (disk or server) fail the load like bytes that do not decode.
    int size = 0;
    const std::unique_ptr<char[]> bytes = fetch(size);
    *m_img = decode(bytes.get(), size);
    if (m_img->isNull())
        return false;
    m_width = m_img->width();
    m_height = m_img->height();
    m_bits = m_img->bits();
    return true;
}

bool JPG::unload(int lvl)
{
    m_bits = nullptr;
    delete m_img;
    m_img = nullptr;
    return true;
}

bool JPG::upload(int lvl)
{
    const QImage *img = (m_img && !m_img->isNull()) ? m_img : nullptr;
    assert(img);
    GLuint tex = m_tex.load();
    assert(!glIsTexture(tex));
    const int maxSize = TextureLimits::maxTextureSize();
    if (maxSize > 0 && (img->width() > maxSize || img->height() > maxSize))
        return false;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    if (!glIsTexture(tex)) {
        glDeleteTextures(1, &tex);
        return false;
    }
    const bool mipmaps = TextureLimits::mipmapGeneration();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A picture without alpha gets a texture without it: the thumbnail bar
    // draws opaque textures in the cheapest order.
    const GLint internalFormat = img->hasAlphaChannel() ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, img->width(), img->height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 img->constBits());
    if (mipmaps)
        uploadMipmaps(*img, internalFormat);
    // Out of texture memory: no texture rather than an empty one.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return false;
    }
    glFinish();
    m_tex = tex;
    return true;
}

void JPG::uploadMipmaps(const QImage &picture, int internalFormat)
{
    QImage level = picture;
    for (int n = 1; level.width() > 1 || level.height() > 1; ++n) {
        level = MipmapLevels::next(level);
        if (level.isNull()) {
            // Out of memory: the levels made so far still make a complete texture.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, n - 1);
            return;
        }
        glTexImage2D(GL_TEXTURE_2D, n, internalFormat, level.width(), level.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     level.constBits());
    }
}

bool JPG::release(int lvl)
{
    GLuint tex = m_tex.load();
    glDeleteTextures(1, &tex);
    m_tex = 0;
    return true;
}
