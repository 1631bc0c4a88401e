/*
 * Builds the named site scales: "small" scales down the size, grid, trench and photo counts and
 * supersampling from the defaults, and keeps the seed, compression and quiet flag.
 */
#include "tools/sample_site/sample_site_options.h"

namespace sample {

SampleSiteOptions SampleSiteOptions::small()
{
    SampleSiteOptions options;
    options.halfSize = 20.0;
    options.gridCells = 100;
    options.trenches = 2;
    options.groundPhotos = 6;
    options.aerialPhotos = 3;
    options.groundSupersample = 1;
    return options;
}

bool SampleSiteOptions::forScale(const QString &name, SampleSiteOptions &options)
{
    if (name == QLatin1String("full"))
        options = full();
    else if (name == QLatin1String("small"))
        options = small();
    else
        return false;
    return true;
}

} // namespace sample
