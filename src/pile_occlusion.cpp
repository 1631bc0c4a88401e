#include "src/pile_occlusion.h"

#include <cmath>

namespace {

// Far beyond the rasteriser's sub-pixel snapping and float rounding.
const double kEdgeMarginPixels = 1.0 / 16.0;
// Depths 2 apart span the whole depth buffer; this is well above one step of 24 bits.
const float kDepthMargin = 1e-4f;

} // namespace

PileOcclusion::PileOcclusion(int widthPixels, int heightPixels, int orientation)
    : _pixelsPerUnitX(widthPixels / 2.0)
    , _pixelsPerUnitY(heightPixels / 2.0)
    , _orientation(orientation)
    , _pixelScale(heightPixels > 0 ? float(widthPixels) / float(heightPixels) : 1.0f)
{
}

PileOcclusion::PixelSpan PileOcclusion::centresWithin(double a, double b, double shrink)
{
    // Pixel i has its centre at i + 0.5.
    return PixelSpan{int(std::ceil(a + shrink - 0.5)), int(std::floor(b - shrink - 0.5))};
}

bool PileOcclusion::spansCover(double fa, double fb, double ba, double bb, double pixelsPerUnit) const
{
    const PixelSpan front = centresWithin((fa + 1.0) * pixelsPerUnit, (fb + 1.0) * pixelsPerUnit, kEdgeMarginPixels);
    const PixelSpan back = centresWithin((ba + 1.0) * pixelsPerUnit, (bb + 1.0) * pixelsPerUnit, -kEdgeMarginPixels);
    return back.first > back.last || (back.first >= front.first && back.last <= front.last);
}

bool PileOcclusion::hides(const Thumbnail &front, const Thumbnail &back) const
{
    if (!front.isOpaque() || front.current().z + kDepthMargin >= back.current().z)
        return false;
    const Thumbnail::Rect f = front.drawnRect(_pixelScale);
    const Thumbnail::Rect b = back.drawnRect(_pixelScale);
    if (f.x1 <= f.x0 || f.y1 <= f.y0)
        return false;
    // The top bar's y runs downwards on screen.
    const double o = _orientation;
    return spansCover(f.x0, f.x1, b.x0, b.x1, _pixelsPerUnitX)
           && spansCover(std::fmin(o * f.y0, o * f.y1), std::fmax(o * f.y0, o * f.y1), std::fmin(o * b.y0, o * b.y1),
                         std::fmax(o * b.y0, o * b.y1), _pixelsPerUnitY);
}
