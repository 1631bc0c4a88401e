// Drawing both overlays on a real GL context (Mesa under Xvfb) and reading
// the pixels back: the map picture, the photo dots, the filtered dots, the
// marker, the pad's knob, and the textures' life.
#include <GL/glew.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "src/minimap.h"
#include "src/slider.h"
#include "src/viewer_resources.h"
#include "tests/mesh/offscreen_gl.h"
#include "tests/src/overlays/overlay_index.h"

using namespace overlaytest;

namespace {

const int kSize = 256;
using Pixel = std::array<int, 3>;

class OverlaysGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_.start(kSize));
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        glGetError();
        initViewerResources();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The 3D scene leaves depth testing on; the overlays must not care.
        glEnable(GL_DEPTH_TEST);

        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 0));
        ASSERT_TRUE(picture.save(dir_.filePath(QStringLiteral("map.png"))));
    }

    // Photos at the corners of the square (0, 0)..(10, 10); a red map used
    // whole (the top corner is the origin). The map covers (0, 0, 128, 128).
    void setUpMap(minimap &map)
    {
        QVector<ShotSpec> shots(4);
        shots[1].x = shots[2].x = 10.0;
        shots[2].y = shots[3].y = 10.0;
        FrameSpec frame;
        frame.bottomCorner = QStringLiteral("0.001 0.001 0");
        outcome_ = readScene(shots, frame, dir_.filePath(QStringLiteral("index.sli")));
        ASSERT_TRUE(outcome_.ok);
        map.resize(512, 512);
        map.setup(*outcome_.index, outcome_.index->collection(0));
        map.setVisible(true);
    }

    static Pixel pixel(int x, int y)
    {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Pixel{p[0], p[1], p[2]};
    }

    // Framebuffer pixel under a map point.
    static Pixel mapPixel(const minimap &map, const MapPoint &p)
    {
        const MapExtents &e = map.extents();
        const QRect r = map.rectangle();
        return pixel(int(r.x() + (p.x - e.left) / e.width() * r.width()),
                     int(r.y() + (p.y - e.bottom) / e.height() * r.height()));
    }

    meshtest::OffscreenGl gl_;
    QTemporaryDir dir_;
    indextest::ReadOutcome outcome_;
};

} // namespace

TEST_F(OverlaysGlTest, MinimapDrawsTheMapAndBluePhotoDots)
{
    minimap map(false);
    setUpMap(map);
    // A context is current at the set-up: the texture exists at once.
    ASSERT_NE(map.mapTexture(), 0u);
    EXPECT_TRUE(glIsTexture(map.mapTexture()));

    map.draw(0, 1.0f, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The map between the dots.
    EXPECT_EQ(pixel(64, 64), (Pixel{255, 0, 0}));
    // Every photo dot: 70 % blue over the red map.
    for (const MapPoint &p : map.photoPositions()) {
        const Pixel dot = mapPixel(map, p);
        EXPECT_GT(dot[2], 150) << p.x << "," << p.y;
        EXPECT_LT(dot[0], 110) << p.x << "," << p.y;
    }
    // Outside its rectangle nothing was drawn, and the caller's viewport is back.
    EXPECT_EQ(pixel(200, 200), (Pixel{0, 0, 0}));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kSize);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // Drawn again over another background: the same pixels in the rectangle.
    const QRect r = map.rectangle();
    std::vector<unsigned char> first(size_t(r.width() * r.height() * 4)), again(first.size());
    glReadPixels(r.x(), r.y(), r.width(), r.height(), GL_RGBA, GL_UNSIGNED_BYTE, first.data());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    map.draw(0, 1.0f, false);
    glReadPixels(r.x(), r.y(), r.width(), r.height(), GL_RGBA, GL_UNSIGNED_BYTE, again.data());
    EXPECT_TRUE(first == again);
    EXPECT_EQ(pixel(200, 200), (Pixel{0, 255, 0}));
}

TEST_F(OverlaysGlTest, FilteredDotsAndTheDistanceMarker)
{
    minimap map(false);
    map.toggleMarkerStyle();
    setUpMap(map);
    // Only the listed photos, opaque; positions beyond the list are ignored.
    map.drawFiltered(1, 1.0f, true, {1, 2, 7});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(mapPixel(map, map.photoPositions()[2]), (Pixel{0, 0, 255}));
    EXPECT_EQ(mapPixel(map, map.photoPositions()[0]), (Pixel{255, 0, 0}));
    // The current photo: a green dot inside a yellow halo whose size is
    // 10 x the viewing distance (5) x the rectangle's diagonal over the
    // corners' distance, about 57 pixels. (Mesa's smoothed wide points do not
    // keep the exact alpha, so only hues are checked.)
    const Pixel current = mapPixel(map, map.photoPositions()[1]);
    EXPECT_GT(current[1], 200);
    EXPECT_LT(current[2], 60);
    const MapExtents &e = map.extents();
    const int x = int((map.photoPositions()[1].x - e.left) / e.width() * 128);
    const int y = int((map.photoPositions()[1].y - e.bottom) / e.height() * 128);
    const Pixel halo = pixel(x - 15, y);
    EXPECT_EQ(halo[0], 255);
    EXPECT_GT(halo[1], 90);
    EXPECT_EQ(pixel(x - 40, y), (Pixel{255, 0, 0}));
}

TEST_F(OverlaysGlTest, PadDrawsItsKnobAndClearDeletesTheTexture)
{
    slider pad(false);
    pad.resize(256, 512); // a square (192, 0, 64, 64)
    pad.draw(0.7f);       // not shown yet: nothing
    EXPECT_EQ(pixel(224, 32), (Pixel{0, 0, 0}));

    pad.reset();
    const unsigned int texture = pad.texture();
    ASSERT_NE(texture, 0u);
    EXPECT_TRUE(glIsTexture(texture));
    pad.draw(0.7f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(224, 32), (Pixel{255, 255, 0}));
    // Part of the pad picture is drawn around the knob.
    bool drawn = false;
    for (int y = 0; y < 64 && !drawn; y += 4)
        for (int x = 192; x < 256 && !drawn; x += 4)
            drawn = (x < 212 || x > 236 || y < 20 || y > 44) && pixel(x, y) != Pixel{0, 0, 0};
    EXPECT_TRUE(drawn);

    pad.clear();
    EXPECT_EQ(pad.texture(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
}
