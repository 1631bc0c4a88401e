/*
 * Maps a thumbnail's drawn rectangle, in a bar's normalised coordinates, onto the bar's pixel
 * centres, and widens or narrows it by a small margin. reach() is the loose bound and core() the
 * strict one, so that hides() can prove a back thumbnail buried. To be buried, the front one must
 * be opaque and nearer by more than DepthMargin, and its core must contain every pixel the back
 * one might reach. area() turns a pixel rectangle back into normalised coordinates, using pixel
 * edges rather than centres.
 */
#include "src/pile_occlusion.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond the rasteriser's sub-pixel snapping and float rounding.
const double kEdgeMarginPixels = 1.0 / 16.0;

// Pixel i has its centre at i + 0.5: the centres inside [a + shrink, b - shrink].
void centresWithin(double a, double b, double shrink, int &first, int &last)
{
    // Example: span [2.0, 5.0] with shrink 0 gives first = ceil(1.5) = 2 and last = floor(4.5) =
    // 4, so the centres are 2.5, 3.5 and 4.5.
    first = int(std::ceil(a + shrink - 0.5));
    last = int(std::floor(b - shrink - 0.5));
}

} // namespace

PileOcclusion::PileOcclusion(int widthPixels, int heightPixels, int orientation)
    : _pixelsPerUnitX(widthPixels / 2.0)
    , _pixelsPerUnitY(heightPixels / 2.0)
    , _width(widthPixels)
    , _height(heightPixels)
    , _orientation(orientation)
    , _pixelScale(heightPixels > 0 ? float(widthPixels) / float(heightPixels) : 1.0f)
{
}

PileOcclusion::PixelRect PileOcclusion::pixels(const Thumbnail &t, double shrink) const
{
    PixelRect r;
    const Thumbnail::Rect n = t.drawnRect(_pixelScale);
    // Written as negations so that a NaN edge also returns the default rectangle, which is empty
    // (x1 = y1 = -1).
    if (!(n.x1 > n.x0) || !(n.y1 > n.y0))
        return r;
    // The top bar's y runs downwards on screen.
    const double o = _orientation;
    // Multiplying by -1 swaps which edge is lower, so min and max restore the order before the
    // mapping to rows.
    const double ya = std::fmin(o * n.y0, o * n.y1);
    const double yb = std::fmax(o * n.y0, o * n.y1);
    centresWithin((n.x0 + 1.0) * _pixelsPerUnitX, (n.x1 + 1.0) * _pixelsPerUnitX, shrink, r.x0, r.x1);
    centresWithin((ya + 1.0) * _pixelsPerUnitY, (yb + 1.0) * _pixelsPerUnitY, shrink, r.y0, r.y1);
    // Nothing is drawn outside the bar's viewport.
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, _width - 1);
    r.y1 = std::min(r.y1, _height - 1);
    return r;
}

PileOcclusion::PixelRect PileOcclusion::reach(const Thumbnail &t) const
{
    return pixels(t, -kEdgeMarginPixels);
}

PileOcclusion::PixelRect PileOcclusion::core(const Thumbnail &t) const
{
    return pixels(t, kEdgeMarginPixels);
}

bool PileOcclusion::overpaints(const Thumbnail &front, const Thumbnail &back) const
{
    return front.isOpaque() && front.current().z + DepthMargin < back.current().z;
}

bool PileOcclusion::hides(const Thumbnail &front, const Thumbnail &back) const
{
    // contains() accepts an empty rectangle, so a back thumbnail that reaches no pixel counts as
    // hidden by any front that overpaints it.
    return overpaints(front, back) && core(front).contains(reach(back));
}

Thumbnail::Rect PileOcclusion::area(const PixelRect &pixels) const
{
    const double o = _orientation;
    // Row y0 starts at edge y0 and row y1 ends at edge y1 + 1. Example: with 100 pixels per unit,
    // rows 0..99 span -1.0 to 0.0 before the orientation flip.
    const double ya = o * (pixels.y0 / _pixelsPerUnitY - 1.0);
    const double yb = o * ((pixels.y1 + 1) / _pixelsPerUnitY - 1.0);
    return Thumbnail::Rect{float(pixels.x0 / _pixelsPerUnitX - 1.0), float(std::fmin(ya, yb)),
                           float((pixels.x1 + 1) / _pixelsPerUnitX - 1.0), float(std::fmax(ya, yb))};
}
