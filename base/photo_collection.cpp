/*
 * Accessors of a photo collection. The per-shot and per-camera lists are read by index, with the
 * range asserted in debug builds. The geographic and time texts fall back to the stored defaults
 * when a position has no entry.
 */
#include "base/photo_collection.h"

#include "base/index_texts.h"

#include <cassert>

const qvx::Shotf &PhotoCollection::camera(int position) const
{
    assert(position >= 0 && position < _cameras.size());
    return _cameras[position];
}

float PhotoCollection::depth(int position) const
{
    assert(position >= 0 && position < _depths.size());
    return _depths[position];
}

int PhotoCollection::sem(int position) const
{
    assert(position >= 0 && position < _sem.size());
    return _sem[position];
}

QString PhotoCollection::colormapFileName(int id) const
{
    // The id is mapped through _idToIndex to a document-order position. Only the id is
    // range-checked, so the mapped position must itself lie inside the lists.
    assert(id >= 0 && id < _idToIndex.size());
    return _colormaps[_idToIndex[id]];
}

QString PhotoCollection::thumbnailFileName(int id) const
{
    assert(id >= 0 && id < _idToIndex.size());
    return _thumbnails[_idToIndex[id]];
}

QString PhotoCollection::latitude(int position) const
{
    // QStringList::value returns the fallback for any out-of-range position, negative ones
    // included, so these four never assert.
    return _latitudes.value(position, QLatin1String(sli::fallbackLatitude));
}

QString PhotoCollection::longitude(int position) const
{
    return _longitudes.value(position, QLatin1String(sli::fallbackLongitude));
}

QString PhotoCollection::altitude(int position) const
{
    return _altitudes.value(position, QLatin1String(sli::fallbackAltitude));
}

QString PhotoCollection::time(int position) const
{
    return _times.value(position, QLatin1String(sli::fallbackTime));
}

int PhotoCollection::cameraShot(int position) const
{
    assert(position >= 0 && position < _cameraShots.size());
    return _cameraShots[position];
}

QString PhotoCollection::colormapAt(int position) const
{
    assert(position >= 0 && position < _colormaps.size());
    return _colormaps[position];
}

QString PhotoCollection::thumbnailAt(int position) const
{
    assert(position >= 0 && position < _thumbnails.size());
    return _thumbnails[position];
}
