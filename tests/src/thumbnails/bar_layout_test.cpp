// Geometry of the thumbnail bar without GL: the Bezier outlines, the slots
// between them, the pile grouping and the thumbnails' targets, visibility
// and the crop-or-resize rule.
#include "src/bar_shape.h"
#include "src/bezier_curve.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

// Outlines at y = 1 and y = -1 everywhere: every slot spans the full height.
BezierCurve flatCurve(double y)
{
    return BezierCurve({0.0, y}, {1.0, y}, {0.0, y}, {1.0, y});
}

void makeFlat(ThumbnailBar &bar)
{
    BezierCurve upper = flatCurve(1.0);
    BezierCurve lower = flatCurve(-1.0);
    bar.setUpperShape(&upper);
    bar.setLowerShape(&lower);
    bar.updateShape();
}

} // namespace

TEST(BezierCurveTest, PointsAndYAtAbscissa)
{
    // x(t) = t, y(t) = 3t^2 - 2t^3.
    const BezierCurve curve({0.0, 0.0}, {1.0 / 3, 0.0}, {2.0 / 3, 1.0}, {1.0, 1.0});
    EXPECT_DOUBLE_EQ(curve.pointAt(0.0).y, 0.0);
    EXPECT_DOUBLE_EQ(curve.pointAt(1.0).x, 1.0);
    EXPECT_NEAR(curve.pointAt(0.5).x, 0.5, 1e-12);
    EXPECT_NEAR(curve.pointAt(0.5).y, 0.5, 1e-12);

    EXPECT_NEAR(curve.yAt(0.25), 3 * 0.0625 - 2 * 0.015625, 1e-9);
    // Beyond the curve the last sample (t = 0.999; t = 1 is never sampled) answers.
    const double last = 3 * 0.999 * 0.999 - 2 * 0.999 * 0.999 * 0.999;
    EXPECT_NEAR(curve.yAt(5.0), last, 1e-9);
    EXPECT_LT(curve.yAt(5.0), 1.0);
    EXPECT_DOUBLE_EQ(curve.yAt(-3.0), 0.0);

    // The default upper outline starts at x = 0.05 with y = 1: the middle of
    // the bar reaches the inner edge.
    BarShape shape;
    EXPECT_DOUBLE_EQ(shape.upper().yAt(0.0), 1.0);
    EXPECT_DOUBLE_EQ(shape.lower().yAt(0.7), -1.0);
}

TEST(BarShapeTest, LimitsLeaveAUsableSize)
{
    BarShape shape;
    shape.setMaxHeight(120);
    EXPECT_EQ(shape.height(), 100);
    shape.setHeight(250);
    EXPECT_EQ(shape.height(), 120);
    // A window too small for the minimum height keeps the minimum; a zero
    // width would divide by zero in the slot widths.
    shape.setMaxHeight(4);
    shape.setSize(0, 50);
    EXPECT_EQ(shape.height(), 10);
    EXPECT_EQ(shape.width(), 1);
}

TEST(BarShapeTest, SlotsBetweenFlatOutlines)
{
    BarShape shape;
    shape.setUpper(flatCurve(1.0));
    shape.setLower(flatCurve(-1.0));
    shape.setSize(800, 100);
    const double a = 100.0 / 800.0 * 1.3333334;
    ASSERT_DOUBLE_EQ(shape.heightToWidth(), a);
    const auto &layoutSlots = shape.slotList();
    ASSERT_GE(layoutSlots.size(), 3u);

    // Slot 0: one full-height pile centred in the middle.
    EXPECT_EQ(layoutSlots[0].capacity, 1);
    EXPECT_DOUBLE_EQ(layoutSlots[0].pileHeight, 2.0);
    EXPECT_DOUBLE_EQ(layoutSlots[0].centre, 0.0);
    // Slot 1 starts after slot 0's half width and two half gaps.
    const double gap = 0.5 * a * 2.0 * 0.05;
    const double start1 = a + gap;
    EXPECT_NEAR(layoutSlots[1].parameter, start1, 1e-12);
    EXPECT_EQ(layoutSlots[1].capacity, 1);
    EXPECT_NEAR(layoutSlots[1].centre, start1 + gap + a, 1e-12);
    // Slot 2 lies beyond x = 0.5: room for three piles with two gaps.
    const double start2 = start1 + gap + 2 * a + gap;
    EXPECT_EQ(layoutSlots[2].capacity, 3);
    const double h2 = 2.0 / 3.1;
    EXPECT_NEAR(layoutSlots[2].pileHeight, h2, 1e-12);
    EXPECT_NEAR(layoutSlots[2].centre, start2 + 0.5 * a * h2 * 0.05 + a * h2 / 2, 1e-12);

    // Capacity grows to 5 and the layoutSlots run out to x = 10 (far beyond the view).
    EXPECT_EQ(layoutSlots.back().capacity, 5);
    EXPECT_GE(layoutSlots.back().centre, 9.0);
    EXPECT_LT(shape.visibleSlotCount(), shape.slotCount());
    for (int k = 0; k < shape.visibleSlotCount(); ++k)
        EXPECT_LT(layoutSlots[k].centre, 1.0);

    // Hit test: slot 1 spans its column between the outlines only.
    EXPECT_EQ(shape.slotAt(layoutSlots[1].centre, 0.0), 1);
    EXPECT_EQ(shape.slotAt(-layoutSlots[1].centre, 0.99), 1);
    EXPECT_EQ(shape.slotAt(layoutSlots[1].centre, 1.01), -1);
    EXPECT_EQ(shape.slotAt(0.0, -1.0), 0);
    EXPECT_EQ(shape.slotAtX(50.0), -1);
}

TEST(ThumbnailFitTest, CropOrResizeOfAWideImageInA4To3Slot)
{
    const float W = 4.0f, H = 3.0f, S = 4.0f / 3.0f, A = 16.0f / 9.0f;
    // r = 1: full width, 0.75 of the height, the whole image.
    Thumbnail::Quad q = Thumbnail::fitImage(W, H, S, A, 1.0f);
    EXPECT_FLOAT_EQ(q.halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(q.halfHeight, 1.5f * 0.75f);
    EXPECT_FLOAT_EQ(q.s, 0.5f);
    EXPECT_FLOAT_EQ(q.t, 0.5f);
    // r = 0: fills the slot and shows the central 75 % of the image width.
    q = Thumbnail::fitImage(W, H, S, A, 0.0f);
    EXPECT_FLOAT_EQ(q.halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(q.halfHeight, 1.5f);
    EXPECT_FLOAT_EQ(2 * q.s, 0.75f);
    EXPECT_FLOAT_EQ(q.t, 0.5f);
    // A portrait image: narrower quad, or the central part of its height.
    q = Thumbnail::fitImage(W, H, S, 0.75f, 1.0f);
    EXPECT_FLOAT_EQ(q.halfWidth, 2.0f * 0.5625f);
    EXPECT_FLOAT_EQ(q.halfHeight, 1.5f);
    q = Thumbnail::fitImage(W, H, S, 0.75f, 0.0f);
    EXPECT_FLOAT_EQ(q.t, 0.5f * 0.5625f);
}

TEST(ThumbnailTest, TextureAspectAndFactorChecks)
{
    Thumbnail::setPlaceholderTexture(7);
    Thumbnail t(3);
    EXPECT_EQ(t.index(), 3);
    EXPECT_EQ(t.texture(), 7u);
    EXPECT_FLOAT_EQ(t.aspect(), 1.0f);
    t.setTex(12);
    EXPECT_EQ(t.texture(), 12u);
    t.setTex(0);
    Thumbnail::setPlaceholderTexture(9); // a placeholder made after the thumbnail
    EXPECT_EQ(t.texture(), 9u);
    t.setAspect(1.5f);
    t.setAspect(0.0f); // a broken image size keeps the last usable aspect
    EXPECT_FLOAT_EQ(t.aspect(), 1.5f);
    Thumbnail::setPlaceholderTexture(0);

    Thumbnail::setCrop_0_Resize_1(1.0f);
    EXPECT_FLOAT_EQ(Thumbnail::crop_0_Resize_1(), 1.0f);
    EXPECT_DEATH(Thumbnail::setCrop_0_Resize_1(1.01f), "Crop_0_Resize_1 <= 1");
    EXPECT_DEATH(Thumbnail::setCrop_0_Resize_1(-0.5f), "Crop_0_Resize_1 >= 0");
    ThumbnailBar bar;
    bar.setCropResize(0.5f);
    EXPECT_FLOAT_EQ(Thumbnail::crop_0_Resize_1(), 0.5f);
}

TEST(PileLayoutTest, FewThumbnailsStandAlone)
{
    ThumbnailBar bar;
    makeFlat(bar);
    bar.fill(3);
    ASSERT_EQ(bar.current(), 1);
    const auto &layoutSlots = bar.shape().slotList();
    const Thumbnail *low = bar.thumbnailAt(0), *mid = bar.thumbnailAt(1), *high = bar.thumbnailAt(2);
    EXPECT_EQ(low->slot(), -1);
    EXPECT_EQ(mid->slot(), 0);
    EXPECT_EQ(high->slot(), 1);
    EXPECT_FLOAT_EQ(mid->target().x, 0.0f);
    EXPECT_FLOAT_EQ(low->target().x, float(-layoutSlots[1].centre));
    EXPECT_FLOAT_EQ(high->target().x, float(layoutSlots[1].centre));
    // Alone in a slot: full pile height, in front (depth |x| - 0.99).
    EXPECT_FLOAT_EQ(mid->target().h, 2.0f);
    EXPECT_FLOAT_EQ(mid->target().y, 0.0f);
    EXPECT_FLOAT_EQ(mid->target().z, -0.99f);
    EXPECT_FLOAT_EQ(high->target().z, float(layoutSlots[1].centre - 0.99));
    // Filling snaps every thumbnail to its place.
    EXPECT_FLOAT_EQ(high->current().x, high->target().x);
    const std::vector<float> expected{1.0f, 1.0f, 1.0f};
    EXPECT_EQ(bar.visibilities(), expected);
}

TEST(PileLayoutTest, EqualKeysFormPilesTopNearestTheCurrent)
{
    ThumbnailBar bar;
    makeFlat(bar);
    bar.fill(7, {}, {5, 5, 5, 9, 7, 7, 7});
    ASSERT_EQ(bar.current(), 3);
    for (int p : {0, 1, 2})
        EXPECT_EQ(bar.thumbnailAt(p)->pileTop(), 2);
    for (int p : {4, 5, 6})
        EXPECT_EQ(bar.thumbnailAt(p)->pileTop(), 4);
    EXPECT_EQ(bar.thumbnailAt(0)->slot(), -1);
    EXPECT_EQ(bar.thumbnailAt(6)->slot(), 1);

    // Shrunk, fanned outwards and stacked behind the top.
    const Thumbnail *top = bar.thumbnailAt(4), *second = bar.thumbnailAt(5), *last = bar.thumbnailAt(6);
    EXPECT_LT(top->target().w, 2.0f * float(bar.shape().heightToWidth()));
    EXPECT_FLOAT_EQ(top->target().w, last->target().w);
    EXPECT_LT(top->target().x, second->target().x);
    EXPECT_LT(second->target().x, last->target().x);
    EXPECT_LT(top->target().z, second->target().z);
    // Mirrored on the lower side: the fan opens towards the bar's start.
    EXPECT_LT(bar.thumbnailAt(0)->target().x, bar.thumbnailAt(1)->target().x);
    EXPECT_LT(bar.thumbnailAt(1)->target().x, bar.thumbnailAt(2)->target().x);

    const std::vector<float> v = bar.visibilities();
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    EXPECT_FLOAT_EQ(v[4], 1.0f);
    EXPECT_GT(v[5], 0.0f);
    EXPECT_LT(v[5], 1.0f);
    EXPECT_GT(v[6], v[5]); // farther from the top, less hidden

    // Fully covered by its top: nothing visible; half shifted: half visible.
    Thumbnail *hidden = bar.thumbnailAt(5);
    hidden->setCurrent(top->current());
    EXPECT_FLOAT_EQ(bar.visibilities()[5], 0.0f);
    Thumbnail::Geometry g = top->current();
    g.x += g.w / 2;
    hidden->setCurrent(g);
    EXPECT_FLOAT_EQ(bar.visibilities()[5], 0.5f);
}

TEST(PileLayoutTest, LargeCollectionFitsInPiles)
{
    ThumbnailBar bar;
    const int n = 2000;
    bar.fill(n);
    const int c = bar.current();
    ASSERT_EQ(c, 1000);
    EXPECT_EQ(bar.thumbnailAt(c)->slot(), 0);
    EXPECT_EQ(bar.thumbnailAt(c)->pileTop(), c);
    EXPECT_NE(bar.thumbnailAt(c - 1)->pileTop(), c);

    std::map<int, std::set<int>> pilesPerSlot;
    int piled = 0;
    for (int p = 0; p < n; ++p) {
        const Thumbnail *t = bar.thumbnailAt(p);
        const int top = t->pileTop();
        // The top is the pile's member nearest the current one, and the
        // members between it and p share its pile.
        ASSERT_EQ(bar.thumbnailAt(top)->pileTop(), top);
        EXPECT_LE(std::abs(top - c), std::abs(p - c));
        EXPECT_EQ(p < c, top < c);
        for (int q = std::min(p, top); q <= std::max(p, top); ++q)
            ASSERT_EQ(bar.thumbnailAt(q)->pileTop(), top) << p;
        EXPECT_EQ(t->slot(), bar.thumbnailAt(top)->slot());
        EXPECT_EQ(t->slot() < 0, p < c);
        pilesPerSlot[t->slot()].insert(top);
        piled += top != p;
    }
    EXPECT_GT(piled, n / 2);
    // No slot holds more piles than its capacity; layoutSlots grow outwards.
    for (const auto &entry : pilesPerSlot)
        EXPECT_LE(int(entry.second.size()), bar.shape().capacityOf(entry.first)) << entry.first;
    for (int p = c + 1; p < n; ++p)
        EXPECT_GE(bar.thumbnailAt(p)->slot(), bar.thumbnailAt(p - 1)->slot());

    // Piles sharing a slot stand in separate rows of its column.
    for (const auto &entry : pilesPerSlot) {
        const std::vector<int> tops(entry.second.begin(), entry.second.end());
        for (size_t i = 0; i < tops.size(); ++i)
            for (size_t j = i + 1; j < tops.size(); ++j) {
                const float dy = std::fabs(bar.thumbnailAt(tops[i])->target().y
                                           - bar.thumbnailAt(tops[j])->target().y);
                EXPECT_GT(dy, bar.thumbnailAt(tops[i])->target().h * 0.99f);
            }
    }
    // Every visibility is a fraction; the pile tops are fully visible.
    const std::vector<float> v = bar.visibilities();
    ASSERT_EQ(int(v.size()), n);
    for (int p = 0; p < n; ++p) {
        EXPECT_GE(v[p], 0.0f);
        EXPECT_LE(v[p], 1.0f);
    }
    EXPECT_FLOAT_EQ(v[c], 1.0f);
}

TEST(PileLayoutTest, OrderKeysAndPileLevelBase)
{
    ThumbnailBar bar;
    bar.fill(4, {3, 2, 1, 0});
    EXPECT_EQ(bar.thumbnailAt(0), bar.thumbnail(3));
    EXPECT_EQ(bar.thumbnail(3)->index(), 0); // keys default to the position
    bar.fill(4, {0, 0, 1, 2}); // not a permutation: identity
    EXPECT_EQ(bar.thumbnailAt(0), bar.thumbnail(0));
    bar.fill(3, {}, {1, 2}); // keys of the wrong length are ignored
    EXPECT_EQ(bar.thumbnail(2)->index(), 2);
    EXPECT_EQ(bar.thumbnail(5), nullptr);

    bar.fill(1);
    EXPECT_EQ(bar.pileLevelBase(), 1);
    EXPECT_EQ(bar.current(), 0);
    EXPECT_EQ(bar.visibilities(), std::vector<float>{1.0f});
    bar.fill(100);
    EXPECT_EQ(bar.pileLevelBase(), 1); // (99 + 50) / 99 -> round(log2 1.5)
    std::vector<int> keys(100);
    for (int i = 0; i < 100; ++i)
        keys[i] = 8 * i;
    bar.fill(100, {}, keys);
    EXPECT_EQ(bar.pileLevelBase(), 3); // (792 + 50) / 99 = 8.5
    for (int i = 0; i < 100; ++i)
        keys[i] = 1000 - 20 * i;
    bar.fill(100, {}, keys); // keys falling: no meaningful step
    EXPECT_EQ(bar.pileLevelBase(), 0);
}
