/*
 * Collects bar and photo index pairs from any thread under one mutex, and hands a frame each pair
 * once, sorted by bar and then by photo.
 */
#include "src/picture_deliveries.h"

#include <algorithm>

void PictureDeliveries::note(int bar, int photo)
{
    const std::lock_guard<std::mutex> guard(_lock);
    _noted.emplace_back(bar, photo);
}

std::vector<PictureDeliveries::Recipient> PictureDeliveries::take()
{
    std::vector<Recipient> taken;
    {
        const std::lock_guard<std::mutex> guard(_lock);
        // The swap empties the shared list and keeps the lock only for that swap, not for the sort
        // and dedup.
        taken.swap(_noted);
    }
    // A thumbnail's texture, aspect and availability often come together.
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    return taken;
}
