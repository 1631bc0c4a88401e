#pragma once
// How big a sample site to make. The full site is the one the viewer opens
// by default; the small one keeps the same structure at a fraction of the
// size so that checks of the generator run in seconds.
#include <QString>

#include <cstdint>

namespace sample {

struct SampleSiteOptions
{
    double halfSize = 50.0;   // the terrain covers [-halfSize, halfSize]^2 metres
    int gridCells = 710;      // terrain cells per side (two triangles each)
    int trenches = 5;         // excavation trenches
    int groundPhotos = 80;    // bottom bar collection
    int aerialPhotos = 20;    // top bar collection
    int groundSupersample = 2; // ground photos are rendered this many times larger, then reduced
    uint32_t seed = 20230612u;
    bool compress = true;     // the .crn patches in compressed form
    bool quiet = false;       // no progress lines

    static SampleSiteOptions full() { return SampleSiteOptions(); }
    static SampleSiteOptions small();

    // "full" or "small"; false for any other name.
    static bool forScale(const QString &name, SampleSiteOptions &options);
};

// The photo sizes are the same at every scale.
constexpr int kPhotoWidth = 1024;
constexpr int kPhotoHeight = 768;
constexpr int kThumbnailWidth = 128;
constexpr int kThumbnailHeight = 96;
// The viewer loads mip level 4 of a DDS thumbnail: the chain starts 16 times larger.
constexpr int kDdsThumbnailLevel = 4;
constexpr int kMapWidth = 1024;

} // namespace sample
