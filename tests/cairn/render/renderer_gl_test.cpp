// The renderer on a real GL context (Mesa under Xvfb): locking during
// expansion, the boundary patches drawn, uploads at first draw, deletions at
// the next frame start, and patches that can never load.
#include <GL/glew.h>

#include "cairn/cairn.h"
#include "cairn/gpu_cache.h"
#include "cairn/ram_cache.h"
#include "cairn/renderer.h"
#include "tests/cairn/render/dag_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QGLWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::Dag;

namespace {

// A 3 x 3 vertex grid has 2 x 2 cells of two triangles each, so 8 faces.
const int GRID_FACES = 8; // the 3 x 3 grid patch of the fixture

class RendererGlTest : public ::testing::Test
{
protected:
    // The viewport and projection are set once here; every test draws with this camera.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        widget.resize(64, 64);
        widget.show();
        QCoreApplication::processEvents();
        widget.makeCurrent();
        ASSERT_TRUE(widget.isValid());
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        glViewport(0, 0, 64, 64);
        float projection[16];
        testsupport::perspective90(1.0f, 0.5f, 100.0f, projection);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The default patch spheres are centred at (1, 1, 0), which this puts 10 units straight
        // ahead, so the middle pixel (32, 32) sees them.
        glTranslatef(-1, -1, -10); // the grid's middle lies 10 units ahead
    }

    // GPU buffers are dropped while the context is still current, before doneCurrent; then each
    // token's memory goes back to its model and mem is cleared.
    void TearDown() override
    {
        for (CnToken *token : resident) {
            if (token->vbo)
                token->owner->dropPatch(token);
            token->owner->releasePatch(token->patch, token->mem);
            token->mem = nullptr;
        }
        widget.doneCurrent();
    }

    static cn::Sphere sphereAt(float x, float y, float z, float radius)
    {
        cn::Sphere s;
        s.center[0] = x, s.center[1] = y, s.center[2] = z, s.radius = radius;
        return s;
    }

    // The fixture owns the model, so TearDown can still release its patches.
    cn::Cairn *open(const Dag &dag, uint32_t patches, const std::vector<cn::Sphere> *spheres = nullptr)
    {
        const QString path = dir.filePath(QString("dag%1.crn").arg(serial++));
        lastPath = path;
        // Unless the test gives spheres, every patch sits in view at (1, 1, 0) with radius 2.
        std::vector<cn::Sphere> ahead(patches, sphereAt(1, 1, 0, 2));
        if (!testsupport::writeDag(path, dag, patches, spheres ? spheres : &ahead))
            return nullptr;
        // A failed open still appends a null model, and the test's ASSERT_TRUE on the result
        // catches it.
        models.push_back(testsupport::openModel(path));
        return models.back().get();
    }

    // Loads the patch and marks it ready in the final level, as the caches would.
    CnToken *makeResident(cn::Cairn *model, uint32_t patch)
    {
        // Bypasses the caches: the patch is read directly and the token set READY with its memory
        // and size, without any GPU upload.
        CnToken *token = model->getToken(patch);
        const cn::PatchView view = model->loadPatch(patch);
        EXPECT_TRUE(view.valid());
        token->mem = view.mem;
        token->size = view.size;
        token->count = CnToken::READY;
        resident.push_back(token);
        return token;
    }

    // Root 0 with error 1000, nodes 1 and 2 with the given error, sink 3 with error 0, all spheres
    // alike; the tests add their own links.
    Dag twoChildren(float childError)
    {
        Dag dag;
        dag.addNode(1000, 1, 1, 0, 2);
        dag.addNode(childError, 1, 1, 0, 2);
        dag.addNode(childError, 1, 1, 0, 2);
        dag.addNode(0, 1, 1, 0, 2);
        return dag;
    }

    QTemporaryDir dir;
    QString lastPath;
    int serial = 0;
    QGLWidget widget;
    std::vector<std::unique_ptr<cn::Cairn>> models;
    std::vector<CnToken *> resident;
};

} // namespace

TEST_F(RendererGlTest, NonResidentRootDrawsNothing)
{
    Dag dag;
    dag.addNode(1000, 1, 1, 0, 2);
    dag.addNode(0, 1, 1, 0, 2);
    dag.link(0, 1, 0);
    auto model = open(dag, 1);
    ASSERT_TRUE(model);
    cn::Renderer renderer;
    cn::View view;
    view.model = model;
    // Nothing is resident, so locking patch 0 fails and the root stays unexpanded.
    renderer.draw(view, true, false, 7);
    EXPECT_EQ(renderer.faces_drawn, 0u);
    EXPECT_EQ(renderer.frontier_links, 0u);
    EXPECT_EQ(model->getToken(0)->count.load(), CnToken::OUTSIDE) << "the failed lock is undone";
    EXPECT_GT(renderer.reached_error, renderer.target_error);
}

TEST_F(RendererGlTest, PatchSharedByTwoLinksIsLockedOnce)
{
    // Patch 0 is carried by both of the root's links, so traversal reaches it twice but must lock
    // it only once.
    Dag dag = twoChildren(500);
    dag.link(0, 1, 0);
    dag.link(0, 2, 0);
    dag.link(1, 3, 1);
    dag.link(2, 3, 2);
    auto model = open(dag, 3);
    ASSERT_TRUE(model);
    CnToken *shared = makeResident(model, 0);

    cn::Renderer renderer;
    renderer.frustumMetric().updateView(nullptr, nullptr, nullptr);
    // traverse alone leaves the lock held, which is why the test unlocks it by hand before
    // drawing.
    renderer.traverse(model);
    EXPECT_EQ(shared->count.load(), CnToken::LOCKED);
    EXPECT_EQ(renderer.locked, std::vector<CnToken *>{shared});
    EXPECT_TRUE(renderer.selected().test(0));
    EXPECT_FALSE(renderer.selected().test(1)) << "patch 1 is not resident";
    shared->unlock();

    // The whole frame unlocks what it locked and draws the root's patch once
    // per boundary link, flushing between the two draws.
    cn::View view;
    view.model = model;
    // A flush threshold of one patch's faces forces a flush between the two draws of the shared
    // patch.
    renderer.flush_faces = GRID_FACES;
    renderer.draw(view, true, false, 7);
    EXPECT_EQ(shared->count.load(), CnToken::READY);
    EXPECT_TRUE(renderer.locked.empty());
    EXPECT_EQ(renderer.faces_drawn, 2u * GRID_FACES) << "two boundary links carry the shared patch";
    EXPECT_EQ(renderer.patches_drawn, 2u);
}

TEST_F(RendererGlTest, UploadAtFirstDrawAndDeletionAtNextFrameStart)
{
    Dag dag;
    dag.addNode(1000, 1, 1, 0, 2);
    dag.addNode(0, 1, 1, 0, 2);
    dag.link(0, 1, 0);
    auto model = open(dag, 1);
    ASSERT_TRUE(model);
    // Residency alone gives no buffer; the upload happens at the first draw.
    CnToken *token = makeResident(model, 0);
    EXPECT_EQ(token->vbo, 0u) << "admission does not upload";

    cn::Renderer renderer;
    cn::View view;
    view.model = model;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.draw(view, true, false, 7);
    EXPECT_NE(token->vbo, 0u);
    EXPECT_EQ(renderer.uploads, 1u);
    EXPECT_EQ(renderer.faces_drawn, uint32_t(GRID_FACES));
    std::vector<unsigned char> pixel(4);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_GT(int(pixel[0]) + pixel[1] + pixel[2], 0) << "the grid covers the middle of the view";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const GLuint buffer = token->vbo;
    // The second frame reuses the buffer from the first upload.
    renderer.draw(view, true, false, 7);
    EXPECT_EQ(token->vbo, buffer);
    EXPECT_EQ(renderer.uploads, 1u) << "uploaded once per residency";

    // Evicted from the GPU level: the buffers live until the next frame start.
    cn::GpuCache gpu(1000);
    // Set by hand to the state the caches would leave the token in before a GPU drop.
    token->count = CnToken::QUEUED;
    // drop returns the freed size but only queues the buffer; deleteQueued, run at frame start,
    // deletes it and zeroes vbo.
    EXPECT_EQ(gpu.drop(token), int(token->size));
    EXPECT_EQ(token->vbo, buffer);
    EXPECT_EQ(gpu.queued(), 1u);
    gpu.deleteQueued();
    EXPECT_EQ(token->vbo, 0u);
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_EQ(gpu.queued(), 0u);
}

TEST_F(RendererGlTest, BoundaryPatchOutsideTheViewIsSkippedEvenWithoutCulledExpansion)
{
    Dag dag;
    dag.addNode(1000, 1, 1, 0, 2);
    dag.addNode(0, 1, 1, 0, 2);
    dag.link(0, 1, 0);
    dag.link(0, 1, 1);
    // Patch 0's sphere lies 200 units to the side, far outside the 90 degree view; patch 1 is
    // ahead.
    const std::vector<cn::Sphere> spheres = {sphereAt(200, 1, 0, 2), sphereAt(1, 1, 0, 2)};
    auto model = open(dag, 2, &spheres);
    ASSERT_TRUE(model);
    CnToken *aside = makeResident(model, 0);
    makeResident(model, 1);

    cn::Renderer renderer;
    // With culled expansion off both links reach the frontier, yet the renderer still skips the
    // patch outside the view.
    renderer.cull_expansion = false;
    cn::View view;
    view.model = model;
    renderer.draw(view, true, false, 7);
    EXPECT_EQ(renderer.frontier_links, 2u);
    EXPECT_EQ(renderer.faces_drawn, uint32_t(GRID_FACES));
    EXPECT_EQ(aside->vbo, 0u) << "never drawn, never uploaded";
}

TEST_F(RendererGlTest, PatchThatCannotLoadIsRefinedAround)
{
    Dag dag = twoChildren(500);
    dag.link(0, 1, 0);
    dag.link(0, 2, 1);
    dag.link(1, 3, 2);
    dag.link(2, 3, 3);
    auto model = open(dag, 4);
    ASSERT_TRUE(model);
    makeResident(model, 0);
    makeResident(model, 1);
    makeResident(model, 3);

    // Patch 2's bytes are overwritten with counts far beyond its stored size.
    QFile file(lastPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(qint64(model->patches()[2].byteOffset())));
    ASSERT_EQ(file.write(QByteArray(8, char(0xff))), 8);
    file.close();
    cn::RamCache ram(1000000);
    CnToken *broken = model->getToken(2);
    // The failure is permanent: the token is marked unloadable and gets no memory.
    EXPECT_EQ(ram.get(broken), cn::RamCache::LOAD_FAILED_FOR_GOOD);
    EXPECT_EQ(broken->mem, nullptr);
    EXPECT_TRUE(broken->unloadable.load());
    EXPECT_EQ(ram.get(broken), cn::RamCache::LOAD_FAILED_FOR_GOOD) << "and again, without another read";

    cn::Renderer renderer;
    cn::View view;
    view.model = model;
    // A low target asks for expansion everywhere; node 1's only child link carries patch 2, so
    // node 1 stays coarse while node 2 refines.
    renderer.target_error = 0.001f;
    renderer.draw(view, true, false, 7);
    EXPECT_FALSE(renderer.selected().test(1)) << "kept coarse";
    EXPECT_TRUE(renderer.selected().test(2)) << "refined past the broken patch";
    // Drawn: the root's patch 0 toward node 1 and node 2's patch 3.
    EXPECT_EQ(renderer.faces_drawn, 2u * GRID_FACES);
}

TEST_F(RendererGlTest, PointModeAndMissingMemory)
{
    Dag dag;
    dag.addNode(1000, 1, 1, 0, 2);
    dag.addNode(0, 1, 1, 0, 2);
    dag.link(0, 1, 0);
    auto model = open(dag, 1);
    ASSERT_TRUE(model);
    cn::Renderer renderer;
    // Before the patch is resident there is no memory, so renderPatch draws nothing and returns 0.
    EXPECT_EQ(renderer.renderPatch(model, 0, 7), 0u) << "no memory: logged and skipped";

    CnToken *token = makeResident(model, 0);
    cn::View view;
    view.model = model;
    renderer.draw(view, true, false, 0); // points
    EXPECT_EQ(renderer.faces_drawn, uint32_t(GRID_FACES)) << "the face count is returned in either mode";
    EXPECT_NE(token->vbo, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
