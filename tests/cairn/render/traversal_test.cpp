// Order and cut of the view-dependent traversals on hand-made DAGs, the
// frustum metric, the prioritizer's budget and decay, and the error adaptation.
#include "cairn/cairn_controller.h"
#include "cairn/prioritizer.h"
#include "cairn/traversal.h"
#include "tests/cairn/render/dag_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testsupport::Dag;

namespace {

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Records the order in which nodes are offered for expansion.
template <typename Base>
class Recording : public Base
{
public:
    bool expand(uint32_t node, float priority) override
    {
        offered.push_back(node);
        return Base::expand(node, priority);
    }
    std::vector<uint32_t> offered;
};

// A metric traversal whose error is error / distance (one pixel per unit at unit distance).
void unitResolution(cn::MetricTraversal &traversal, bool culling)
{
    const int viewport[4] = {0, 0, 100, 100};
    float projection[16];
    testsupport::perspective90(1.0f, 0.1f, 1000.0f, projection);
    traversal.frustumMetric().updateView(projection, IDENTITY, viewport);
    traversal.frustumMetric().frustum.resolution = 1.0f;
    traversal.frustumMetric().culling = culling;
}

class TraversalTest : public ::testing::Test
{
protected:
    std::unique_ptr<cn::Cairn> open(const Dag &dag, uint32_t patches)
    {
        const QString path = dir.filePath(QString("dag%1.crn").arg(serial++));
        if (!testsupport::writeDag(path, dag, patches))
            return nullptr;
        return testsupport::openModel(path);
    }

    QTemporaryDir dir;
    int serial = 0;
};

} // namespace

TEST_F(TraversalTest, EqualPrioritiesLeaveLowestIndexFirstAndTheSinkIsNeverPushed)
{
    // 0 -> {3, 1, 2} (equal errors), all -> sink 4.
    Dag dag;
    dag.addNode(10);
    dag.addNode(5);
    dag.addNode(5);
    dag.addNode(5);
    dag.addNode(0);
    dag.link(0, 3, 0);
    dag.link(0, 1, 1);
    dag.link(0, 2, 2);
    dag.link(1, 4, 3);
    dag.link(2, 4, 4);
    dag.link(3, 4, 5);
    auto model = open(dag, 6);
    ASSERT_TRUE(model);

    Recording<cn::Traversal> full;
    full.traverse(model.get());
    EXPECT_EQ(full.offered, (std::vector<uint32_t>{0, 1, 2, 3}));
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_TRUE(full.selected().test(n)) << n;
    EXPECT_FALSE(full.selected().test(4));
    EXPECT_EQ(full.visited().size(), 4u) << "the sink is never visited";
}

TEST_F(TraversalTest, RootOnlyModelExpandsTheRootWhenItsErrorReachesTheTarget)
{
    Dag dag;
    dag.addNode(40, 0, 0, -10, 0); // 40 / 10 = 4 pixels
    dag.addNode(0);
    dag.link(0, 1, 0);
    auto model = open(dag, 1);
    ASSERT_TRUE(model);

    Recording<cn::MetricTraversal> traversal;
    unitResolution(traversal, true);
    traversal.target_error = 4.0f;
    traversal.traverse(model.get());
    EXPECT_EQ(traversal.offered, std::vector<uint32_t>{0});
    EXPECT_TRUE(traversal.selected().test(0)) << "equality expands";
    EXPECT_EQ(traversal.visited().size(), 1u);

    traversal.target_error = 4.001f;
    traversal.offered.clear();
    traversal.traverse(model.get());
    EXPECT_EQ(traversal.offered, std::vector<uint32_t>{0});
    EXPECT_FALSE(traversal.selected().test(0));
}

TEST_F(TraversalTest, CutStopsAtTheFirstNodeBelowTheTarget)
{
    // Errors in pixels (distance 10): 0:100, 1:50, 2:30, 3:2, 4:1; target 4.
    Dag dag;
    dag.addNode(1000, 0, 0, -10, 0);
    dag.addNode(500, 0, 0, -10, 0);
    dag.addNode(300, 0, 0, -10, 0);
    dag.addNode(20, 0, 0, -10, 0);
    dag.addNode(10, 0, 0, -10, 0);
    dag.addNode(0);
    dag.link(0, 1, 0);
    dag.link(0, 2, 1);
    dag.link(1, 3, 2);
    dag.link(2, 4, 3);
    dag.link(3, 5, 4);
    dag.link(4, 5, 5);
    auto model = open(dag, 6);
    ASSERT_TRUE(model);

    Recording<cn::MetricTraversal> traversal;
    unitResolution(traversal, true);
    traversal.traverse(model.get());
    EXPECT_EQ(traversal.offered, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(traversal.selected().test(2));
    EXPECT_FALSE(traversal.selected().test(3));
    EXPECT_FALSE(traversal.selected().test(4));
}

TEST_F(TraversalTest, CulledNodeSinksToTheEndUnlessCullingIsOff)
{
    // Node 1 lies far to the side of a 90 degree view down -z, node 2 ahead.
    Dag dag;
    dag.addNode(1000, 0, 0, -10, 0);
    dag.addNode(5000, 100, 0, -10, 1); // 50 pixels unculled, 0.05 culled
    dag.addNode(50, 0, 0, -10, 1);     // 5.5 pixels
    dag.addNode(0);
    dag.link(0, 1, 0);
    dag.link(0, 2, 1);
    dag.link(1, 3, 2);
    dag.link(2, 3, 3);
    auto model = open(dag, 4);
    ASSERT_TRUE(model);

    Recording<cn::MetricTraversal> culled;
    unitResolution(culled, true);
    culled.traverse(model.get());
    EXPECT_EQ(culled.offered, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_FALSE(culled.selected().test(1)) << "its error is divided by 1000";

    Recording<cn::MetricTraversal> unculled;
    unitResolution(unculled, false);
    unculled.traverse(model.get());
    EXPECT_EQ(unculled.offered, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(unculled.selected().test(1));
}

TEST(FrustumMetric, ResolutionViewpointAndProjectedError)
{
    cn::FrustumMetric metric;
    float projection[16];
    testsupport::perspective90(1.0f, 1.0f, 100.0f, projection);
    // Camera moved to z = 5 (the modelview translates the world by -5).
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    const int viewport[4] = {10, 20, 200, 200};
    metric.updateView(projection, modelview, viewport);
    const cn::Frustum &f = metric.frustum;
    EXPECT_NEAR(f.viewpoint[2], 5.0f, 1e-4);
    // A 90 degree view 200 pixels wide: the bottom edge is 2 units wide at
    // unit depth and its centre sqrt(2) from the eye.
    const float k = 2.0f / (std::sqrt(2.0f) * 200);
    EXPECT_NEAR(f.resolution, k, 1e-6);

    cn::Sphere ahead;
    ahead.center[2] = -15; // 20 from the eye
    ahead.radius = 0;
    bool visible = false;
    EXPECT_NEAR(metric.projectedError(ahead, 1.0f, visible), 1.0f / (k * 20), 1e-3);
    EXPECT_TRUE(visible);

    cn::Sphere around;
    around.center[2] = 5;
    around.radius = 3;
    EXPECT_NEAR(metric.projectedError(around, 1.0f, visible), 1.0f / (k * 0.1f), 1e-1);
    EXPECT_TRUE(visible);

    cn::Sphere aside = ahead;
    aside.center[0] = 40; // 20 deep, 40 to the side: outside a 45 degree half-angle
    const float unculled = 1.0f / (k * std::sqrt(20.0f * 20 + 40 * 40));
    EXPECT_NEAR(metric.projectedError(aside, 1.0f, visible), unculled / 1000, 1e-4);
    EXPECT_FALSE(visible);
    EXPECT_GT(f.distanceOutside(aside), 0.0f);
    aside.radius = 40; // reaches into the view
    EXPECT_EQ(f.distanceOutside(aside), 0.0f);

    metric.culling = false;
    aside.radius = 0;
    EXPECT_NEAR(metric.projectedError(aside, 1.0f, visible), unculled, 1e-3);
    EXPECT_TRUE(visible);
}

TEST_F(TraversalTest, PrioritizerStopsAfterItsPrefetchBudgetAndHandsNewTokensOnce)
{
    auto model = open(testsupport::chain(300, 10.0f), 300);
    ASSERT_TRUE(model);
    std::vector<CnToken *> fresh;
    Recording<cn::Prioritizer> prioritizer;
    prioritizer.new_tokens = &fresh;
    unitResolution(prioritizer, false);
    prioritizer.target_error = 100.0f; // everything is only prefetched
    prioritizer.frame = 1;
    prioritizer.visit(model.get());
    // Counts 1..201 expand; the 202nd offer finds the count past 200.
    EXPECT_EQ(prioritizer.offered.size(), 202u);
    EXPECT_EQ(prioritizer.prefetch_count, 201u);
    ASSERT_EQ(fresh.size(), 201u);
    for (uint32_t p = 0; p < 201; ++p) {
        EXPECT_EQ(fresh[p]->patch, p);
        EXPECT_EQ(fresh[p]->count.load(), CnToken::QUEUED);
    }

    prioritizer.frame = 2;
    prioritizer.visit(model.get());
    EXPECT_EQ(fresh.size(), 201u) << "a token already managed is not handed again";
}

TEST_F(TraversalTest, PrioritizerKeepsTheLargestPriorityAndDecaysUnreachedTokens)
{
    // Patch 2 is reached through two links; patch 3 belongs to a node far below the target.
    Dag dag;
    dag.addNode(1000, 0, 0, -10, 0);
    dag.addNode(500, 0, 0, -10, 0);
    dag.addNode(300, 0, 0, -10, 0);
    dag.addNode(0);
    dag.link(0, 1, 0);
    dag.link(0, 2, 1);
    dag.link(1, 3, 2);
    dag.link(2, 3, 2);
    auto model = open(dag, 3);
    ASSERT_TRUE(model);

    cn::Prioritizer prioritizer;
    unitResolution(prioritizer, false);
    prioritizer.frame = 7;
    prioritizer.visit(model.get());
    const std::vector<CnToken *> &tokens = model->tokens();
    EXPECT_FLOAT_EQ(tokens[0]->new_priority, 100.0f);
    EXPECT_FLOAT_EQ(tokens[2]->new_priority, 50.0f) << "the larger of the two links";
    EXPECT_EQ(tokens[2]->frame, 7u);

    // The view moves away from everything but the root; the other tokens decay.
    tokens[2]->priority = 40.0f;
    prioritizer.target_error = 200.0f; // the root is prefetched, then the budget is spent
    prioritizer.prefetch_budget = 0;
    prioritizer.frame = 8;
    prioritizer.visit(model.get());
    EXPECT_EQ(tokens[0]->frame, 8u);
    EXPECT_FLOAT_EQ(tokens[2]->new_priority, 0.95f * 40.0f);
    EXPECT_EQ(tokens[2]->frame, 8u);
}

TEST(ErrorAdaptation, DeadBandFactorsAndFloor)
{
    CairnController controller;
    EXPECT_FLOAT_EQ(controller.renderer.target_error, 4.0f);
    controller.adaptError(0.5); // counted as 1 ms: 0.2 x 1000 fps, above the band
    EXPECT_FLOAT_EQ(controller.fps, 200.0f);
    EXPECT_FLOAT_EQ(controller.current_error, 1.0f) << "never below 1.0";
    EXPECT_FLOAT_EQ(controller.renderer.target_error, 1.0f);
    EXPECT_FLOAT_EQ(controller.prioritizer.target_error, 1.0f);
    EXPECT_EQ(controller.prioritizer.frame, 1u);

    controller.fps = 10.0f;
    controller.adaptError(100.0); // stays at 10 fps
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f);
    controller.adaptError(100.0);
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f * 1.2f);

    controller.fps = 25.0f;
    controller.adaptError(40.0); // exactly 25: inside the band
    EXPECT_FLOAT_EQ(controller.fps, 25.0f);
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f * 1.2f);

    controller.fps = 35.0f;
    controller.adaptError(1000.0 / 35.0);
    ASSERT_FLOAT_EQ(controller.fps, 35.0f);
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f * 1.2f);

    controller.fps = 50.0f;
    controller.adaptError(20.0);
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f * 1.2f * 0.8f);
    EXPECT_EQ(controller.frame, 6u);

    controller.target_fps = 0.0f; // adaptation off
    controller.fps = 1.0f;
    controller.adaptError(1000.0);
    EXPECT_FLOAT_EQ(controller.current_error, 1.2f * 1.2f * 0.8f);
}

TEST(FrustumMetric, FarAwayEyeAndHugeFarToNearRatio)
{
    // Far / near = 10^8: in floats the projection's depth row rounds so that
    // the far plane lies at infinity. Neither the planes nor k may suffer.
    cn::FrustumMetric metric;
    float projection[16];
    testsupport::perspective90(1.0f, 1.0e-5f, 1000.0f, projection);
    const float eye[3] = {1000, 200, 50};
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -eye[0], -eye[1], -eye[2], 1};
    const int viewport[4] = {0, 0, 400, 400};
    metric.updateView(projection, modelview, viewport);
    const float k = 2.0f / (std::sqrt(2.0f) * 400);
    EXPECT_NEAR(metric.frustum.resolution, k, 0.01f * k);

    cn::Sphere inside;
    inside.center[0] = eye[0] + 3;
    inside.center[1] = eye[1] - 2;
    inside.center[2] = eye[2] - 300;
    inside.radius = 1;
    bool visible = false;
    const float expected = 1.0f / (k * (std::sqrt(9.0f + 4 + 300 * 300) - 1));
    EXPECT_NEAR(metric.projectedError(inside, 1.0f, visible), expected, 0.01f * expected);
    EXPECT_TRUE(visible);

    cn::Sphere aside = inside;
    aside.center[0] = eye[0] + 400; // 300 deep, 400 to the side
    metric.projectedError(aside, 1.0f, visible);
    EXPECT_FALSE(visible);
}

TEST_F(TraversalTest, LongRunOfSlowFramesKeepsTheModelRefined)
{
    // Frames far below the rate, whatever the cause: the error stops growing
    // at its ceiling, and a root of 100 pixels is still refined.
    CairnController controller;
    for (int i = 0; i < 1000; ++i)
        controller.adaptError(500.0);
    EXPECT_FLOAT_EQ(controller.current_error, controller.max_error);
    EXPECT_LE(controller.max_error, 4.0f * 4.0f);

    Dag dag;
    dag.addNode(1000, 0, 0, -10, 0);
    dag.addNode(10, 0, 0, -10, 0);
    dag.addNode(0);
    dag.link(0, 1, 0);
    dag.link(1, 2, 1);
    auto model = open(dag, 2);
    ASSERT_TRUE(model);
    Recording<cn::MetricTraversal> traversal;
    unitResolution(traversal, true);
    traversal.target_error = controller.renderer.target_error;
    traversal.traverse(model.get());
    EXPECT_TRUE(traversal.selected().test(0));
}
