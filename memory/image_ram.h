#pragma once
// The photo caches' RAM level: reads and decodes images on its own thread.
#include "cache/cache.h"
#include "memory/base_token.h"

class ImageRam : public Cache<BaseToken>
{
public:
    explicit ImageRam(quint64 capacity);

    int size(BaseToken *token) override;
    int get(BaseToken *token) override;
    int drop(BaseToken *token) override;
    void begin() override;
    void end() override;
};
