#pragma once
// The thumbnails that have pictures waiting for them. The photo caches'
// threads hand a thumbnail its texture, aspect and availability as queued
// calls and note the thumbnail here, so that a frame takes what arrived
// without asking every thumbnail of the bars.
#include <mutex>
#include <utility>
#include <vector>

class PictureDeliveries
{
public:
    // Bar and photo index of a thumbnail.
    using Recipient = std::pair<int, int>;

    // Any thread, after posting to the thumbnail.
    void note(int bar, int photo);
    // The thumbnails noted since the last call, each once, by bar then photo.
    std::vector<Recipient> take();

private:
    std::mutex _lock;
    std::vector<Recipient> _noted;
};
