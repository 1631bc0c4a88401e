#pragma once
// The pixels of a bar that quads drawn so far paint for sure, one bit each:
// a quad whose every reachable pixel is among them shows nothing and can be
// left out, and one that shows a part needs drawing only over that part.
// Piles of a crowded bar overlap their neighbours many times over, so most
// quads that no single nearer quad hides are hidden by several.
#include <cstdint>
#include <vector>

#include "src/pile_occlusion.h"

class CoveredPixels
{
public:
    CoveredPixels(int width, int height);

    // The smallest rect holding every pixel of `rect` inside the bar that is
    // not covered: empty when all are (pixels outside the bar are never
    // drawn).
    PileOcclusion::PixelRect uncoveredBounds(const PileOcclusion::PixelRect &rect) const;
    void add(const PileOcclusion::PixelRect &rect);

private:
    // Visits the words of the rect's rows within the bar, each with the bits
    // of the rect's columns, until `visit` returns false.
    template <typename Visit>
    bool forEachWord(const PileOcclusion::PixelRect &rect, Visit visit) const;

    int _width;
    int _height;
    int _wordsPerRow;
    std::vector<std::uint64_t> _bits;
};
