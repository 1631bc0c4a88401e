// Each photo must be the model's picture from its camera as the viewer reads
// it: the plain-mesh model is drawn through the camera the index reader
// returns (projection from the camera's intrinsics, as the viewer sizes a
// photo's frame) and compared with the written photo.
#include <GL/glew.h>

#include "tests/tools/sample_site/sample_site_fixture.h"

#include "mesh/poly_model3d.h"
#include "tools/sample_site/sample_gl_context.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace sitetest;

namespace {

const int kWidth = sample::kPhotoWidth;
const int kHeight = sample::kPhotoHeight;

class PhotoMatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(smallSite().isEmpty()) << makeError().toStdString();
        ASSERT_TRUE(m_context.start());
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        glGetError();
        glGenFramebuffers(1, &m_fbo);
        glGenRenderbuffers(2, m_targets);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glBindRenderbuffer(GL_RENDERBUFFER, m_targets[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_targets[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, m_targets[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_targets[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kWidth, kHeight);
    }

    void TearDown() override
    {
        if (m_fbo) {
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteRenderbuffers(2, m_targets);
        }
    }

    // The model through `camera`: colours (top row first) and which pixels it covers.
    void render(PolyModel3D &model, const qvx::Shotf &camera, QImage &colour, std::vector<bool> &covered)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        const float nearPlane = 0.05f;
        const qvx::Point2f half = camera.imageHalfExtentAt(nearPlane);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-half.x(), half.x(), -half.y(), half.y(), nearPlane, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera.viewMatrix().transposed().data());
        model.render();

        QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        colour = image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
        std::vector<float> depth(size_t(kWidth * kHeight));
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        covered.assign(depth.size(), false);
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col)
                covered[size_t((kHeight - 1 - row) * kWidth + col)] = depth[size_t(row * kWidth + col)] < 1.0f;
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
        return count ? sum / (3.0 * count) : 255.0;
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
            this->render(model, collection.camera(i), render, covered);
            const long coveredCount = std::count(covered.begin(), covered.end(), true);
            EXPECT_GT(coveredCount, kWidth * kHeight / 4) << "the model fills little of photo " << i;
            const QImage photo(collection.colormapFileName(i));
            ASSERT_EQ(photo.size(), QSize(kWidth, kHeight));
            const double match = difference(render, covered, photo);
            EXPECT_LT(match, 6.0) << "collection " << c << " photo " << i;
            // The measure tells views apart: the next photo differs clearly.
            const int other = (i + 1) % collection.cameraCount();
            if (other != i) {
                const QImage otherPhoto(collection.colormapFileName(other));
                EXPECT_GT(difference(render, covered, otherPhoto), 2.0 * match) << "photo " << i << " vs " << other;
            }
        }
    }
}

} // namespace
