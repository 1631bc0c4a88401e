/*
 * Forwards each cache step to the ImageFormat chosen from the file's extension, and announces
 * through signals when the RAM copy, texture, aspect or availability change. A token without a
 * format fails every load and answers -1 bytes, texture 0 and null data. m_failed keeps the last
 * load's outcome, so availabilityChanged fires only when that outcome flips.
 */
#include "memory/image_token.h"

#include "memory/dxt1_format.h"
#include "memory/jpg_format.h"

#include <QtGlobal>

ImageToken::ImageToken(const QString &fileName, int level, QObject *parent)
    : BaseToken(parent)
    , m_level(level)
    , m_fileName(fileName)
{
    count = OUTSIDE;
    new_priority = 0;
    if (fileName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
        m_format.reset(new JPG(fileName));
    else if (fileName.endsWith(QLatin1String(".dds"), Qt::CaseInsensitive))
        m_format.reset(new DXT1(fileName));
    else
        // A name from the index that is neither JPEG nor DDS: the token
        // stays as a photo that cannot be read, like a missing file.
        qWarning("image token: unsupported image type %s", qPrintable(fileName));
}

ImageToken::~ImageToken() = default;

bool ImageToken::loadRAM()
{
    if (!m_format || !m_format->load(m_level)) {
        // False is signalled only on the first failure after a success or after construction, so
        // repeated failures stay silent.
        if (!m_failed)
            emit availabilityChanged(false);
        m_failed = true;
        return false;
    }
    if (m_failed)
        emit availabilityChanged(true);
    m_failed = false;
    // Width over height: a 1000 x 800 picture gives 1.25.
    emit aspectChanged(float(m_format->width(m_level)) / float(m_format->height(m_level)));
    emit RAMchanged(m_format->data());
    return true;
}

bool ImageToken::failedForGood() const
{
    return !m_format || m_format->failureIsLasting();
}

bool ImageToken::loadGPU()
{
    if (!m_format)
        return false;
    m_onGPU = m_format->upload(m_level);
    // Sent after the upload whether or not it succeeded, with whatever texture name the format
    // then reports.
    emit GPUchanged(m_format->texture());
    return m_onGPU;
}

bool ImageToken::dropRAM()
{
    // Listeners hear of the null data before the format frees the bytes.
    emit RAMchanged(nullptr);
    return m_format && m_format->unload(m_level);
}

bool ImageToken::dropGPU()
{
    m_onGPU = false;
    emit GPUchanged(0);
    return m_format && m_format->release(m_level);
}

uchar *ImageToken::RAMdata()
{
    return m_format ? m_format->data() : nullptr;
}

uint ImageToken::GPUtexture()
{
    return m_format ? m_format->texture() : 0;
}

int ImageToken::size()
{
    return m_format ? m_format->size(m_level) : -1;
}
