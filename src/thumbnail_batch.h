#pragma once
// Draws a bar's thumbnail quads many to a draw call: a run of quads whose
// textures are of one sampling kind goes out in one call, each texture in a
// unit of its own, and a small fragment shader picks each quad's texture by
// its unit. A software rasteriser pays for every texture bind between draw
// calls with work on its whole state, so a crowded bar drawn quad by quad
// spends most of its time there.
//
// The same rasteriser builds a shader of its own for every mix of sampling
// kinds across the units, which takes long: a draw holds textures of one
// kind only, and units left over take one of its own textures, so there is
// one such shader per kind and no more. Vertices go through the fixed
// pipeline and the shader modulates the texture by the colour as the fixed
// pipeline does, so the pixels are the same; quads go out in the order
// added, so equal depths keep their order.
#include <cstdint>
#include <vector>

class QGLContext;
class Thumbnail;

class ThumbnailBatch
{
public:
    ThumbnailBatch() = default;
    ~ThumbnailBatch();
    ThumbnailBatch(const ThumbnailBatch &) = delete;
    ThumbnailBatch &operator=(const ThumbnailBatch &) = delete;

    // Readies the shader in the current context; false where shaders are
    // unavailable (the quads are then drawn one by one).
    bool begin();
    // Queues the thumbnail's quad, or draws at once what the shader does not
    // (no texture, the unavailable tile), after what is queued.
    void add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation);
    // Draws what is queued; the fixed pipeline is in use again.
    void end();
    // Draw calls made since begin().
    int drawCalls() const { return _drawCalls; }

private:
    bool build();
    void flush();
    void bindUnits();

    const QGLContext *_context = nullptr; // the one the program belongs to
    unsigned _program = 0;
    bool _failed = false;
    int _unitCount = 0;
    std::vector<unsigned> _units; // texture per unit in the queued draw
    std::uint64_t _kind = 0;      // their sampling kind
    std::vector<unsigned> _bound; // texture per unit since begin(), 0: not known
    std::vector<float> _vertices; // x y z, s t unit, r g b a per corner
    int _drawCalls = 0;
};
