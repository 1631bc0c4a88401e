#include "src/visible_photo_change.h"

#include "src/imagecollection_renderer.h"
#include "src/thumbnail_bar.h"

bool photoChangeShows(const StripOnScreen &strip, int photo, bool fullImage)
{
    if (!strip.photos)
        return false;
    // The current and the highlighted photo are drawn over the model, from
    // their thumbnails until the full images are in; the highlighted one is
    // also the strip's emphasised thumbnail.
    if (photo == strip.photos->highlighted())
        return true;
    if (strip.active && (photo == strip.photos->current() || strip.nearImages))
        return true;
    if (fullImage || !strip.thumbnailsShown || !strip.bar)
        return false;
    const Thumbnail *thumbnail = strip.bar->thumbnail(photo);
    if (!thumbnail)
        return false;
    // A thumbnail with no area lies outside its strip.
    const Thumbnail::Geometry &place = thumbnail->current();
    return place.w > 0.0f && place.h > 0.0f;
}
