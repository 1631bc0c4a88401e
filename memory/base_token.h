#pragma once
// A photo as the photo caches see it: a cache token that can be brought into
// RAM and onto the GPU. The levels call the load/drop operations on their own
// threads; the signals report every change and reach GUI receivers through
// queued connections.
#include "cache/token.h"

#include <QObject>

class BaseToken : public QObject, public Token<float>
{
    Q_OBJECT
public:
    explicit BaseToken(QObject *parent = nullptr);

    // False when the data could not be had; failedForGood() then tells
    // whether another try could succeed.
    virtual bool loadRAM() = 0;
    virtual bool failedForGood() const { return true; }
    // Whether the last load failed; safe from any thread.
    virtual bool unavailable() const { return false; }
    virtual bool loadGPU() = 0;
    virtual bool dropRAM() = 0;
    virtual bool dropGPU() = 0;
    // The image bytes in RAM, null when not loaded.
    virtual uchar *RAMdata() = 0;
    // The texture name, 0 when not on the GPU.
    virtual uint GPUtexture() = 0;
    // Bytes the image takes; charged to the RAM level and to the GPU level alike.
    virtual int size() = 0;
    // Whether the texture is complete and may be drawn; safe from any thread.
    virtual bool onGPU() const = 0;

signals:
    void RAMchanged(uchar *mem);
    void GPUchanged(uint tex);
    // False after a failed load, true again once a load succeeds.
    void availabilityChanged(bool available);
};

// RAMchanged crosses threads through queued connections.
Q_DECLARE_METATYPE(uchar *)
