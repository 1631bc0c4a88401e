#pragma once
// One image file that can be read into RAM and turned into a GL texture, at a
// given resolution level. The photo tokens own one format each and drive it
// from the cache threads: load/unload on the RAM level's thread, upload/release
// on the GPU level's thread (with its GL context current).
#include <QtGlobal>

class ImageFormat
{
public:
    virtual ~ImageFormat() = default;

    virtual int width(int lvl) const = 0;
    virtual int height(int lvl) const = 0;
    // Bytes the level takes, -1 while unknown.
    virtual int size(int lvl) const = 0;
    // The RAM copy's bytes, null when not loaded.
    virtual uchar *data() const = 0;
    // The texture name, 0 when none.
    virtual unsigned int texture() const = 0;

    virtual bool load(int lvl) = 0;
    // After a failed load: whether trying again would fail the same way
    // (missing or undecodable bytes) rather than perhaps succeed (a server
    // that was busy or unreachable).
    virtual bool failureIsLasting() const { return true; }
    virtual bool unload(int lvl) = 0;
    virtual bool upload(int lvl) = 0;
    virtual bool release(int lvl) = 0;
};
