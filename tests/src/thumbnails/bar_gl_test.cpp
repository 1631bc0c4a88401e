// The thumbnail bar drawn on a real GL context (Mesa under Xvfb): thumbnails
// land in the bar's own viewport the right way up for both bars, the
// crop-or-resize factor shapes the quad, only the requested positions are
// drawn, and the caller's viewport survives.
#include <GL/glew.h>

#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"

#include <QCoreApplication>
#include <QGLWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/math/fake_clock.h"

namespace {

using Rgba = std::array<GLubyte, 4>;
const Rgba Red{255, 0, 0, 255};
const Rgba Yellow{255, 255, 0, 255};
const Rgba Green{0, 255, 0, 255};
const Rgba Blue{0, 0, 255, 255};
const int Size = 200;

class BarGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget.resize(Size, Size);
        widget.show();
        QCoreApplication::processEvents();
        widget.makeCurrent();
        ASSERT_TRUE(widget.isValid());
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        glViewport(0, 0, Size, Size);
        Thumbnail::setCrop_0_Resize_1(1.0f);
        bar.setSize(Size, 100);
        bar.setViewport(0, 0, Size);
    }

    void TearDown() override
    {
        Thumbnail::setPlaceholderTexture(0);
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        widget.doneCurrent();
    }

    // A texture of one column; rows listed from t = 0 upwards.
    GLuint texture(const std::vector<Rgba> &rows)
    {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, GLsizei(rows.size()), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rows.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(tex);
        return tex;
    }

    void clearToBlue()
    {
        glClearColor(0, 0, 1, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static Rgba pixel(int x, int y)
    {
        glFinish();
        Rgba p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    QGLWidget widget;
    ThumbnailBar bar;
    std::vector<GLuint> textures;
};

} // namespace

TEST_F(BarGlTest, BothBarsShowTheirThumbnailsUprightOverTheScene)
{
    ThumbnailBar top;
    top.setTopOrientation();
    top.setSize(Size, 100);
    top.setViewport(0, 0, Size);
    const GLuint image = texture({Red, Yellow}); // red is the image's top row, uploaded first
    for (ThumbnailBar *b : {&bar, &top}) {
        b->fill(1);
        b->thumbnail(0)->setAspect(4.0f / 3.0f);
        b->thumbnail(0)->setTex(image);
    }
    clearToBlue();
    // A scene drawn before with depths nearer than anything: the bars stay on top.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glViewport(10, 20, 30, 40);
    bar.draw();
    top.draw();

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[3], 40);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Slot 0 is 4:3 and full height: x 33..167 in each bar's 100 rows.
    for (int y0 : {0, 100}) {
        EXPECT_EQ(pixel(100, y0 + 80), Red) << y0;
        EXPECT_EQ(pixel(45, y0 + 20), Yellow) << y0;
        EXPECT_EQ(pixel(20, y0 + 50), Blue) << y0;
    }
}

TEST_F(BarGlTest, PlaceholderCropResizeAndChosenPositions)
{
    Thumbnail::setPlaceholderTexture(texture({Green}));
    bar.fill(3);
    const Thumbnail::Geometry side = bar.thumbnailAt(2)->target();
    const int sideX = int(std::lround((side.x + 1) / 2 * Size));
    const int sideY = int(std::lround((side.y + 1) / 2 * 100));

    // Only the middle one is asked for; it shows the placeholder.
    clearToBlue();
    bar.draw({1, 7, -1});
    EXPECT_EQ(pixel(100, 50), Green);
    EXPECT_EQ(pixel(sideX, sideY), Blue);
    bar.draw();
    EXPECT_EQ(pixel(sideX, sideY), Green);

    // A 16:9 image in the 4:3 slot: resized it leaves the slot's top and
    // bottom eighths empty, cropped it fills them.
    const GLuint picture = texture({Red});
    bar.thumbnail(1)->setTex(picture);
    bar.thumbnail(1)->setAspect(16.0f / 9.0f);
    clearToBlue();
    bar.draw({1});
    EXPECT_EQ(pixel(100, 50), Red);
    EXPECT_EQ(pixel(100, 95), Blue);
    EXPECT_EQ(pixel(100, 5), Blue);
    Thumbnail::setCrop_0_Resize_1(0.0f);
    clearToBlue();
    bar.draw({1});
    EXPECT_EQ(pixel(100, 95), Red);
    EXPECT_EQ(pixel(100, 5), Red);

    // The quad came from a copy in a texture array; new texels under the
    // same name, once announced, must replace the copy.
    EXPECT_GT(bar.lastDrawCounts().arrayLayers, 0);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, Yellow.data());
    bar.thumbnail(1)->setTex(picture);
    clearToBlue();
    bar.draw({1});
    EXPECT_EQ(pixel(100, 50), Yellow);
}

// Crowded piles of textures of several kinds, all opaque, in mid-glide and
// then standing still (drawn from the kept picture, over another scene), then
// with translucent and unavailable ones among them, in both bars: the bar
// leaves out, reorders, cuts down, batches or reuses quads (buried ones,
// ones outside the bar or between pixel centres), and its picture must be
// the one of every quad drawn plainly.
TEST_F(BarGlTest, CrowdedPilesLookAsEveryQuadDrawnInOrder)
{
    const int n = 1500;
    std::int64_t now = 0;
    ThumbnailBar top;
    top.setTopOrientation();
    top.setSize(Size, 100);
    top.setViewport(0, 0, Size);
    for (int i = 0; i < n; ++i) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, i % 5 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        // Noise, so that a texel read off by one shows.
        std::vector<GLubyte> texels(37 * 29 * 3);
        for (size_t k = 0; k < texels.size(); ++k)
            texels[k] = GLubyte((k * 2654435761u + unsigned(i) * 40503u) >> 13);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, i % 7 ? 37 : 29, i % 7 ? 29 : 37, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        textures.push_back(tex);
    }
    Thumbnail::setPlaceholderTexture(textures[0]);
    Thumbnail::setCrop_0_Resize_1(0.5f);
    for (ThumbnailBar *b : {&bar, &top}) {
        b->setClock(std::make_unique<mathtest::fake_clock>(&now));
        b->fill(n);
        for (int i = 0; i < n; ++i) {
            // Every other one still waits for its picture: the placeholder.
            b->thumbnail(i)->setTex(i % 2 ? textures[size_t(i)] : 0);
            b->thumbnail(i)->setAspect(i % 3 ? 1.5f : 0.8f);
        }
        b->setCurrent(n / 3);
    }
    now += 100000;
    bar.updateFrame();
    top.updateFrame();
    auto grab = [](int y0) {
        std::vector<GLubyte> rgba(Size * 100 * 4);
        glFinish();
        glReadPixels(0, y0, Size, 100, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    auto drawPlainly = [&grab](ThumbnailBar &b, int y0) {
        glViewport(0, y0, Size, 100);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glClear(GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(1.0f, float(b.orientation()), 1.0f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        for (bool tops : {false, true})
            for (int p = 0; p < n; ++p)
                if ((b.thumbnailAt(p)->pileTop() == p) == tops)
                    b.thumbnailAt(p)->draw(1.0f, Size / 100.0f, b.orientation());
        glLoadIdentity();
        glPopAttrib();
        glViewport(0, 0, Size, Size);
        return grab(y0);
    };
    for (int still = 0; still < 3; ++still) {
        if (still == 2) {
            Thumbnail::setPlaceholderTexture(0);
            for (ThumbnailBar *b : {&bar, &top})
                for (int p = b->current() - 40; p < b->current() + 40; p += 3) {
                    b->thumbnailAt(p)->setTex(0);
                    b->thumbnailAt(p)->setAvailable(p % 2 != 0);
                }
        }
        if (still == 1) {
            // Two quads at one depth over each other: the later one wins, even where a nearer quad with its
            // texture would draw that texture's quads first.
            const int a = bar.current() + 5, b = a + 2, nearer = a + 4;
            const auto isTop = [this](int p) { return bar.thumbnailAt(p)->pileTop() == p; };
            const int later = isTop(a) != isTop(b) ? (isTop(a) ? a : b) : b;
            bar.thumbnailAt(a)->setCurrent({0.5f, 0.0f, -0.99f, 0.4f, 0.8f});
            bar.thumbnailAt(b)->setCurrent({0.6f, 0.1f, -0.99f, 0.4f, 0.8f});
            bar.thumbnailAt(nearer)->setCurrent({-0.5f, 0.0f, -0.995f, 0.4f, 0.8f});
            bar.thumbnailAt(nearer)->setTex(bar.thumbnailAt(later)->texture());
        }
        glClearColor(0.0f, 0.5f * still, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<GLubyte> plain[2] = {drawPlainly(bar, 0), drawPlainly(top, 100)};
        for (int frame = 0; frame < 3; ++frame) {
            glClear(GL_COLOR_BUFFER_BIT);
            bar.draw();
            top.draw();
            EXPECT_TRUE(grab(0) == plain[0]) << still << " " << frame;
            EXPECT_TRUE(grab(100) == plain[1]) << still << " " << frame;
            // Opaque quads of one texture share draw calls, whatever their depths.
            const ThumbnailBar::DrawCounts counts = bar.lastDrawCounts();
            if (still < 2 && counts.quads > 0) {
                EXPECT_LT(counts.drawCalls * 3, counts.quads * 2) << still << " " << frame;
            }
            // Neighbouring piles bury most of what their own tops leave showing.
            if (still == 0) {
                EXPECT_LT(counts.quads * 5, n) << frame;
            }
        }
        now += 2 * ThumbnailBar::GlideDurationUs;
        while (bar.updateFrame() || top.updateFrame()) {
        }
    }
}
