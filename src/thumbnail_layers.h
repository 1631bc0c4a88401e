#pragma once
// Copies of the drawn thumbnails' pictures in layers of texture arrays, one
// family of arrays per kind of texture (size, format, mip levels, filters),
// so that a bar can draw the quads of many thumbnails with one texture bound
// and one draw call. The copies are texel for texel, every mip level, so a
// quad looks exactly as drawn from its own texture.
//
// A layer belongs to one picture stamp of one thumbnail: a new texture
// notice, even one naming the same texture again, makes a new copy. Layers
// not drawn lately are reused first; all arrays of all bars together stay
// within a memory cap, beyond which thumbnails keep their own textures.
// GUI thread, with the view's context current.
#include <cstdint>
#include <unordered_map>
#include <vector>

class QGLContext;
class Thumbnail;

class ThumbnailLayers
{
public:
    static constexpr std::int64_t DefaultCapBytes = std::int64_t(64) << 20;

    struct Layer
    {
        unsigned array = 0; // 0: draw from the thumbnail's own texture
        int layer = 0;
    };

    explicit ThumbnailLayers(std::int64_t capBytes = DefaultCapBytes);
    // The cap that goes with a photo cache's GPU budget: a quarter of it, at
    // least the default. The thumbnails on the GPU grow with the budget, and
    // with them the visible quads that can be drawn from layers; those left
    // out take a draw call and a texture switch each.
    static std::int64_t capForGpuBudget(int gpuMB);
    // Arrays already made stay; only growth follows the new cap.
    void setCapBytes(std::int64_t capBytes) { _capBytes = capBytes; }
    ~ThumbnailLayers();
    ThumbnailLayers(const ThumbnailLayers &) = delete;
    ThumbnailLayers &operator=(const ThumbnailLayers &) = delete;

    // A frame's layers, one per thumbnail, pictures copied into layers
    // where needed; no array for placeholders, textures that cannot be
    // copied, beyond the cap and beyond the frame's share of copies. The
    // layers stay theirs until the next call.
    void assign(const std::vector<const Thumbnail *> &thumbnails, std::vector<Layer> &layers);

    int layerCount() const;

    // Bytes held by all bars' arrays.
    static std::int64_t totalBytes() { return s_totalBytes; }

private:
    struct Kind
    {
        int width = 0;
        int height = 0;
        int internalFormat = 0;
        int levels = 0;
        int minFilter = 0;
        int magFilter = 0;
        int wrapS = 0;
        int wrapT = 0;
        bool operator==(const Kind &o) const;
    };
    struct LayerUse
    {
        unsigned long long stamp = 0; // 0: free
        std::uint64_t lastFrame = 0;
    };
    struct Chunk
    {
        size_t kind = 0;
        unsigned array = 0;
        std::vector<LayerUse> uses;
    };
    struct Place
    {
        size_t chunk = 0;
        int layer = 0;
    };

    int kindFor(unsigned long long stamp, unsigned texture);
    static bool kindOf(unsigned texture, Kind &kind);
    static std::int64_t layerBytes(const Kind &kind);
    size_t kindIndex(const Kind &kind);
    // A free layer of the kind, or one not drawn lately; false when none.
    bool claim(size_t kind, Place &place);
    void beginFrame();
    void reserve(size_t kind, int needed);
    void dropOldPicture(const Thumbnail &thumbnail);
    bool evictable(const LayerUse &use) const;
    static unsigned makeArray(const Kind &kind, int layers);
    static bool copy(unsigned texture, const Kind &kind, unsigned array, int layer);
    void forget();
    void release();

    std::int64_t _capBytes;
    const QGLContext *_context = nullptr; // the one the arrays belong to
    std::uint64_t _frame = 1;
    std::vector<Kind> _kinds;
    std::vector<Chunk> _chunks;
    std::vector<std::int64_t> _chunkBytes;
    std::unordered_map<unsigned long long, Place> _placeOf; // picture stamp -> its layer
    std::unordered_map<unsigned long long, int> _kindOfStamp; // -1: not for an array
    // The stamp each thumbnail's layer was copied under; a thumbnail deleted
    // and another made at its address only frees a layer early.
    std::unordered_map<const Thumbnail *, unsigned long long> _stampOf;
    static std::int64_t s_totalBytes;
};
