#pragma once
// A thumbnail bar's picture kept in a texture, so that a bar standing still
// costs one textured rectangle a frame instead of hundreds of quads. The
// picture is read back from the view right after the bar was drawn, with
// the pixels the bar painted marked through the stencil buffer: only a bar
// of opaque quads is kept, each of its pixels then covers the scene wholly
// or not at all, and laying the kept picture over a new scene gives the very
// pixels that drawing the quads again would.
#include <cstdint>
#include <vector>

class QGLContext;

class StripCache
{
public:
    struct Region
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool operator==(const Region &o) const
        {
            return x == o.x && y == o.y && width == o.width && height == o.height;
        }
    };

    StripCache() = default;
    ~StripCache();
    StripCache(const StripCache &) = delete;
    StripCache &operator=(const StripCache &) = delete;

    // Whether the kept picture shows state `key` in `region`.
    bool holds(std::uint64_t key, const Region &region) const;
    // Marks the pixels drawn from now on; false (nothing changed) when the
    // view has no stencil buffer.
    bool beginCapture(const Region &region);
    // Keeps what was drawn in the region as the picture of state `key`.
    void endCapture(std::uint64_t key);
    // Lays the kept picture over the view, at its region.
    void draw() const;

private:
    void release();

    const QGLContext *_context = nullptr; // the one the texture belongs to
    unsigned _texture = 0;
    Region _region;
    std::uint64_t _key = 0;
    bool _valid = false;
    std::vector<unsigned char> _colour;
    std::vector<unsigned char> _stencil;
};
