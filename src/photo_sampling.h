#pragma once
// The cheapest way to draw the bound photo texture that still gives the
// pixels of the plain way. The current photo covers much of the view at
// every frame, and a software GL spends most of that frame's extra time
// sampling it: where the photo is magnified everywhere GL would only ever
// sample its largest level, so no level has to be worked out per pixel.

class PhotoSampling
{
public:
    // Looks at the texture bound to GL_TEXTURE_2D of the active unit.
    PhotoSampling();
    PhotoSampling(const PhotoSampling &) = delete;
    PhotoSampling &operator=(const PhotoSampling &) = delete;
    // Gives the texture its own sampling back.
    ~PhotoSampling();

    int width() const { return _width; }
    int height() const { return _height; }
    // Without an alpha channel: drawn at full alpha, blending changes nothing.
    bool opaque() const { return _opaque; }
    // While this lives, the texture is sampled from its largest level alone
    // when no pixel step crosses more than `texelStep` texels by far enough
    // that GL would magnify everywhere; otherwise nothing changes.
    void magnifyWhere(float texelStep);

private:
    unsigned int _texture = 0;
    unsigned int _unit = 0;
    int _width = 0;
    int _height = 0;
    bool _opaque = false;
    bool _samplerBound = false;
};
