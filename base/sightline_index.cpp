/*
 * Builds the dataset description with an identity frame transform (ones at 0, 5, 10 and 15).
 * Collection access is bounds-checked. The minimap reference is resolved against
 * documentLocation(), which stays empty unless a subclass overrides it.
 */
#include "base/sightline_index.h"

#include "base/index_values.h"

#include <cassert>

sightlineIndex::sightlineIndex()
{
    _frameTransform.fill(0.0);
    for (int i = 0; i < 4; ++i)
        _frameTransform[i * 4 + i] = 1.0;
}

sightlineIndex::~sightlineIndex() = default;

const PhotoCollection &sightlineIndex::collection(int position) const
{
    assert(position >= 0 && position < _collections.size());
    return _collections[position];
}

QString sightlineIndex::mapFileName() const
{
    return sli::resolveSourcePath(_mapName, documentLocation());
}

QString sightlineIndex::documentLocation() const
{
    return QString();
}
