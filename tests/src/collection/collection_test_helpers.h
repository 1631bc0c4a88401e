#pragma once
// Cameras and collections for the collection renderer tests.
#include "math/shot.h"
#include "src/imagecollection_renderer.h"

#include <QString>

#include <initializer_list>

namespace collectiontest {

// A camera at `centre` looking along -z whose image rectangle at distance d
// spans ±d·halfWidth by ±d·halfHeight (focal 1 mm, 100 x 100 pixels).
inline qvx::Shotf shotAt(const qvx::Point3f &centre, float halfWidth = 0.4f, float halfHeight = 0.4f)
{
    qvx::Shotf shot;
    shot.FocalMm = 1.0f;
    shot.ViewportPx = qvx::Point2<std::int32_t>(100, 100);
    shot.PixelSizeMm = qvx::Point2f(2.0f * halfWidth / 100.0f, 2.0f * halfHeight / 100.0f);
    shot.translation = centre;
    return shot;
}

// One photo per centre, all at the same depth; files need not exist until loaded.
inline void addPhotos(ImageCollectionRenderer &collection, std::initializer_list<qvx::Point3f> centres,
                      float depth = 0.5f)
{
    for (const qvx::Point3f &c : centres) {
        const QString name = QStringLiteral("photo%1").arg(collection.photoCount());
        collection.addPhoto(name + QStringLiteral(".jpg"), name + QStringLiteral("_t.jpg"), shotAt(c), depth,
                            collection.photoCount());
    }
}

} // namespace collectiontest
