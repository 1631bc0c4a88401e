// The model adapter through the real caches and threads on a GL context:
// header signal timing for local and HTTP models, refinement as patches
// arrive, and a picture compared with the same mesh drawn whole.
#include <GL/glew.h>

#include "cairn/cairn.h"
#include "cairn/cairn_controller.h"
#include "cairn/cairn_model3d.h"
#include "cairn/renderer.h"
#include "mesh/poly_model3d.h"
#include "tests/cairn/model/model_fixtures.h"
#include "tests/support/nginx_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QGLWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Widget side in pixels; the viewport, readback and coverage vectors are all SIZE * SIZE, and the
// first test's pixel thresholds scale with it.
const int SIZE = 128;

class CairnModel3DTest : public ::testing::Test
{
protected:
    // The widget must be shown and events processed before makeCurrent so the GL context exists,
    // and glewInit needs that context current.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        widget.resize(SIZE, SIZE);
        widget.show();
        QCoreApplication::processEvents();
        widget.makeCurrent();
        ASSERT_TRUE(widget.isValid());
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // Patch 0 is the coarse grid and patches 1 and 2 are the fine ones; refine and
        // writeWholeMesh depend on that order.
        patches = {testsupport::gridPatch(3, 3, 0, true, true), testsupport::gridPatch(10, 10, 0, true, true),
                   testsupport::gridPatch(10, 10, 9, true, true)};
        // One file per test in the temporary directory, which the HTTP test also serves.
        path = dir.filePath("site.crn");
        ASSERT_TRUE(testsupport::writeModel(path, patches, cn::CrnWriter::Options()));
    }

    void TearDown() override { widget.doneCurrent(); }

    // Looks at the two fine grids (x 0..18, y 0..9) from 10 units above their middle.
    void setCamera()
    {
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A near plane at 1 with half-width 1 gives a 90 degree view, so from 10 units the view
        // spans 20 units and holds the 18-unit-wide grids.
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(-9, -4.5f, -10);
    }

    // Draws frames until the renderer has drawn the fine grids (full refinement).
    bool refine(CairnModel3D &model)
    {
        // Faces hold three indices per triangle; full refinement is recognized when exactly the
        // fine grids' triangles are drawn, since any coarse patch would change the count.
        const uint32_t fine = uint32_t(patches[1].faces.size() + patches[2].faces.size()) / 3;
        CairnController &controller = CairnController::instance();
        // Up to 20000 frames with a 1 ms sleep each, giving the cache threads time to load patches
        // between frames.
        for (int frame = 0; frame < 20000; ++frame) {
            setCamera();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            model.render();
            // The count comes from the controller's shared renderer, which the model's render
            // draws through.
            if (controller.renderer.faces_drawn == fine)
                return true;
            QThread::msleep(1);
        }
        return false;
    }

    // A pixel counts as covered when any colour channel is nonzero; alpha is ignored, so this
    // relies on a black clear colour.
    std::vector<bool> coverage()
    {
        std::vector<unsigned char> rgba(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<bool> covered(SIZE * SIZE);
        for (int i = 0; i < SIZE * SIZE; ++i)
            covered[size_t(i)] = rgba[size_t(4 * i)] || rgba[size_t(4 * i + 1)] || rgba[size_t(4 * i + 2)];
        return covered;
    }

    // The fine patches as one OFF mesh, for the plain mesh model.
    QString writeWholeMesh()
    {
        const QString off = dir.filePath("site.off");
        QFile file(off);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        // Positions are flat x, y, z triples, so dividing by 3 gives vertex counts.
        const size_t vertices = (patches[1].positions.size() + patches[2].positions.size()) / 3;
        const size_t faces = (patches[1].faces.size() + patches[2].faces.size()) / 3;
        // OFF header: the keyword, then vertex, face and edge counts.
        out << "OFF\n" << vertices << " " << faces << " 0\n";
        for (int p = 1; p <= 2; ++p)
            for (size_t i = 0; i < patches[size_t(p)].positions.size(); i += 3)
                out << patches[size_t(p)].positions[i] << " " << patches[size_t(p)].positions[i + 1] << " "
                    << patches[size_t(p)].positions[i + 2] << "\n";
        // Patch 2's vertices follow patch 1's, so its face indices are shifted by patch 1's vertex
        // count; without the shift its triangles would point into the first grid.
        size_t base = 0;
        for (int p = 1; p <= 2; ++p) {
            const cn::PatchData &patch = patches[size_t(p)];
            for (size_t f = 0; f < patch.faces.size(); f += 3)
                out << "3 " << base + patch.faces[f] << " " << base + patch.faces[f + 1] << " "
                    << base + patch.faces[f + 2] << "\n";
            base += patch.positions.size() / 3;
        }
        return off;
    }

    QTemporaryDir dir;
    QGLWidget widget;
    std::vector<cn::PatchData> patches;
    QString path;
};

} // namespace

TEST_F(CairnModel3DTest, LocalModelSignalsDuringLoadAndRefinesToTheWholeMesh)
{
    CairnModel3D model;
    EXPECT_STREQ(model.metaObject()->className(), "Model3D");
    // The radius is -1 until the header has been read.
    EXPECT_FLOAT_EQ(model.radius(), -1.0f) << "no header yet";
    QSignalSpy header(&model, &Model3D::headerLoaded);
    ASSERT_TRUE(model.load(path));
    // For a local file headerLoaded is emitted inside load, so the spy counts it without running
    // the event loop.
    EXPECT_EQ(header.count(), 1) << "a local file is read inside load";
    EXPECT_GT(model.radius(), 0.0f);
    EXPECT_EQ(model.mode(), 7);

    // initGL starts the shared caches that the next checks observe.
    model.initGL(&widget);
    EXPECT_TRUE(CairnModel3D::cachesStarted());
    EXPECT_FALSE(CairnController::instance().stopped);
    // A target far below any projected error makes the traversal expand down to the sink.
    model.view()->target_error = 0.0001f; // full refinement
    // The first frame finds no patch resident; their arrival asks for the next.
    QSignalSpy arrivals(&model, &Model3D::changed);
    setCamera();
    model.render();
    EXPECT_TRUE(arrivals.wait(10000));
    ASSERT_TRUE(refine(model));
    // Tokens 1 and 2 are the fine patches; full refinement leaves both uploaded to the GPU.
    for (uint32_t p = 1; p <= 2; ++p)
        EXPECT_NE(model.model()->getToken(p)->vbo, 0u);
    const std::vector<bool> refined = coverage();

    // The same fine triangles drawn as one plain mesh with the same camera give the reference
    // picture.
    PolyModel3D whole;
    ASSERT_TRUE(whole.load(writeWholeMesh()));
    whole.initGL(&widget);
    setCamera();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    whole.render();
    const std::vector<bool> reference = coverage();

    // covered counts reference pixels and different counts pixels where the two pictures disagree.
    int covered = 0, different = 0;
    for (size_t i = 0; i < refined.size(); ++i) {
        covered += reference[i];
        different += refined[i] != reference[i];
    }
    // With SIZE 128: more than 4096 covered pixels and at most 256 differing ones.
    EXPECT_GT(covered, SIZE * SIZE / 4);
    EXPECT_LE(different, 2 * SIZE) << "only along the silhouette";
    std::printf("covered %d pixels, %d differ\n", covered, different);
}

TEST_F(CairnModel3DTest, FailedLoadNeverDrawsAndSecondModelReusesTheCaches)
{
    // A missing file fails load, leaves no view, and render then draws nothing.
    CairnModel3D missing;
    EXPECT_FALSE(missing.load(dir.filePath("none.crn")));
    EXPECT_EQ(missing.view(), nullptr);
    missing.render(); // nothing to draw, and no failure

    CairnController &controller = CairnController::instance();
    {
        CairnModel3D first;
        ASSERT_TRUE(first.load(path));
        first.initGL(&widget);
        first.view()->target_error = 0.0001f;
        ASSERT_TRUE(refine(first));
    }
    // The closed model took its patches out of the caches.
    EXPECT_EQ(controller.ram->used, 0u);
    EXPECT_EQ(controller.gpu->used, 0u);
    EXPECT_TRUE(controller.provider.heap.empty());
    CairnModel3D first;
    ASSERT_TRUE(first.load(path));
    first.initGL(&widget);
    // The level count after the first model's initGL; the second model must reuse these levels
    // rather than add more.
    const size_t levels = controller.caches.size();
    CairnModel3D second;
    ASSERT_TRUE(second.load(path));
    second.initGL(&widget);
    EXPECT_EQ(controller.caches.size(), levels);
    EXPECT_FALSE(controller.stopped);
    second.view()->target_error = 0.0001f;
    EXPECT_TRUE(refine(second));
}

TEST_F(CairnModel3DTest, HttpModelSignalsFromTheEventLoop)
{
    testsupport::NginxServer server;
    ASSERT_TRUE(server.start(dir.path())) << server.errorString().toStdString();
    CairnModel3D model;
    QSignalSpy header(&model, &Model3D::headerLoaded);
    // Over HTTP load returns before the header arrives; headerLoaded comes later from the event
    // loop.
    ASSERT_TRUE(model.load(server.url("site.crn")));
    EXPECT_EQ(header.count(), 0) << "the tables arrive later";
    // Blocks in the event loop until the header signal or a failure, so a broken download cannot
    // hang the test.
    while (header.count() == 0 && !model.model()->failed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_EQ(header.count(), 1);
    EXPECT_EQ(model.model()->phase(), 3);
    EXPECT_GT(model.radius(), 0.0f);

    model.initGL(&widget);
    model.view()->target_error = 0.0001f;
    EXPECT_TRUE(refine(model));
}
