#include "memory/image_token.h"

#include "memory/dxt1_format.h"
#include "memory/jpg_format.h"

#include <cassert>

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
        assert(0);
}

ImageToken::~ImageToken() = default;

bool ImageToken::loadRAM()
{
    if (!m_format->load(m_level))
        return false;
    emit aspectChanged(float(m_format->width(m_level)) / float(m_format->height(m_level)));
    emit RAMchanged(m_format->data());
    return true;
}

bool ImageToken::loadGPU()
{
    m_onGPU = m_format->upload(m_level);
    emit GPUchanged(m_format->texture());
    return m_onGPU;
}

bool ImageToken::dropRAM()
{
    emit RAMchanged(nullptr);
    return m_format->unload(m_level);
}

bool ImageToken::dropGPU()
{
    m_onGPU = false;
    emit GPUchanged(0);
    return m_format->release(m_level);
}

uchar *ImageToken::RAMdata()
{
    return m_format->data();
}

uint ImageToken::GPUtexture()
{
    return m_format->texture();
}

int ImageToken::size()
{
    return m_format->size(m_level);
}
