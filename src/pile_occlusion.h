#pragma once
// Tells whether one thumbnail of a bar paints over every pixel of another:
// a thumbnail buried in a pile that way can be left out of the frame without
// changing one pixel, which spares most of a crowded bar's quads.
#include "src/thumbnail.h"

class PileOcclusion
{
public:
    // The bar's size in pixels (its normalised coordinates span 2 across
    // it), its orientation (-1 mirrors y) and width/height pixel ratio.
    PileOcclusion(int widthPixels, int heightPixels, int orientation);

    // Whether `front`, opaque, nearer by more than the depth buffer's
    // resolution, covers every pixel centre `back` could cover. Edges are
    // judged with a margin, so rounding in the rasteriser cannot matter.
    bool hides(const Thumbnail &front, const Thumbnail &back) const;

private:
    struct PixelSpan
    {
        int first;
        int last;
    };
    // Pixel centres surely inside [a, b] (shrink > 0) or possibly inside (shrink < 0).
    static PixelSpan centresWithin(double a, double b, double shrink);
    bool spansCover(double fa, double fb, double ba, double bb, double pixelsPerUnit) const;

    double _pixelsPerUnitX;
    double _pixelsPerUnitY;
    int _orientation;
    float _pixelScale;
};
