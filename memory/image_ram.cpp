#include "memory/image_ram.h"

ImageRam::ImageRam(quint64 capacity)
    : Cache<BaseToken>(capacity)
{
    setObjectName(QStringLiteral("mem"));
}

int ImageRam::size(BaseToken *token)
{
    return token->size();
}

int ImageRam::get(BaseToken *token)
{
    if (!token->loadRAM())
        return -1;
    return token->size();
}

int ImageRam::drop(BaseToken *token)
{
    token->dropRAM();
    return token->size();
}
