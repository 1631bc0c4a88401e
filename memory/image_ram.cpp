/*
 * The RAM level's calls on tokens: get loads and decodes, drop frees the RAM copy, each answering
 * the token's bytes; begin and end frame HttpTransfer's worker calls, passing the level's quit
 * flag.
 */
#include "memory/image_ram.h"

#include "base/http_transfer.h"

ImageRam::ImageRam(quint64 capacity)
    : Cache<BaseToken>(capacity)
{
    setObjectName(QStringLiteral("mem"));
}

void ImageRam::begin()
{
    HttpTransfer::beginWorker(&quit);
}

void ImageRam::end()
{
    HttpTransfer::endWorker();
}

int ImageRam::size(BaseToken *token)
{
    return token->size();
}

int ImageRam::get(BaseToken *token)
{
    if (!token->loadRAM())
        return token->failedForGood() ? LOAD_FAILED_FOR_GOOD : -1;
    return token->size();
}

int ImageRam::drop(BaseToken *token)
{
    token->dropRAM();
    return token->size();
}
