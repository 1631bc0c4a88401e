#pragma once
// Draws a bar's thumbnail quads in runs: consecutive quads with the same
// texture (thumbnails still waiting for their pictures share the
// placeholder) go out in one draw call of the fixed pipeline, the same
// vertices and colours as drawn one by one, so the pixels are the same.
// A software rasteriser pays for every draw call with work on its whole
// state, so a crowded bar drawn quad by quad spends much of its time there.
//
// One texture per call on purpose: a shader choosing among many textures in
// one call made the software rasteriser build shaders again and again while
// thumbnails came and went, with frames of a second and more.
#include <vector>

class Thumbnail;

class ThumbnailBatch
{
public:
    // Starts a run of quads.
    void begin();
    // Queues the thumbnail's quad, or draws at once, after what is queued,
    // what is no plain quad (the unavailable tile).
    void add(const Thumbnail &thumbnail, float brightness, float pixelScale, int orientation);
    // Draws what is queued.
    void end();
    // Draw calls made since begin().
    int drawCalls() const { return _drawCalls; }

private:
    void flush();

    unsigned _texture = 0;        // of the queued quads, 0: untextured
    std::vector<float> _vertices; // x y z, s t, r g b a per corner
    int _drawCalls = 0;
};
