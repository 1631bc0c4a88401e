// GPU upload and release of a patch on a real GL context (Mesa under Xvfb).
#include <GL/glew.h>

#include "cairn/cairn.h"
#include "tests/cairn/model/model_fixtures.h"

#include <QCoreApplication>
#include <QGLWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each test gets a 64x64 widget whose GL context is current, so the GL calls in the test body and
// in the model have a context to act on.
class CairnGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        view.resize(64, 64);
        // The widget is shown and pending events are processed before makeCurrent and the validity
        // check, and glewInit runs last because GLEW can only load its entry points once a context
        // is current.
        view.show();
        QCoreApplication::processEvents();
        view.makeCurrent();
        ASSERT_TRUE(view.isValid());
        ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
    }

    void TearDown() override { view.doneCurrent(); }

    // Binds the buffer to the target and copies its first size bytes back to client memory; the
    // buffer stays bound to that target afterwards.
    static std::vector<char> bufferBytes(GLenum target, GLuint buffer, size_t size)
    {
        std::vector<char> bytes(size);
        glBindBuffer(target, buffer);
        glGetBufferSubData(target, 0, GLsizeiptr(size), bytes.data());
        return bytes;
    }

    QTemporaryDir dir;
    QGLWidget view;
};

} // namespace

TEST_F(CairnGlTest, UploadFillsBothBuffersAndDropDeletesThem)
{
    // A 7x6 grid gives 42 vertices and 2*6*5 = 60 triangles; the patch is written twice so that
    // patch 1 exists.
    const cn::PatchData patch = testsupport::gridPatch(7, 6, 0, true, true, true);
    const QString path = dir.filePath("gl.crn");
    ASSERT_TRUE(testsupport::writeModel(path, {patch, patch}, cn::CrnWriter::Options()));
    cn::Cairn model;
    ASSERT_TRUE(model.open(path, true));

    CnToken *token = model.getToken(1);
    const cn::PatchView view = model.loadPatch(1);
    ASSERT_TRUE(view.valid());
    // uploadPatch works from the token, so the loaded memory and its size are handed to it here.
    token->mem = view.mem;
    token->size = view.size;

    // On success uploadPatch returns the byte size of the data it uploaded, here the whole patch
    // view.
    EXPECT_EQ(model.uploadPatch(token), view.size);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(token->nvert, 42);
    EXPECT_EQ(token->nface, 60);
    ASSERT_NE(token->vbo, 0u);
    ASSERT_NE(token->fbo, 0u);
    EXPECT_TRUE(glIsBuffer(token->vbo));
    // Each vertex takes 22 bytes (12 of position, 6 of normal, 4 of colour), so 22 * 42 = 924
    // bytes follow the 4 bytes of counts at the start of the patch memory.
    const size_t vertexBytes = 22 * 42;
    const std::vector<char> vertices = bufferBytes(GL_ARRAY_BUFFER, token->vbo, vertexBytes);
    EXPECT_EQ(std::memcmp(vertices.data(), view.mem + 4, vertexBytes), 0);
    // Each triangle is three 16-bit indices, 6 bytes, so 6 * 60 = 360 bytes; they are compared
    // with view.faces, the order loadPatch produced, not with the order in which the patch was
    // written.
    const std::vector<char> faces = bufferBytes(GL_ELEMENT_ARRAY_BUFFER, token->fbo, 6 * 60);
    EXPECT_EQ(std::memcmp(faces.data(), view.faces, 6 * 60), 0) << "the reordered faces";

    // The buffer names are kept because dropPatch resets both fields to zero.
    const GLuint vbo = token->vbo, fbo = token->fbo;
    EXPECT_EQ(model.dropPatch(token), view.size);
    EXPECT_EQ(token->vbo, 0u);
    EXPECT_EQ(token->fbo, 0u);
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_FALSE(glIsBuffer(fbo));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The memory goes back to the model, and the token no longer points at memory that has been
    // released.
    model.releasePatch(1, view.mem);
    token->mem = nullptr;
}

// Needs no GL context: the assertions fire on the token's vbo field, and the death regex matches
// the text of the failed condition, zero before an upload and nonzero before a drop.
TEST(CairnGl, UploadTwiceAndDropWithoutBuffersAreInternalErrors)
{
    cn::Cairn model;
    CnToken token;
    token.vbo = 5;
    EXPECT_DEATH(model.uploadPatch(&token), "token->vbo == 0");
    token.vbo = 0;
    EXPECT_DEATH(model.dropPatch(&token), "token->vbo != 0");
}
