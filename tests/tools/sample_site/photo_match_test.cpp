// Each photo must be the model's picture from its camera as the viewer reads
// it: the plain-mesh model is drawn through the camera the index reader
// returns (projection from the camera's intrinsics, as the viewer sizes a
// photo's frame) and compared with the written photo. From the same cameras
// the multiresolution model, drawn as the viewer draws it, must look like
// the plain mesh.
#include <GL/glew.h>

#include "tests/tools/sample_site/sample_site_fixture.h"

#include "cairn/cairn.h"
#include "cairn/cairn_controller.h"
#include "cairn/cairn_model3d.h"
#include "mesh/poly_model3d.h"
#include "src/view_depth_range.h"
#include "tools/sample_site/sample_gl_context.h"

#include <QCoreApplication>
#include <QThread>

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace sitetest;

namespace {

// The framebuffer is the photo's size, so rendered and photo pixels compare one to one.
const int kWidth = sample::kPhotoWidth;
const int kHeight = sample::kPhotoHeight;

// Renders through an offscreen GL context into a framebuffer with colour and depth renderbuffers,
// reading back colours, coverage and eye distances for comparison with photos.
class PhotoMatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(smallSite().isEmpty()) << makeError().toStdString();
        // A context must be current before glewInit can load entry points.
        ASSERT_TRUE(m_context.start());
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // glewInit can leave an error flag set; reading it here keeps later error checks from
        // seeing it.
        glGetError();
        glGenFramebuffers(1, &m_fbo);
        // m_targets[0] becomes the RGBA8 colour target and m_targets[1] the 24-bit depth target.
        glGenRenderbuffers(2, m_targets);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glBindRenderbuffer(GL_RENDERBUFFER, m_targets[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_targets[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, m_targets[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_targets[1]);
        // The framebuffer stays bound, so every later draw and glReadPixels uses it.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kWidth, kHeight);
    }

    void TearDown() override
    {
        // m_fbo is nonzero only when SetUp got as far as generating the objects.
        if (m_fbo) {
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteRenderbuffers(2, m_targets);
        }
    }

    static void project(const qvx::Shotf &camera, ViewDepthRange range)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        // The frustum spans the image's half extent at the near plane, so the view covers the same
        // field as the photo.
        const qvx::Point2f half = camera.imageHalfExtentAt(range.nearPlane);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-half.x(), half.x(), -half.y(), half.y(), range.nearPlane, range.farPlane);
        glMatrixMode(GL_MODELVIEW);
        // Transposed into the column-major order glLoadMatrixf expects.
        glLoadMatrixf(camera.viewMatrix().transposed().data());
    }

    // The model through `camera`: colours (top row first) and which pixels it covers.
    void render(Model3D &model, const qvx::Shotf &camera, QImage &colour, std::vector<bool> &covered,
                std::vector<float> *distances = nullptr, ViewDepthRange range = {0.05f, 1000.0f})
    {
        project(camera, range);
        model.render();
        read(colour, covered, distances, range);
    }

    // Colours (top row first), which pixels the model covers and, with a
    // depth range, how far from the eye the surface seen there lies.
    static void read(QImage &colour, std::vector<bool> &covered, std::vector<float> *distance = nullptr,
                     ViewDepthRange range = {})
    {
        // glReadPixels returns the bottom row first; the image is mirrored vertically so row 0 is
        // the top.
        QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        colour = image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
        std::vector<float> depth(size_t(kWidth * kHeight));
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        covered.assign(depth.size(), false);
        if (distance)
            distance->assign(depth.size(), 0.0f);
        const double n = range.nearPlane, f = range.farPlane;
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col) {
                // The depth buffer is bottom row first too, so row indices are flipped to store
                // top row first like the colours.
                const size_t at = size_t((kHeight - 1 - row) * kWidth + col);
                const float d = depth[size_t(row * kWidth + col)];
                // Cleared depth is 1, so any smaller value means the model was drawn at that
                // pixel.
                covered[at] = d < 1.0f;
                if (distance)
                    (*distance)[at] = float(2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n)));
            }
    }

    // Mean absolute channel difference over the covered pixels.
    static double difference(const QImage &render, const std::vector<bool> &covered, const QImage &photo)
    {
        double sum = 0;
        long count = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col) {
                if (!covered[size_t(row * kWidth + col)])
                    continue;
                const QRgb p = render.pixel(col, row);
                const QRgb q = photo.pixel(col, row);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                ++count;
            }
        // Returns 255, the largest possible mean, when nothing is covered, so an empty render
        // fails every threshold.
        return count ? sum / (3.0 * count) : 255.0;
    }

    // Frames as the viewer draws them until no patch the view needs is missing.
    static bool refine(CairnModel3D &model, const qvx::Shotf &camera, ViewDepthRange range)
    {
        // While the renderer is blocked the frame still lacks patches it needs.
        const cn::Renderer &renderer = CairnController::instance().renderer;
        int settled = 0;
        // Stops after three consecutive complete frames, or gives up after 5000 frames; any
        // incomplete frame resets the count to 0.
        for (int frame = 0; frame < 5000 && settled < 3; ++frame) {
            project(camera, range);
            model.render();
            // Queued events are handled between frames, and the 1 ms sleep gives background work
            // time between them.
            QCoreApplication::processEvents();
            const bool complete = model.model()->phase() == 3 && !renderer.blocked;
            settled = complete ? settled + 1 : 0;
            QThread::msleep(1);
        }
        return settled >= 3;
    }

    // The viewer's scene extent: its collection's camera bound, or the model's reach from the eye.
    static float sceneExtent(const PhotoCollection &collection, const qvx::Shotf &eye, Model3D &model)
    {
        qvx::Point3f low = collection.camera(0).translation, high = low;
        for (int j = 1; j < collection.cameraCount(); ++j)
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], collection.camera(j).translation[a]);
                high[a] = std::max(high[a], collection.camera(j).translation[a]);
            }
        // The largest side of the box around all camera positions.
        const float bound = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
        // Example: cameras spanning 20, an eye 100 from the model centre and a radius of 40 give
        // max(20, 140 / 4) = 35.
        return std::max(bound, (qvx::distance(eye.translation, model.center()) + model.radius()) / 4.0f);
    }

    sample::SampleGlContext m_context;
    GLuint m_fbo = 0;
    GLuint m_targets[2] = {0, 0};
};

TEST_F(PhotoMatchTest, EveryPhotoIsTheModelSeenThroughItsCameraAsTheReaderReturnsIt)
{
    const ReadIndex index = readIndex("site-mesh.sli");
    ASSERT_TRUE(index.ok);
    PolyModel3D model;
    ASSERT_TRUE(model.load(index.reader->modelFileName()));
    for (int c = 0; c < index.reader->collectionCount(); ++c) {
        const PhotoCollection &collection = index.reader->collection(c);
        for (int i = 0; i < collection.cameraCount(); ++i) {
            QImage render;
            std::vector<bool> covered;
            // this-> is needed because the local QImage named render hides the member function.
            this->render(model, collection.camera(i), render, covered);
            const long coveredCount = std::count(covered.begin(), covered.end(), true);
            // More than a quarter of the view must be model, or the colour match would rest on few
            // pixels.
            EXPECT_GT(coveredCount, kWidth * kHeight / 4) << "the model fills little of photo " << i;
            const QImage photo(collection.colormapFileName(i));
            ASSERT_EQ(photo.size(), QSize(kWidth, kHeight));
            const double match = difference(render, covered, photo);
            EXPECT_LT(match, 6.0) << "collection " << c << " photo " << i;
            // The measure tells views apart: the next photo differs clearly.
            const int other = (i + 1) % collection.cameraCount();
            if (other != i) {
                const QImage otherPhoto(collection.colormapFileName(other));
                // The same covered pixels must differ from the other photo by more than twice the
                // matching difference.
                EXPECT_GT(difference(render, covered, otherPhoto), 2.0 * match) << "photo " << i << " vs " << other;
            }
        }
    }
}

TEST_F(PhotoMatchTest, MultiresolutionModelLooksLikeThePlainMeshFromEveryPhotoOnASlowMachine)
{
    const ReadIndex mesh = readIndex("site-mesh.sli");
    const ReadIndex multi = readIndex("site.sli");
    ASSERT_TRUE(mesh.ok && multi.ok);
    PolyModel3D reference;
    ASSERT_TRUE(reference.load(mesh.reader->modelFileName()));
    CairnModel3D model;
    ASSERT_TRUE(model.load(multi.reader->modelFileName()));
    model.initGL(nullptr);
    // Every frame too slow, as on a loaded machine with a software renderer.
    CairnController &controller = CairnController::instance();
    // Saved so the frame-rate target can be restored at the end of the test.
    const float targetFps = controller.target_fps;
    controller.target_fps = 1.0e6f;
    for (int frame = 0; frame < 300; ++frame)
        controller.adaptError(1000.0);

    QDir shots(QStringLiteral(VEDUTA_BINARY_DIR "/screenshots/model-views"));
    shots.mkpath(".");
    for (int c = 0; c < multi.reader->collectionCount(); ++c) {
        const PhotoCollection &collection = multi.reader->collection(c);
        for (int i = 0; i < collection.cameraCount(); ++i) {
            const qvx::Shotf &camera = collection.camera(i);
            QImage expected, drawn;
            std::vector<bool> expectedCover, drawnCover;
            std::vector<float> expectedDistance, drawnDistance;
            // The reference uses render's default depth range.
            render(reference, camera, expected, expectedCover, &expectedDistance); // a tight depth range
            // The multiresolution model uses the depth range the viewer derives from the scene
            // extent.
            const ViewDepthRange range = viewDepthRange(sceneExtent(collection, camera, model));
            ASSERT_TRUE(refine(model, camera, range));
            // Reads the last frame refine drew, without drawing again.
            read(drawn, drawnCover, &drawnDistance, range);

            long coverMismatch = 0, both = 0;
            double colour = 0, distance = 0;
            for (int p = 0; p < kWidth * kHeight; ++p) {
                coverMismatch += expectedCover[size_t(p)] != drawnCover[size_t(p)];
                if (!expectedCover[size_t(p)] || !drawnCover[size_t(p)])
                    continue;
                const QRgb a = expected.pixel(p % kWidth, p / kWidth), b = drawn.pixel(p % kWidth, p / kWidth);
                colour += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                // Relative distance error, drawn over expected minus 1, so near and far surfaces
                // weigh alike.
                distance += std::abs(drawnDistance[size_t(p)] / expectedDistance[size_t(p)] - 1.0f);
                ++both;
            }
            // Coverage mismatch is a fraction of all pixels, not just of covered ones.
            const double mismatch = double(coverMismatch) / (kWidth * kHeight);
            const double meanColour = both ? colour / (3.0 * both) : 255.0;
            const double meanDistance = both ? distance / both : 1.0; // relative, as the depth buffer resolves it
            EXPECT_LT(mismatch, 0.01) << "collection " << c << " photo " << i;
            EXPECT_LT(meanColour, 3.0) << "collection " << c << " photo " << i;
            EXPECT_LT(meanDistance, 0.01) << "collection " << c << " photo " << i;
            std::printf("collection %d photo %d: coverage differs on %.3f %% of the view, mean colour difference %.2f, "
                        "surface distance %.3f %%\n",
                        c, i, 100.0 * mismatch, meanColour, 100.0 * meanDistance);

            // Reference on the left, multiresolution model on the right, saved under the build
            // directory for inspection.
            QImage pair(2 * kWidth, kHeight, QImage::Format_RGB32);
            for (int row = 0; row < kHeight; ++row)
                for (int col = 0; col < kWidth; ++col) {
                    pair.setPixel(col, row, expected.pixel(col, row));
                    pair.setPixel(kWidth + col, row, drawn.pixel(col, row));
                }
            pair.save(shots.filePath(QString("collection%1-photo%2-mesh-vs-multires.png").arg(c).arg(i)));
        }
    }
    // Confirms the error did reach its maximum, so the views were compared at the coarsest level
    // the controller allows.
    EXPECT_FLOAT_EQ(controller.current_error, controller.max_error) << "the frames were not slow";
    controller.target_fps = targetFps;
}

} // namespace
