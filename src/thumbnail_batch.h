#pragma once
// Draws a bar's thumbnail quads in runs: consecutive quads with the same
// texture (thumbnails still waiting for their pictures share the
// placeholder), or with their pictures in layers of the same texture array,
// go out in one draw call, the same vertices and colours as drawn one by
// one, so the pixels are the same. A software rasteriser pays for every
// draw call with work on its whole state, so a crowded bar drawn quad by
// quad spends much of its time there.
//
// One texture per call on purpose: a shader choosing among many textures in
// one call made the software rasteriser build shaders again and again while
// thumbnails came and went, with frames of a second and more. The array
// runs use one small shader doing what the fixed pipeline does (colour
// times texel), with the layer taken from the third texture coordinate.
#include "src/thumbnail.h"
#include "src/thumbnail_layers.h"

#include <vector>

class QGLContext;

class ThumbnailBatch
{
public:
    ThumbnailBatch() = default;
    ~ThumbnailBatch();
    ThumbnailBatch(const ThumbnailBatch &) = delete;
    ThumbnailBatch &operator=(const ThumbnailBatch &) = delete;

    // Starts a run of quads.
    void begin();
    // Queues the thumbnail's quad, textured from `layer` when it has an
    // array and cut down to `clip` (the bar's normalised coordinates) when
    // given, or draws at once, after what is queued, what is no plain quad
    // (the unavailable tile).
    void add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation,
             ThumbnailLayers::Layer layer = ThumbnailLayers::Layer(), const Thumbnail::Rect *clip = nullptr);
    // Draws what is queued.
    void end();
    // Whether quads can be textured from arrays in this context (builds
    // the shader once).
    bool canDrawArrays();
    // Draw calls made since begin().
    int drawCalls() const { return _drawCalls; }

private:
    void flush();

    unsigned _texture = 0;        // of the queued quads, 0: untextured
    bool _array = false;          // _texture is a texture array
    std::vector<float> _vertices; // x y z, s t layer, r g b a per corner
    int _drawCalls = 0;
    const QGLContext *_context = nullptr; // the one _program belongs to
    unsigned _program = 0;
    bool _programFailed = false;
};
