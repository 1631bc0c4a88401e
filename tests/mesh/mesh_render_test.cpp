// Drawing plain meshes on a real GL context (Mesa under Xvfb), read back
// from a framebuffer object.
#include <GL/glew.h>

#include <QDir>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "tests/mesh/mesh_test_helpers.h"
#include "tests/mesh/offscreen_gl.h"

using meshtest::testModel;
using qvx::Point3f;

namespace {

// Width and height of the offscreen framebuffer in pixels. The projection maps -0.1..1.1 onto it,
// so one unit spans kSize / 1.2, about 53 pixels.
const int kSize = 64;
using Pixel = std::array<uint8_t, 4>;

class MeshRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.start(kSize));
        // This makes GLEW load entry points even when the driver's extension string does not list
        // them.
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
        // glewInit can leave a GL error pending. Reading it once here clears it, so later
        // glGetError checks see only errors raised by render.
        glGetError();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A 0.1 margin surrounds the unit square, so geometry in 0..1 lies fully inside the
        // viewport. The depth range of -10..10 keeps geometry translated to z = -5 visible.
        glOrtho(-0.1, 1.1, -0.1, 1.1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Pixel at (x, y) in framebuffer coordinates, origin bottom left.
    static Pixel pixel(int x, int y)
    {
        Pixel p;
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    static int litPixels()
    {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int lit = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] || rgba[i + 1] || rgba[i + 2];
        return lit;
    }

    static std::set<Pixel> litColours()
    {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::set<Pixel> colours;
        for (size_t i = 0; i < rgba.size(); i += 4)
            if (rgba[i] || rgba[i + 1] || rgba[i + 2])
                colours.insert(Pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
        return colours;
    }

    static void paint(PolyMesh &mesh, uint8_t r, uint8_t g, uint8_t b)
    {
        for (MeshVertex &v : mesh.vertices) {
            v.color[0] = r;
            v.color[1] = g;
            v.color[2] = b;
        }
    }

    meshtest::OffscreenGl m_gl;
};

TEST_F(MeshRenderTest, FacesAreDrawnInVertexColourAndStateIsRestored)
{
    PolyModel3D model;
    meshtest::makeGrid(model.mesh(), 4, 0.0f);
    paint(model.mesh(), 255, 0, 0);
    model.mesh().faces[0].flags = MeshDeleted; // the lower triangle of the corner quad

    GLfloat matrixBefore[16], matrixAfter[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrixBefore);
    model.render();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(pixel(kSize / 2, kSize / 2), (Pixel{255, 0, 0, 255}));
    // Lower-right half of the first grid cell (x in 0..0.25, y below x) is the deleted face.
    const int cell = int(kSize * 0.25 / 1.2);
    const int origin = int(kSize * 0.1 / 1.2) + 1;
    // Pixel (17, 7) lies in the lower-right half of the first cell, covered only by the deleted
    // face, so it keeps the clear colour. Pixel (7, 17) is still red.
    EXPECT_EQ(pixel(origin + cell - 2, origin + 1), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel(origin + 1, origin + cell - 2), (Pixel{255, 0, 0, 255}));
    // A mesh changed after a draw is drawn as it is now.
    paint(model.mesh(), 0, 255, 0);
    model.render();
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), (Pixel{0, 255, 0, 255}));

    // render must leave GL state as it found it: normalize off, the modelview matrix bit-identical
    // and the matrix mode back on modelview.
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
    glGetFloatv(GL_MODELVIEW_MATRIX, matrixAfter);
    EXPECT_EQ(std::memcmp(matrixBefore, matrixAfter, sizeof matrixBefore), 0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(MeshRenderTest, MeshWithoutFacesIsDrawnAsItsColouredPoints)
{
    PolyModel3D model;
    ASSERT_TRUE(model.load(testModel("PLY/points.ply")));
    ASSERT_TRUE(model.mesh().faces.empty());
    // The four points lie in the plane x = 0: turn z onto the screen's x
    // axis and keep them a few diagonals away, where they shrink to one pixel.
    glTranslatef(0, 0, -5);
    glRotatef(90, 0, 1, 0);

    GLfloat sizeBefore = 0;
    // The point size is read before drawing, so the check afterwards shows whether render restores
    // any size it set.
    glGetFloatv(GL_POINT_SIZE, &sizeBefore);
    model.render();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::set<Pixel> colours = litColours();
    EXPECT_EQ(colours, (std::set<Pixel>{{255, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255},
                                        {0, 255, 255, 255}}));
    // Four lit pixels for four distinct colours means each point covers exactly one pixel and no
    // two points overlap.
    EXPECT_EQ(litPixels(), 4);

    GLfloat sizeAfter = 0;
    glGetFloatv(GL_POINT_SIZE, &sizeAfter);
    EXPECT_EQ(sizeAfter, sizeBefore);
    // Client arrays enabled for drawing must be switched off again when render returns.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
}

TEST_F(MeshRenderTest, DeletedPointsAreNotDrawn)
{
    PolyModel3D model;
    PolyMesh &mesh = model.mesh();
    meshtest::makeGrid(mesh, 1, 0.0f);
    mesh.faces.clear();
    paint(mesh, 0, 255, 0);
    // Adding red to the green makes this vertex yellow, so it would show up as a separate colour
    // if it were drawn.
    mesh.vertices[0].color[0] = 255; // yellow, and deleted
    mesh.vertices[0].flags = MeshDeleted;
    mesh.updateBoundingBox();
    glTranslatef(0, 0, -5);

    model.render();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Only the remaining three vertices light a pixel each, all green. The deleted corner adds
    // neither a pixel nor yellow.
    EXPECT_EQ(litPixels(), 3);
    EXPECT_EQ(litColours(), (std::set<Pixel>{{0, 255, 0, 255}}));
}

TEST_F(MeshRenderTest, AllFacesDeletedDrawsNothingRatherThanPoints)
{
    PolyModel3D model;
    meshtest::makeGrid(model.mesh(), 2, 0.0f);
    paint(model.mesh(), 255, 255, 255);
    for (MeshFace &f : model.mesh().faces)
        f.flags = MeshDeleted;
    model.render();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // A mesh whose faces are all deleted still has faces, so render must not fall back to drawing
    // its vertices as points.
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(MeshRenderTest, ModelsFromInvalidFilesDrawWithoutErrors)
{
    // Every file in the invalid folder must still load, accept initGL with a null argument and
    // render without leaving a GL error.
    for (const QFileInfo &file : QDir(testModel("invalid")).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(file.fileName().toStdString());
        PolyModel3D model;
        ASSERT_TRUE(model.load(file.absoluteFilePath()));
        model.initGL(nullptr);
        model.render();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
