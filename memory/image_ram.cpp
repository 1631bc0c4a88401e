#include "memory/image_ram.h"

#include "base/http_transfer.h"

ImageRam::ImageRam(quint64 capacity)
    : Cache<BaseToken>(capacity)
{
    setObjectName(QStringLiteral("mem"));
}

// Transfers on this thread end as soon as the level is asked to quit, and
// share one network manager (and its connections) between photos.
void ImageRam::begin()
{
    HttpTransfer::abortThisThreadWhen(&quit);
    HttpTransfer::keepThreadManager();
}

void ImageRam::end()
{
    HttpTransfer::dropThreadManager();
    HttpTransfer::abortThisThreadWhen(nullptr);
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
