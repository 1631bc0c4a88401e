#pragma once
// Mipmap levels made on the processor. A software GL generates them with
// draw calls in the uploading context, which first compiles its blit shaders
// there (a few hundred milliseconds at the first upload) and then hands every
// level to its raster threads; levels made here upload as plain pixels.
// Each texel is the bilinear sample at its centre of the level above, with
// 8-bit weights and rounding as Mesa's software rasteriser filters a blit,
// so the textures come out as the driver made them.
#include <QImage>

class MipmapLevels
{
public:
    // The level below `level` (32-bit pixels): half its size, at least 1 x 1.
    static QImage next(const QImage &level);
};
