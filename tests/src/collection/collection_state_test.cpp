// The collection renderer's photo bookkeeping and its current, active and
// highlighted photo: nearest photo, linking two collections, the slots and
// their signals, texts read from the dataset index.
#include "base/sightline_index_read.h"
#include "memory/base_token.h"
#include "tests/src/collection/collection_test_helpers.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstring>

using collectiontest::addPhotos;
using collectiontest::shotAt;
using qvx::Point3f;

namespace {

int lastInt(const QSignalSpy &spy)
{
    // -1000 cannot be confused with -1, which the slots use as a real value meaning no photo.
    return spy.isEmpty() ? -1000 : spy.last().at(0).toInt();
}

} // namespace

TEST(CollectionPhotos, AddPhotoKeepsEverythingByIndexAndTokensDieWithTheCollection)
{
    auto *collection = new ImageCollectionRenderer;
    EXPECT_EQ(collection->current(), -1);
    EXPECT_EQ(collection->active(), -1);
    EXPECT_EQ(collection->highlighted(), -1);
    // A new collection has no current, active or highlighted photo, a projection reliability of
    // 0.5 and an empty camera bound.
    EXPECT_FLOAT_EQ(collection->projectionReliability(), 0.5f);
    EXPECT_TRUE(collection->cameraBound().isEmpty());

    collection->addPhoto(QStringLiteral("/d/a.jpg"), QStringLiteral("/d/a_t.dds"), shotAt(Point3f(1, 2, 3)), 7.5f, 42);
    ASSERT_EQ(collection->photoCount(), 1);
    EXPECT_EQ(collection->camera(0).translation, Point3f(1, 2, 3));
    EXPECT_FLOAT_EQ(collection->depth(0), 7.5f);
    // Camera, depth and sem are stored and read back by photo index.
    EXPECT_EQ(collection->sem(0), 42);

    // QPointer turns null when its object is destroyed, which shows below that deleting the
    // collection also deletes both tokens.
    QPointer<BaseToken> full = collection->hiResToken(0);
    QPointer<BaseToken> thumbnail = collection->loResToken(0);
    ASSERT_TRUE(full && thumbnail);
    EXPECT_NE(full.data(), thumbnail.data());
    // Both tokens start outside the caches.
    EXPECT_EQ(full->count.load(), -3);
    EXPECT_EQ(thumbnail->count.load(), -3);
    delete collection;
    EXPECT_TRUE(full.isNull());
    EXPECT_TRUE(thumbnail.isNull());
}

TEST(CollectionPhotos, CameraBoundCoversOwnCentresLinkedOrNot)
{
    ImageCollectionRenderer::Bound empty;
    EXPECT_TRUE(empty.isEmpty());
    // An empty bound reports zero for both measures instead of a value from unset corners.
    EXPECT_EQ(empty.largestExtent(), 0.0f);
    EXPECT_EQ(empty.radius(), 0.0f);

    ImageCollectionRenderer small, large;
    addPhotos(small, {Point3f(-1, 0, 2), Point3f(3, 1, 2)});
    addPhotos(large, {Point3f(100, 0, 0), Point3f(0, 0, 0), Point3f(0, -50, 0), Point3f(0, 0, 9)});
    const auto checkSmall = [&small] {
        const auto &bound = small.cameraBound();
        EXPECT_FALSE(bound.isEmpty());
        EXPECT_EQ(bound.min, Point3f(-1, 0, 2));
        EXPECT_EQ(bound.max, Point3f(3, 1, 2));
        // The extents are 4, 1 and 0, so the largest is 4, and the radius is half the diagonal,
        // √(16 + 1 + 0) / 2.
        EXPECT_FLOAT_EQ(bound.largestExtent(), 4.0f);
        EXPECT_FLOAT_EQ(bound.radius(), 0.5f * std::sqrt(17.0f));
    };
    checkSmall();
    // Linking with a longer collection neither reads past nor takes in its cameras.
    small.link(&large);
    large.link(&small);
    checkSmall();
    // Linking leaves each bound to its own camera centres.
    EXPECT_EQ(large.cameraBound().min, Point3f(0, -50, 0));
    EXPECT_EQ(large.cameraBound().max, Point3f(100, 0, 9));
}

TEST(CollectionPhotos, NearestPhotoPrefersLowerIndexOnTies)
{
    ImageCollectionRenderer empty;
    EXPECT_EQ(empty.nearestPhoto(shotAt(Point3f(0, 0, 0))), -1);

    ImageCollectionRenderer collection;
    addPhotos(collection, {Point3f(0, 0, 5), Point3f(1, 0, 0), Point3f(-1, 0, 0), Point3f(0, 1, 0)});
    // Photos 1, 2 and 3 all lie at distance 1 from the origin; the tie goes to the lowest index,
    // 1.
    EXPECT_EQ(collection.nearestPhoto(shotAt(Point3f(0, 0, 0))), 1);
    EXPECT_EQ(collection.nearestPhoto(shotAt(Point3f(-0.9f, 0, 0))), 2);
    // Only photo 0 is close to z = 100, at distance 95.
    EXPECT_EQ(collection.nearestPhoto(shotAt(Point3f(0, 0, 100))), 0);
}

namespace {

// The rule itself: the least distance below the ceiling, the lower index on
// a tie, the current photo when none is that close.
int nearestByScan(const ImageCollectionRenderer &c, const Point3f &centre)
{
    // Starts from the current photo, which is returned when no distance falls below the ceiling.
    int best = c.current();
    float bestDistance = 999999999.0f;
    for (int i = 0; i < c.photoCount(); ++i) {
        const float d = qvx::distance(c.camera(i).translation, centre);
        // Strict less-than keeps the earlier index on a tie, and a NaN distance never compares as
        // less, so such a photo is never chosen; a distance near 2e9 lies above the ceiling and is
        // never chosen either.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace

TEST(CollectionPhotos, LinkAndNearestPhotoFindWhatTheScanOverEveryPhotoFinds)
{
    // Small integer grids give many ties; a few centres are not numbers or lie far out;
    // the last rounds put every centre in one plane of x.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> coordinate(-6, 6);
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 2e9f};
    for (int round = 0; round < 20; ++round) {
        ImageCollectionRenderer a, b;
        for (ImageCollectionRenderer *c : {&a, &b}) {
            for (int i = 0; i < 60 + round * 7; ++i) {
                // Integer division by 3 squeezes z into -2 to 2, which makes ties even more
                // likely.
                Point3f centre(float(coordinate(random)), float(coordinate(random)), float(coordinate(random) / 3));
                if (round >= 15)
                    centre[0] = 1.0f;
                if (i % 23 == 5)
                    centre[i % 3] = odd[(i / 23 + round) % 4];
                addPhotos(*c, {centre});
            }
        }
        // The current photo cycles through -1, 0 and 1, so the fallback value of the scan varies.
        a.setCurrent(round % 3 - 1);
        a.link(&b);
        for (int j = 0; j < b.photoCount(); ++j) {
            const int expected = nearestByScan(a, b.camera(j).translation);
            // Both the map built by link and a direct nearestPhoto call must match the scan for
            // every photo of b.
            ASSERT_EQ(a.nearestMap()[j], expected) << "round " << round << ", photo " << j;
            ASSERT_EQ(a.nearestPhoto(b.camera(j)), expected) << "round " << round << ", photo " << j;
        }
    }
}

TEST(CollectionPhotos, ReadTextsFollowsShotPositions)
{
    const auto shot = [](int id, bool projectable) {
        return QStringLiteral("<shot id=\"%1\" sem=\"0\" colormap=\"./%1.jpg\" thumbnail=\"./t%1.jpg\" "
                              "projectable=\"%2\" depth=\"5\" longitude=\"E 11d 2m %1s\" latitude=\"N 44d 30m %1s\" "
                              "altitude=\"1%1 m\" time=\"2009:05:17 10:20:3%1\">"
                              "<QVXCamera TranslationVector=\"%1 0 0\" RotationMatrix=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" "
                              "FocalMm=\"35\" ViewportPx=\"100 100\" CenterPx=\"50 50\" PixelSizeMm=\"0.01 0.01\" "
                              "LensDistortion=\"0 0\"/></shot>")
            .arg(id)
            .arg(projectable ? QStringLiteral("true") : QStringLiteral("false"));
    };
    // Shot 1 is not projectable; the assertion below shows the record then holds only two cameras.
    const QByteArray xml = QStringLiteral("<scene><collection thumbnailBar=\"bottom\" shotColor=\"1 0 0\">%1%2%3"
                                          "</collection></scene>")
                               .arg(shot(0, true), shot(1, false), shot(2, true))
                               .toLatin1();
    sightlineIndexRead index;
    char *bytes = new char[size_t(xml.size())];
    std::memcpy(bytes, xml.constData(), size_t(xml.size()));
    // read takes a char buffer, its length and the index file's path.
    ASSERT_TRUE(index.read(bytes, xml.size(), QStringLiteral("/d/index.sli")));
    const PhotoCollection &record = index.collection(0);
    ASSERT_EQ(record.cameraCount(), 2);

    ImageCollectionRenderer collection;
    // A collection with no photos reads no texts and returns false.
    EXPECT_FALSE(collection.readTexts(record));
    for (int i = 0; i < record.cameraCount(); ++i)
        collection.addPhoto(QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), record.camera(i), 5.0f, 0);

    // Positions {0, 2} give photo 0 the texts of shot 0 and photo 1 those of shot 2: time,
    // longitude, latitude and altitude, in that order.
    ASSERT_TRUE(collection.readTexts(record, {0, 2}));
    EXPECT_EQ(collection.texts(1), QStringList({record.time(2), record.longitude(2), record.latitude(2),
                                                record.altitude(2)}));
    EXPECT_EQ(collection.texts(1).at(0), QStringLiteral("2009:05:17 10:20:32"));
    // Shot 0's altitude is "1%1 m" with id 0, which gives "10 m".
    EXPECT_EQ(collection.texts(0).at(3), QStringLiteral("10 m"));

    // Without positions the photo index is the shot position; texts are replaced, not appended.
    ASSERT_TRUE(collection.readTexts(record));
    // Photo 1 now takes the longitude of shot 1 at text position 1, so the earlier list was
    // replaced rather than extended.
    EXPECT_EQ(collection.texts(1).at(1), record.longitude(1));
    EXPECT_TRUE(collection.texts(2).isEmpty());
    // Indices outside the two photos give empty lists.
    EXPECT_TRUE(collection.texts(-1).isEmpty());
}

class CollectionSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A lies at x = 0, 10 and 20; B has five photos spread between -50 and 19.
        addPhotos(a, {Point3f(0, 0, 0), Point3f(10, 0, 0), Point3f(20, 0, 0)});
        // B is longer than A: the nearest maps must cover every photo of the other.
        addPhotos(b, {Point3f(19, 0, 0), Point3f(1, 0, 0), Point3f(11, 0, 0), Point3f(-50, 0, 0),
                      Point3f(9.5f, 0, 0)});
    }
    void linkBoth()
    {
        a.link(&b);
        b.link(&a);
    }
    ImageCollectionRenderer a, b;
};

TEST_F(CollectionSlots, HighlightKeepsItsValueForIndicesBeyondTheLastButStillReports)
{
    QSignalSpy spy(&a, &ImageCollectionRenderer::highlightedChanged);
    // Every call emits highlightedChanged, four in all; the call with 3, past the last photo,
    // keeps 1 and emits 1 again.
    a.setHighlighted(1);
    EXPECT_EQ(a.highlighted(), 1);
    a.setHighlighted(3);
    EXPECT_EQ(a.highlighted(), 1);
    // -2 is below the range but is stored as given, unlike 3.
    a.setHighlighted(-2);
    EXPECT_EQ(a.highlighted(), -2);
    a.setHighlighted(-1);
    EXPECT_EQ(a.highlighted(), -1);
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(2).at(0).toInt(), -2);
    EXPECT_EQ(spy.at(3).at(0).toInt(), -1);
}

TEST_F(CollectionSlots, CurrentFollowsIdsAndCamerasAndIgnoresIndicesPastTheEnd)
{
    QSignalSpy spy(&a, &ImageCollectionRenderer::currentChanged);
    // Only this call emits; indices 3 and 1000 change nothing and emit nothing.
    a.setCurrent(2);
    EXPECT_EQ(a.current(), 2);
    a.setCurrent(3);
    a.setCurrent(1000);
    EXPECT_EQ(a.current(), 2);
    EXPECT_EQ(spy.size(), 1);

    // The shot slot moves to the photo nearest (9, 1, 0), which is photo 1 at x = 10.
    a.setCurrent(shotAt(Point3f(9, 1, 0)));
    EXPECT_EQ(a.current(), 1);
    EXPECT_EQ(lastInt(spy), 1);

    // The camera slot works through a queued connection as the scene uses it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&a, "setCurrent", Qt::QueuedConnection,
                                          Q_ARG(qvx::Shotf, shotAt(Point3f(0, 0, 1)))));
    // The queued call only runs once the event loop turns; wait runs it until the signal arrives
    // or 2000 ms pass.
    EXPECT_TRUE(spy.wait(2000));
    EXPECT_EQ(a.current(), 0);

    // An empty collection has no nearest photo: nothing changes.
    ImageCollectionRenderer empty;
    QSignalSpy emptySpy(&empty, &ImageCollectionRenderer::currentChanged);
    // An empty collection has no nearest photo (-1), so the current photo and the spy stay
    // unchanged.
    empty.setCurrent(shotAt(Point3f(0, 0, 0)));
    EXPECT_EQ(empty.current(), -1);
    EXPECT_TRUE(emptySpy.isEmpty());
}

TEST_F(CollectionSlots, LinkMapsEveryPhotoOfTheOtherToItsNearest)
{
    a.setFilter(true, {1});
    linkBoth();
    // Linking switches off the filter set just before.
    EXPECT_FALSE(a.filterActive());
    // A's map holds, for each of B's photos (19, 1, 11, -50, 9.5), A's nearest: 20 is photo 2, 0
    // is photo 0, 10 is photo 1.
    EXPECT_EQ(a.nearestMap(), QVector<int>({2, 0, 1, 0, 1}));
    // B's map holds, for A's photos 0, 10 and 20, B's photos at 1 (index 1), 9.5 (index 4) and 19
    // (index 0).
    EXPECT_EQ(b.nearestMap(), QVector<int>({1, 4, 0}));
    EXPECT_EQ(a.linked(), &b);
}

TEST_F(CollectionSlots, ActivatingInOneCollectionMovesTheOthersCurrent)
{
    linkBoth();
    QSignalSpy aActive(&a, &ImageCollectionRenderer::activeChanged);
    QSignalSpy bCurrent(&b, &ImageCollectionRenderer::currentChanged);
    QSignalSpy bActive(&b, &ImageCollectionRenderer::activeChanged);

    // Activating makes photo 2 both current and active in A; B only gets B's nearest photo to it,
    // photo 0, as current, and B's active photo and its signal stay untouched.
    a.setActive(2);
    EXPECT_EQ(a.current(), 2);
    EXPECT_EQ(a.active(), 2);
    ASSERT_EQ(aActive.size(), 1);
    EXPECT_EQ(b.current(), 0);
    EXPECT_EQ(lastInt(bCurrent), 0);
    EXPECT_EQ(b.active(), -1);
    EXPECT_TRUE(bActive.isEmpty());

    // The longer collection's last photo maps back through A's map.
    b.setActive(4);
    EXPECT_EQ(a.current(), 1);
    EXPECT_EQ(a.active(), 2);

    // Negative and past-the-end ids change nothing.
    const int before = aActive.size();
    a.setActive(-1);
    a.setActive(3);
    EXPECT_EQ(aActive.size(), before);
    EXPECT_EQ(a.active(), 2);

    // Indices of the other collection outside the nearest map are ignored.
    QSignalSpy aCurrent(&a, &ImageCollectionRenderer::currentChanged);
    // A's map has five entries, so 5 and -1 fall outside it.
    a.setCurrentFromIC(5);
    a.setCurrentFromIC(-1);
    EXPECT_TRUE(aCurrent.isEmpty());
    EXPECT_EQ(a.current(), 1);
}

TEST_F(CollectionSlots, ActivateCurrentAndHighlighted)
{
    linkBoth();
    QSignalSpy current(&a, &ImageCollectionRenderer::currentChanged);
    QSignalSpy active(&a, &ImageCollectionRenderer::activeChanged);

    // With no current photo there is nothing to activate.
    a.activateCurrent();
    EXPECT_TRUE(active.isEmpty());

    a.setCurrent(1);
    a.activateCurrent();
    EXPECT_EQ(a.active(), 1);
    EXPECT_EQ(lastInt(active), 1);
    // B's map sends A's photo 1 to B's photo 4.
    EXPECT_EQ(b.current(), 4);

    // Nothing highlighted: the current photo follows (-1), the active one stays.
    current.clear();
    // With nothing highlighted the current photo becomes -1 and one signal fires, but the active
    // photo is not cleared.
    a.activateHighlighted();
    EXPECT_EQ(a.current(), -1);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(lastInt(current), -1);
    EXPECT_EQ(a.active(), 1);

    a.setHighlighted(0);
    active.clear();
    a.activateHighlighted();
    EXPECT_EQ(a.current(), 0);
    EXPECT_EQ(a.active(), 0);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(lastInt(active), 0);
    // B's map sends A's photo 0 to B's photo 1.
    EXPECT_EQ(b.current(), 1);
}
