// Photo cache priorities: what the bars, the pointer and the active photo
// make of every token's priority, with one or two collections, and the
// budgets the levels get.
#include "memory/image_gpu.h"
#include "memory/image_ram.h"
#include "memory/image_token.h"
#include "memory/pccontroller.h"

#include <QGLWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Photos whose files do not exist: their loads fail, which leaves the
// priorities as the only thing that changes.
class PhotoSet
{
public:
    explicit PhotoSet(int count)
    {
        for (int i = 0; i < count; ++i) {
            lr.emplace_back(new ImageToken(QStringLiteral("/nonexistent/lr%1.jpg").arg(i), 4));
            hr.emplace_back(new ImageToken(QStringLiteral("/nonexistent/hr%1.jpg").arg(i), 0));
        }
    }
    void addTo(PCController &pc)
    {
        for (std::size_t i = 0; i < lr.size(); ++i)
            pc.addImages(lr[i].get(), hr[i].get());
    }
    std::vector<std::unique_ptr<ImageToken>> lr, hr;
};

class PhotoPriorities : public ::testing::Test
{
protected:
    void SetUp() override { pc.init(64, 32, &view); }
    // The cache threads hold the tokens until finish returns.
    void TearDown() override { pc.finish(); }

    PhotoSet &photos(int count)
    {
        sets.emplace_back(new PhotoSet(count));
        return *sets.back();
    }

    std::vector<std::unique_ptr<PhotoSet>> sets;
    QGLWidget view;
    PCController pc;
};

} // namespace

TEST_F(PhotoPriorities, TwoCollectionsShareOneListWithSetBAfterSetA)
{
    PhotoSet &a = photos(10), &b = photos(5);
    a.addTo(pc);
    b.addTo(pc);
    pc.setOffsetB(10);

    std::vector<float> visibleA(10, 0.0f), visibleB(5, 0.0f);
    visibleA[3] = 1.0f;
    visibleA[4] = 0.25f;
    visibleB[1] = 0.75f;
    pc.setImagesPriorities_A(visibleA);
    pc.setImagesPriorities_B(visibleB);
    pc.forceVisibleHiRes_B(2);

    EXPECT_FLOAT_EQ(a.lr[3]->new_priority, 1.0f);
    EXPECT_FLOAT_EQ(a.hr[3]->new_priority, 0.001f);
    EXPECT_FLOAT_EQ(a.lr[4]->new_priority, 0.25f);
    EXPECT_FLOAT_EQ(a.hr[4]->new_priority, 0.00025f);
    EXPECT_FLOAT_EQ(b.lr[1]->new_priority, 0.75f);
    EXPECT_FLOAT_EQ(b.hr[1]->new_priority, 0.00075f);
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 0.0f);
    // forceVisibleHiRes_B(2) is photo 12: set B's third photo.
    EXPECT_FLOAT_EQ(b.hr[2]->new_priority, 0.005f);
    EXPECT_FLOAT_EQ(b.lr[2]->new_priority, 0.0f);
    EXPECT_FLOAT_EQ(a.hr[2]->new_priority, 0.0f);

    // Hovering photo 4 of set B (photo 14) puts its thumbnail before everything,
    // without raising its full-resolution image.
    pc.forceVisibleLoRes_B(4);
    EXPECT_FLOAT_EQ(b.lr[4]->new_priority, 1000.0f);
    EXPECT_FLOAT_EQ(b.hr[4]->new_priority, 0.0f);
    // Forcing another photo releases the first.
    pc.forceVisibleHiRes_A(3);
    EXPECT_FLOAT_EQ(b.hr[2]->new_priority, 0.0f);
    EXPECT_FLOAT_EQ(a.hr[3]->new_priority, 0.005f);
}

TEST_F(PhotoPriorities, UnreportedPhotosKeepTheInitialHalfPriority)
{
    PhotoSet &a = photos(3);
    a.addTo(pc);
    pc.update();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(a.lr[i]->new_priority, 0.5f);
        EXPECT_FLOAT_EQ(a.hr[i]->new_priority, 0.0005f);
    }
    // The forced thumbnail's value (1000) does not leak into its full image.
    pc.forceVisibleLoRes_A(1);
    EXPECT_FLOAT_EQ(a.lr[1]->new_priority, 1000.0f);
    EXPECT_FLOAT_EQ(a.hr[1]->new_priority, 0.0005f);
}

TEST_F(PhotoPriorities, SingleCollectionAcceptsShortVisibilityVectors)
{
    PhotoSet &a = photos(6);
    a.addTo(pc);
    pc.setImagesPriorities_A({0.9f, 0.8f});
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 0.9f);
    EXPECT_FLOAT_EQ(a.lr[1]->new_priority, 0.8f);
    for (int i = 2; i < 6; ++i)
        EXPECT_FLOAT_EQ(a.lr[i]->new_priority, 0.5f);
}

TEST_F(PhotoPriorities, HoverEndAndUnchangedReportsDoNotPushPriorities)
{
    PhotoSet &a = photos(4);
    a.addTo(pc);
    pc.forceVisibleLoRes_A(2);
    a.lr[0]->new_priority = 42.0f; // would be overwritten by any update
    pc.forceVisibleLoRes_A(-1);
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 42.0f);
    pc.update();
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 0.5f);
    EXPECT_FLOAT_EQ(a.lr[2]->new_priority, 1000.0f); // the hovered photo stays forced

    // A report that changes nothing publishes nothing; a change is published.
    a.lr[0]->new_priority = 42.0f;
    pc.setImagesPriorities_A({0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 42.0f);
    pc.setImagesPriorities_A({0.5f, 0.25f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(a.lr[1]->new_priority, 0.25f);
    EXPECT_FLOAT_EQ(a.hr[1]->new_priority, 0.25f * 0.001f);
    EXPECT_FLOAT_EQ(a.lr[0]->new_priority, 42.0f);

    // Held (a frame's two bars), reports wait and are published on release.
    {
        const PCController::PublishingHeld frame(&pc);
        pc.setImagesPriorities_A({0.5f, 0.75f, 0.5f, 0.5f});
        EXPECT_FLOAT_EQ(a.lr[1]->new_priority, 0.25f);
    }
    EXPECT_FLOAT_EQ(a.lr[1]->new_priority, 0.75f);
}

TEST_F(PhotoPriorities, TokensAreRegisteredWithTheControllerOnce)
{
    PhotoSet &a = photos(2);
    pc.addImages(a.lr[0].get(), a.hr[0].get());
    pc.addImages(a.lr[0].get(), a.hr[1].get()); // the same thumbnail token again
    EXPECT_EQ(pc.photoCount(), 2);
    EXPECT_EQ(pc.controller()->tokens.size(), 3u);
    EXPECT_EQ(a.lr[0]->count.load(), -1);
    pc.update();
    EXPECT_TRUE(pc.controller()->tokens.empty());
}

TEST(PhotoBudgets, MegabytesBecomeHalfOfTheBudgetInBytes)
{
    EXPECT_EQ(PCController::capacityForBudget(512), 268435456u);
    EXPECT_EQ(PCController::capacityForBudget(1), 524288u);
    // Budgets from 2 GB on do not fit 32 bits.
    EXPECT_EQ(PCController::capacityForBudget(2048), 1073741824u);
    EXPECT_EQ(PCController::capacityForBudget(4096), 2147483648u);
    EXPECT_EQ(PCController::capacityForBudget(0), 0u);

    QGLWidget view;
    PCController pc;
    pc.setRAMcapacity(100); // no level yet: nothing happens
    pc.init(512, 256, &view);
    EXPECT_EQ(pc.ramLevel()->capacity.load(), 268435456u);
    EXPECT_EQ(pc.gpuLevel()->capacity.load(), 134217728u);
    EXPECT_EQ(pc.ramLevel()->objectName(), QStringLiteral("mem"));
    EXPECT_EQ(pc.gpuLevel()->objectName(), QStringLiteral("gpu"));
    pc.setRAMcapacity(4096);
    pc.setGPUcapacity(3000);
    EXPECT_EQ(pc.ramLevel()->capacity.load(), 2147483648u);
    EXPECT_EQ(pc.gpuLevel()->capacity.load(), 1572864000u);
    pc.finish();
}

TEST(PhotoControllerState, PauseResumeAndFinish)
{
    QGLWidget view;
    PCController pc;
    EXPECT_FALSE(pc.isPaused());
    EXPECT_TRUE(pc.isWaiting()); // nothing to wait for yet
    pc.init(16, 16, &view);
    pc.setPaused(!pc.isPaused());
    EXPECT_TRUE(pc.isPaused());
    pc.setPaused(true);
    EXPECT_TRUE(pc.isPaused());
    pc.setPaused(!pc.isPaused());
    EXPECT_FALSE(pc.isPaused());
    pc.setPaused(true);
    pc.finish(); // resumes first
    EXPECT_FALSE(pc.isPaused());
    EXPECT_TRUE(pc.controller()->stopped);
}

TEST(PhotoPrioritiesDeathTest, MisuseEndsWithTheConditionText)
{
    // Without init: no threads, the assertions alone.
    auto twoCollections = [](PCController &pc, PhotoSet &set) {
        set.addTo(pc);
        pc.setOffsetB(10);
    };
    EXPECT_DEATH(({ PhotoSet s(15); PCController pc; twoCollections(pc, s); pc.setImagesPriorities_A(std::vector<float>(9)); }),
                 "_offset_B == 0 \\|\\| p.size\\(\\) == _offset_B");
    EXPECT_DEATH(({ PhotoSet s(15); PCController pc; twoCollections(pc, s); pc.setImagesPriorities_B(std::vector<float>(6)); }),
                 "p.size\\(\\) == _priority.size\\(\\) - _offset_B");
    EXPECT_DEATH(({ PhotoSet s(15); PCController pc; twoCollections(pc, s); pc.forceVisibleHiRes_B(5); }),
                 "id\\+_offset_B < _hresImages.size\\(\\)");
    EXPECT_DEATH(({ PhotoSet s(3); PCController pc; s.addTo(pc); pc.forceVisibleLoRes_A(-2); }),
                 "-1 <= id\\+_offset_A");
    EXPECT_DEATH(({ PhotoSet s(3); PCController pc; s.addTo(pc); pc.setImagesPriorities_A(std::vector<float>(4)); }),
                 "_priority.size\\(\\) >= _offset_A \\+ p.size\\(\\)");
    QGLWidget view;
    EXPECT_DEATH(({ PCController pc; pc.init(1, 1, &view); pc.init(1, 1, &view); }), "!_controller");
}
