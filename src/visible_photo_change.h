#pragma once
// Whether a photo image reaching or leaving the GPU can change what the view
// shows. Most of a dataset's images arrive while nothing of them is on
// screen (full images of photos other than the current one, thumbnails
// parked outside their strip); a software GL would spend a whole frame on
// each of them.
class ImageCollectionRenderer;
class ThumbnailBar;

struct StripOnScreen
{
    const ImageCollectionRenderer *photos = nullptr;
    const ThumbnailBar *bar = nullptr;
    bool active = false;          // its photos are drawn in the 3D view
    bool thumbnailsShown = false; // the strips are drawn
    bool nearImages = false;      // the photos near the current one are drawn too
};

// `fullImage`: the photo's full image changed, else its thumbnail (or the
// thumbnail's availability).
bool photoChangeShows(const StripOnScreen &strip, int photo, bool fullImage);
