#pragma once
// Tells which pixels of a bar a thumbnail can reach and which ones a nearer
// opaque thumbnail of its pile paints over for sure: a thumbnail buried in a
// pile, or reaching no pixel centre of the bar, can be left out of the frame
// without changing one pixel, which spares most of a crowded bar's quads.
#include "src/thumbnail.h"

class PileOcclusion
{
public:
    // Pixels of the bar (column and row from its lower-left corner), both ends
    // included.
    struct PixelRect
    {
        int x0 = 0;
        int y0 = 0;
        int x1 = -1;
        int y1 = -1;

        bool empty() const { return x0 > x1 || y0 > y1; }
        bool contains(const PixelRect &o) const
        {
            return o.empty() || (o.x0 >= x0 && o.x1 <= x1 && o.y0 >= y0 && o.y1 <= y1);
        }
    };

    // The bar's size in pixels (its normalised coordinates span 2 across
    // it), its orientation (-1 mirrors y) and width/height pixel ratio.
    PileOcclusion(int widthPixels, int heightPixels, int orientation);

    // Depths further apart than this stay apart in the depth buffer (well
    // above one step of 24 bits; depths 2 apart span it all).
    static constexpr float DepthMargin = 1e-4f;

    // Pixels whose centres the thumbnail's quad may cover (empty when it
    // cannot reach one inside the bar) / surely covers. Edges are judged with
    // a margin, so rounding in the rasteriser cannot matter.
    PixelRect reach(const Thumbnail &t) const;
    PixelRect core(const Thumbnail &t) const;
    // Whether `front` paints over `back` where both are drawn: opaque and
    // nearer by more than the depth buffer's resolution.
    bool overpaints(const Thumbnail &front, const Thumbnail &back) const;
    // Whether `front` covers every pixel `back` could cover.
    bool hides(const Thumbnail &front, const Thumbnail &back) const;
    // The pixels' area in the bar's normalised coordinates (pixel edges).
    Thumbnail::Rect area(const PixelRect &pixels) const;

private:
    PixelRect pixels(const Thumbnail &t, double shrink) const;

    double _pixelsPerUnitX;
    double _pixelsPerUnitY;
    int _width;
    int _height;
    int _orientation;
    float _pixelScale;
};
