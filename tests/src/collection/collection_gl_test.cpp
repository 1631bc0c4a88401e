// The collection renderer's drawing on a real GL context, read back from the
// framebuffer: picking colours, outline grey levels and widths, culling by
// depth, the time filter's pale photos, and the textures of photos and of
// the full view.
#include <GL/glew.h>

#include "memory/base_token.h"
#include "memory/texture_limits.h"
#include "tests/src/collection/collection_test_helpers.h"
#include "tests/mesh/offscreen_gl.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using collectiontest::addPhotos;
using meshtest::OffscreenGl;
using collectiontest::shotAt;
using qvx::Point3f;

namespace {

using Rgba = std::array<int, 4>;

constexpr int viewSize = 64;

// The pixel at normalized device coordinates (x, y).
Rgba pixelAt(float x, float y)
{
    // Columns and rows count from the framebuffer's lower left corner, as glReadPixels does; for
    // example x = -0.5 gives (0.5)(0.5)(64) = column 16, and y = 0.9 gives row int(60.8) = 60.
    const int column = int((x + 1.0f) * 0.5f * viewSize);
    const int row = int((y + 1.0f) * 0.5f * viewSize);
    GLubyte p[4] = {0, 0, 0, 0};
    glReadPixels(column, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::vector<GLubyte> wholeFramebuffer()
{
    // Rows come bottom row first with four bytes (RGBA) per pixel, so pixel (column, row) starts
    // at byte (row · 64 + column) · 4.
    std::vector<GLubyte> pixels(size_t(viewSize * viewSize * 4));
    glReadPixels(0, 0, viewSize, viewSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A colour of float components as the framebuffer stores it.
Rgba bytes(float r, float g, float b, float a)
{
    // Each component is rounded to the nearest byte, so 0.5 becomes 128 and 0.55² = 0.3025 becomes
    // 77.
    return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255)),
            int(std::lround(a * 255))};
}

::testing::AssertionResult near(const Rgba &actual, const Rgba &expected, int tolerance)
{
    // Each channel is checked on its own; the tolerance absorbs blending round-off and the colour
    // drift of the JPEG textures.
    for (int c = 0; c < 4; ++c) {
        if (std::abs(actual[size_t(c)] - expected[size_t(c)]) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

bool isIdentity(GLenum matrix)
{
    GLfloat m[16];
    glGetFloatv(matrix, m);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4×4 matrix, so this is an exact identity
        // test with no tolerance.
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            return false;
    }
    return true;
}

// Fills the collection up to `count` photos with ones outside the view.
void addPhotosOutOfView(ImageCollectionRenderer &collection, int count)
{
    // Each added photo sits at x = 10, far outside the [-1, 1] clip box of the identity matrices
    // SetUp loads; nothing is added once the count is reached.
    while (collection.photoCount() < count)
        addPhotos(collection, {Point3f(10, 0, 0)});
}

class CollectionDrawing : public ::testing::Test
{
protected:
    // One offscreen context serves every test of the suite; it must be current before glewInit,
    // the texture size query and the shared lists.
    static void SetUpTestSuite()
    {
        context = new OffscreenGl;
        ready = context->start(viewSize);
        // On failure the setup stops here and every test then fails in SetUp with "no GL context"
        // rather than calling GL without a context.
        if (!ready)
            return;
        glewInit();
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // The renderer's texture limits take the real maximum of this context before any texture
        // is loaded.
        TextureLimits::setMaxTextureSize(maxSize);
        // The outlines draw through these shared lists; the death test at the end shows drawing
        // outlines without them aborts.
        ImageCollectionRenderer::createSharedLists();
    }
    static void TearDownTestSuite()
    {
        delete context;
        context = nullptr;
    }

    // Every test starts from the same state: the 64-pixel viewport, identity projection and
    // modelview, no blending or depth test, and a black, fully cleared buffer; tests that load a
    // frustum or enable blending therefore do not leak into the next one.
    void SetUp() override
    {
        ASSERT_TRUE(ready) << "no GL context";
        glViewport(0, 0, viewSize, viewSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // glClear only clears depth while the depth mask is on.
        glDepthMask(GL_TRUE);
        clear(0.0f);
    }

    static void clear(float grey)
    {
        // The grey goes into alpha too, so clear(0.3f) leaves alpha 77 as well as the colour.
        glClearColor(grey, grey, grey, grey);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static OffscreenGl *context;
    static bool ready;
};

OffscreenGl *CollectionDrawing::context = nullptr;
bool CollectionDrawing::ready = false;

} // namespace

TEST_F(CollectionDrawing, PickingEncodesIndexPlusOneInLittleEndianBytes)
{
    ImageCollectionRenderer collection;
    // Photo 0 is left of centre, photos 1 to 255 are out of view, and photo 256 is right of
    // centre.
    addPhotos(collection, {Point3f(-0.5f, 0, 0)});
    addPhotosOutOfView(collection, 256);
    addPhotos(collection, {Point3f(0.5f, 0, 0)});
    ASSERT_EQ(collection.photoCount(), 257);

    // Whatever the caller left (a grey buffer, blending), picking colours are exact.
    clear(0.5f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Only photos 0 and 256 are listed; the third argument selects picking colours here, as the
    // expectations below show.
    collection.drawCameraOutlines({0, 256}, false, true, false);

    // Index 0 plus one is 1, so red 1; index 256 plus one is 257 = 0x0101, so red 1 and green 1.
    EXPECT_EQ(pixelAt(-0.5f, 0.0f), Rgba({1, 0, 0, 0}));
    EXPECT_EQ(pixelAt(0.5f, 0.0f), Rgba({1, 1, 0, 0}));
    // This pixel was grey 128 before the call and reads zero after, so the picking pass clears the
    // buffer to zero itself, while the clear colour read below is still 0.5.
    EXPECT_EQ(pixelAt(0.0f, 0.9f), Rgba({0, 0, 0, 0}));

    // The caller's state comes back.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLfloat clearColor[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    EXPECT_FLOAT_EQ(clearColor[0], 0.5f);
    EXPECT_TRUE(isIdentity(GL_MODELVIEW_MATRIX));
}

TEST_F(CollectionDrawing, OutlineGreyFallsWithListPosition)
{
    ImageCollectionRenderer collection;
    addPhotos(collection, {Point3f(0, 0, 0), Point3f(10, 0, 0)});
    // Twenty entries all name photo 1, which lies out of view, so only the position chosen for
    // photo 0 shows.
    std::vector<int> list(20, 1);

    list[9] = 0;
    collection.drawCameraOutlines(list, false, false, false);
    // Grey t with alpha t blended over a clear black buffer gives t·t.
    const float t = 1.0f - 9.0f / 20.0f;
    EXPECT_TRUE(near(pixelAt(0, 0), bytes(t * t, t * t, t * t, t * t), 2));

    clear(0.0f);
    list[9] = 1;
    // At position 0, t = 1, so the outline is opaque white.
    list[0] = 0;
    collection.drawCameraOutlines(list, false, false, false);
    EXPECT_TRUE(near(pixelAt(0, 0), bytes(1, 1, 1, 1), 1));

    // Entries that are not photos of the collection draw nothing.
    clear(0.0f);
    // With two photos, -1, 2 and 1000 are all out of range.
    collection.drawCameraOutlines({-1, 2, 1000}, false, false, false);
    EXPECT_EQ(pixelAt(0, 0), Rgba({0, 0, 0, 0}));
}

TEST_F(CollectionDrawing, HighlightedOutlineIsDrawnWider)
{
    ImageCollectionRenderer collection;
    // Depth 0.5 and half extent 1 per unit depth: the left edge lies at x = -0.5.
    collection.addPhoto(QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), shotAt(Point3f(0, 0, 0), 1.0f, 1.0f),
                        0.5f, 0);
    // Counts the columns of the left half (0 to 31) on row 32 whose red byte is non-zero; in
    // picking colours photo 0 has red 1, so any drawn pixel counts, and the left edge crosses this
    // row near column 16.
    const auto litColumnsOnMiddleRow = [] {
        const std::vector<GLubyte> pixels = wholeFramebuffer();
        int lit = 0;
        for (int column = 0; column < viewSize / 2; ++column)
            lit += pixels[size_t(((viewSize / 2) * viewSize + column) * 4)] != 0 ? 1 : 0;
        return lit;
    };

    collection.drawCameraOutlines({0}, true, true, false);
    const int normal = litColumnsOnMiddleRow();
    EXPECT_EQ(pixelAt(0, 0), Rgba({0, 0, 0, 0})) << "a wireframe outline leaves the inside empty";

    collection.setHighlighted(0);
    // This draw goes over the first without a clear.
    collection.drawCameraOutlines({0}, true, true, false);
    const int highlighted = litColumnsOnMiddleRow();
    EXPECT_GE(normal, 1);
    EXPECT_LE(normal, 3);
    EXPECT_GE(highlighted, 5);
    EXPECT_LE(highlighted, 7);
}

TEST_F(CollectionDrawing, CullByDepthKeepsPhotosStrictlyCloserThanTheCurrentDepth)
{
    ImageCollectionRenderer collection;
    // Photo 0 has depth 0.75 and becomes current; the listed photos 1 to 3 have depth 0.25.
    collection.addPhoto(QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), shotAt(Point3f(0, 0, 0)), 0.75f, 0);
    // At distances 0.5, exactly 0.75 and 0.5 from the current photo's centre.
    addPhotos(collection, {Point3f(-0.5f, 0, 0), Point3f(0.75f, 0, 0), Point3f(0, 0.5f, 0)}, 0.25f);
    const std::vector<int> list = {1, 2, 3};

    collection.setCurrent(0);
    // With depth culling, photos 1 and 3 at distance 0.5 < 0.75 draw in picking colours 2 and 4,
    // while photo 2 at exactly 0.75 is dropped because the test is strict.
    collection.drawCameraOutlines(list, false, true, true);
    EXPECT_EQ(pixelAt(-0.5f, 0), Rgba({2, 0, 0, 0}));
    EXPECT_EQ(pixelAt(0.75f, 0), Rgba({0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(0, 0.5f), Rgba({4, 0, 0, 0}));

    // Without culling photo 2 appears with colour 3; the picking pass's own clear wipes the
    // previous result first.
    collection.drawCameraOutlines(list, false, true, false);
    EXPECT_EQ(pixelAt(0.75f, 0), Rgba({3, 0, 0, 0}));

    // Without a current photo there is nothing to measure from: nothing is culled.
    collection.setCurrent(-1);
    collection.drawCameraOutlines(list, false, true, true);
    EXPECT_EQ(pixelAt(0.75f, 0), Rgba({3, 0, 0, 0}));
}

TEST_F(CollectionDrawing, PickingOnlyTheFramesThatMayReachThePixelReadsTheSame)
{
    // Frames scattered around a perspective eye, some tilted across its plane
    // or behind it; the current photo covers others.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> across(-3.0f, 3.0f), along(-6.0f, 1.0f), angle(-1.5f, 1.5f);
    ImageCollectionRenderer collection;
    std::vector<int> list;
    for (int i = 0; i < 300; ++i) {
        qvx::Shotf shot = shotAt(Point3f(across(random), across(random), along(random)));
        const float a = angle(random);
        // Rows and columns 1 and 2 of the rotation form a turn about the x axis by a, within ±1.5
        // radians, so some frames lie nearly edge-on.
        shot.rotation(1, 1) = shot.rotation(2, 2) = std::cos(a);
        shot.rotation(1, 2) = -std::sin(a);
        shot.rotation(2, 1) = std::sin(a);
        // Depths run from 0.5 to 2.49 and repeat after 200 photos; the sem is the photo's index.
        collection.addPhoto(QStringLiteral("p.jpg"), QStringLiteral("t.jpg"), shot, 0.5f + 0.01f * float(i % 200), i);
        list.push_back(i);
    }
    collection.setCurrent(150);
    glMatrixMode(GL_PROJECTION);
    // A perspective projection with near plane 0.1 and far plane 20, so frames behind the eye or
    // crossing its plane must be handled by both draws.
    glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 20.0);
    glMatrixMode(GL_MODELVIEW);
    std::uniform_int_distribution<int> pixel(0, viewSize - 1);
    int covered = 0;
    for (int k = 0; k < 60; ++k) {
        const int x = pixel(random), y = pixel(random);
        GLubyte whole[4], culled[4];
        collection.drawCameraOutlines(list, false, true, false);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, whole);
        // A region of a single pixel, with both corners at (x, y).
        const WindowRegion region{float(x), float(y), float(x), float(y)};
        // The same list is drawn again, limited to the region; the picking colours of the two
        // draws must match byte for byte.
        collection.drawCameraOutlines(list, false, true, false, &region, 1.0f);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, culled);
        EXPECT_EQ(Rgba({whole[0], whole[1], whole[2], whole[3]}), Rgba({culled[0], culled[1], culled[2], culled[3]}))
            << "pixel " << x << ", " << y;
        // Indices up to 299 plus one need the red and green bytes; a pixel counts as covered when
        // either is set.
        covered += whole[0] || whole[1] ? 1 : 0;
    }
    // More than 20 of the 60 samples must hit a frame, so the equality is not just two empty
    // pixels compared.
    EXPECT_GT(covered, 20);
}

TEST_F(CollectionDrawing, FilteredOutPhotosArePaleRedWhateverTheAlpha)
{
    ImageCollectionRenderer collection;
    QTemporaryDir dir;
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString thumbnail = dir.filePath(QStringLiteral("white.jpg"));
    ASSERT_TRUE(white.save(thumbnail, "JPG", 100));
    for (float x : {-0.5f, 0.5f})
        collection.addPhoto(dir.filePath(QStringLiteral("missing.jpg")), thumbnail, shotAt(Point3f(x, 0, 0)), 0.4f,
                            collection.photoCount());
    // The white thumbnail takes the shot colour, so passing photos draw blue.
    collection.setShotColor({{0.0f, 0.0f, 1.0f, 1.0f}});
    // Without any picture yet a photo draws nothing: an empty quad would hide the model.
    collection.drawPhoto(0, 1.0f);
    EXPECT_EQ(pixelAt(-0.5f, 0), Rgba({0, 0, 0, 0}));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(collection.loResToken(i)->loadRAM() && collection.loResToken(i)->loadGPU());
    // Photo 0, with sem 0, is left out by the filter; photo 1 is kept.
    collection.setFilter(true, {1});

    collection.drawPhoto(0, 0.9f);
    collection.drawPhoto(1, 0.5f);
    // The expected bytes equal (1, 0.2, 0.2) at alpha 0.2 blended over black, so the 0.9 passed in
    // does not change the filtered photo.
    EXPECT_TRUE(near(pixelAt(-0.5f, 0), bytes(0.2f, 0.04f, 0.04f, 0.04f), 2));
    // Blue at alpha 0.5 over black gives blue 0.5 and alpha 0.25.
    EXPECT_TRUE(near(pixelAt(0.5f, 0), bytes(0.0f, 0.0f, 0.5f, 0.25f), 2));
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "drawing restores the caller's state";

    clear(0.0f);
    collection.setFilter(false, {});
    collection.drawPhoto(0, 0.9f);
    collection.drawPhoto(-1, 1.0f);
    collection.drawPhoto(2, 1.0f);
    // Blue at alpha 0.9 gives 0.9 and alpha 0.81; the draws for -1 and for 2 (past the last of two
    // photos) leave the right photo's area black.
    EXPECT_TRUE(near(pixelAt(-0.5f, 0), bytes(0.0f, 0.0f, 0.9f, 0.81f), 2));
    EXPECT_EQ(pixelAt(0.5f, 0), Rgba({0, 0, 0, 0}));

    // The framelets scale multiplies every depth: the rectangle grows.
    EXPECT_EQ(pixelAt(-0.25f, 0), Rgba({0, 0, 0, 0}));
    // The scale doubles each depth, from 0.4 to 0.8, so photo 0's rectangle grows to reach x =
    // -0.25.
    collection.setFrameletsScale(2.0f);
    collection.drawPhoto(0, 0.9f);
    EXPECT_NE(pixelAt(-0.25f, 0), Rgba({0, 0, 0, 0}));
    // The GPU textures are released while this suite's context is still current.
    for (int i = 0; i < 2; ++i)
        collection.loResToken(i)->dropGPU();
}

// Each test gets its own temporary directory and a single photo: full image full.jpg, thumbnail
// thumb.jpg, rectangle [-0.5, 0.5] on both axes; the thumbnail is on the GPU from the start and
// the full image only after loadFullImage.
class CollectionTextures : public CollectionDrawing
{
protected:
    void SetUp() override
    {
        CollectionDrawing::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The full image: red upper half, blue lower half; the thumbnail: green.
        QImage full(64, 64, QImage::Format_RGB32);
        full.fill(Qt::blue);
        // QImage row 0 is the top row, so rows 0 to 31 are red.
        QPainter(&full).fillRect(0, 0, 64, 32, Qt::red);
        QImage thumbnail(16, 16, QImage::Format_RGB32);
        thumbnail.fill(Qt::green);
        // JPEG at quality 100 still shifts colours slightly, hence the tolerance of 12 in the
        // checks.
        ASSERT_TRUE(full.save(dir.filePath(QStringLiteral("full.jpg")), "JPG", 100));
        ASSERT_TRUE(thumbnail.save(dir.filePath(QStringLiteral("thumb.jpg")), "JPG", 100));
        collection.addPhoto(dir.filePath(QStringLiteral("full.jpg")), dir.filePath(QStringLiteral("thumb.jpg")),
                            shotAt(Point3f(0, 0, 0), 1.0f, 1.0f), 0.5f, 0);
        ASSERT_TRUE(collection.loResToken(0)->loadRAM());
        ASSERT_TRUE(collection.loResToken(0)->loadGPU());
    }
    void TearDown() override
    {
        // Runs before the suite deletes the context, so the textures can still be freed; tokens
        // that never reached the GPU are skipped.
        for (BaseToken *token : {collection.hiResToken(0), collection.loResToken(0)}) {
            if (token->onGPU())
                token->dropGPU();
        }
    }
    void loadFullImage()
    {
        ASSERT_TRUE(collection.hiResToken(0)->loadRAM());
        ASSERT_TRUE(collection.hiResToken(0)->loadGPU());
    }
    // Alpha of every pixel: 255 where the photo was drawn, 0 on the cleared background.
    static bool everyPixelDrawn()
    {
        const std::vector<GLubyte> pixels = wholeFramebuffer();
        for (size_t i = 3; i < pixels.size(); i += 4) {
            if (pixels[i] != 255)
                return false;
        }
        return true;
    }

    QTemporaryDir dir;
    ImageCollectionRenderer collection;
    // Fully opaque reference colours for comparison with a tolerance.
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
};

TEST_F(CollectionTextures, FullViewCoversTheViewWithTheBestTextureAtItsOffsetAndZoom)
{
    // Only the thumbnail is loaded, so the green thumbnail fills the whole view.
    collection.drawFullView(0, 0, 0, 1);
    EXPECT_TRUE(everyPixelDrawn());
    EXPECT_TRUE(near(pixelAt(0, 0), green, 12));

    loadFullImage();
    clear(0.0f);
    collection.drawFullView(0, 0, 0, 1);
    EXPECT_TRUE(everyPixelDrawn());
    // The image's top row is at the top of the view.
    EXPECT_TRUE(near(pixelAt(-0.9f, 0.9f), red, 12));
    // Row 0.5 is in the upper half of the view and so in the red half of the image.
    EXPECT_TRUE(near(pixelAt(0.9f, 0.5f), red, 12));
    EXPECT_TRUE(near(pixelAt(-0.9f, -0.9f), blue, 12));
    // Drawing the full view leaves the projection and modelview matrices as identity and the
    // matrix mode as modelview.
    EXPECT_TRUE(isIdentity(GL_PROJECTION_MATRIX));
    EXPECT_TRUE(isIdentity(GL_MODELVIEW_MATRIX));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    clear(0.0f);
    // Shifted right by a quarter of the view: the left quarter stays empty.
    collection.drawFullView(0, 0.5f, 0, 1);
    EXPECT_EQ(pixelAt(-0.75f, 0.5f)[3], 0);
    EXPECT_TRUE(near(pixelAt(-0.25f, 0.5f), red, 12));

    // Zoom 2 shows the middle half of the image over the whole view.
    clear(0.0f);
    // Zoom 2 shows image rows 16 to 47; the upper half of them is red and the lower half blue.
    collection.drawFullView(0, 0, 0, 2);
    EXPECT_TRUE(everyPixelDrawn());
    EXPECT_TRUE(near(pixelAt(0, 0.9f), red, 12));
    EXPECT_TRUE(near(pixelAt(0, -0.9f), blue, 12));

    clear(0.0f);
    // The collection has only photo 0, so both indices draw nothing.
    collection.drawFullView(-1, 0, 0, 1);
    collection.drawFullView(1, 0, 0, 1);
    EXPECT_EQ(pixelAt(0, 0), Rgba({0, 0, 0, 0}));
}

TEST_F(CollectionTextures, PhotoUsesTheThumbnailUntilTheFullImageArrivesOrWhenForced)
{
    // The rectangle spans [-0.5, 0.5] in both directions.
    collection.drawPhoto(0, 1.0f);
    EXPECT_TRUE(near(pixelAt(0, 0.3f), green, 12));
    EXPECT_EQ(pixelAt(0.75f, 0)[3], 0);

    loadFullImage();
    clear(0.0f);
    // Once the full image is on the GPU it replaces the thumbnail.
    collection.drawPhoto(0, 1.0f);
    EXPECT_TRUE(near(pixelAt(0, 0.3f), red, 12));
    EXPECT_TRUE(near(pixelAt(0, -0.3f), blue, 12));

    clear(0.0f);
    // The third argument forces the thumbnail even though the full image is loaded.
    collection.drawPhoto(0, 1.0f, true);
    EXPECT_TRUE(near(pixelAt(0, -0.3f), green, 12));
}

// The plain way: the texture's own (mipmapped) sampling, always blended.
void drawPhotoPlainly(const ImageCollectionRenderer &collection, BaseToken *token, float alpha)
{
    // Everything this function changes is undone by the pop, so the following draw starts from the
    // same state.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, token->GPUtexture());
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glPushMatrix();
    // The frame matrix is transposed for GL's column-major layout before multiplying the
    // modelview.
    glMultMatrixf(collection.photoFrame(0).transposed().data());
    glBegin(GL_QUADS);
    // Bit 0 of corner is s and bit 1 is t; the order 0, 2, 3, 1 visits (-1, 1), (-1, -1), (1, -1),
    // (1, 1), going around the quad, with t = 0 on the top edge, at z = -1 in the frame.
    for (const int corner : {0, 2, 3, 1}) { // s, t bits; (s, t) = (0, 0) at (-1, 1)
        glTexCoord2f(float(corner & 1), float(corner >> 1));
        glVertex3f(corner & 1 ? 1.0f : -1.0f, corner & 2 ? -1.0f : 1.0f, -1.0f);
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

TEST_F(CollectionTextures, PhotoLooksAsPlainlySampledAndBlendedWhetherMagnifiedOrNot)
{
    // Noise shows any change of filtering: the full image is minified, the thumbnail magnified.
    std::mt19937 random(7);
    // Random pixels show any change of filtering: the 256-texel image is minified onto the
    // 32-pixel rectangle, and the 8-texel thumbnail is magnified.
    for (const int side : {256, 8}) {
        QImage noise(side, side, QImage::Format_RGB32);
        for (int i = 0; i < side * side; ++i)
            noise.setPixel(i % side, i / side, QRgb(random()) | 0xff000000u);
        ASSERT_TRUE(noise.save(dir.filePath(QStringLiteral("noise%1.jpg").arg(side)), "JPG", 100));
    }
    ImageCollectionRenderer photos;
    photos.addPhoto(dir.filePath(QStringLiteral("noise256.jpg")), dir.filePath(QStringLiteral("noise8.jpg")),
                    collectiontest::shotAt(Point3f(0, 0, 0), 1.0f, 1.0f), 0.5f, 0);
    // Mipmaps must be on before loadGPU so that both textures get them.
    TextureLimits::setMipmapGeneration(true);
    for (BaseToken *token : {photos.loResToken(0), photos.hiResToken(0)})
        ASSERT_TRUE(token->loadRAM() && token->loadGPU());
    // Face on, 8 texels over 32 pixels; then in perspective, turned away.
    EXPECT_NEAR(FrameFootprint::fromCurrentGL().largestTexelStep(photos.photoFrame(0), 8, 8), 0.25f, 1e-4f);
    for (int view = 0; view < 2; ++view) {
        for (BaseToken *token : {photos.loResToken(0), photos.hiResToken(0)}) {
            for (float alpha : {1.0f, 0.6f}) {
                // A grey 0.3 background makes blending visible in every channel; both pictures
                // start from the same clear.
                clear(0.3f);
                drawPhotoPlainly(photos, token, alpha);
                const std::vector<GLubyte> plain = wholeFramebuffer();
                clear(0.3f);
                // drawPhoto's third argument forces the thumbnail when the thumbnail's token is
                // the one being compared.
                photos.drawPhoto(0, alpha, token == photos.loResToken(0));
                EXPECT_EQ(wholeFramebuffer(), plain) << "view " << view << ", alpha " << alpha;
            }
        }
        // Matrix mode is still modelview, so the frustum and the turn apply to view 1 on top of
        // the identity projection.
        glFrustum(-0.05, 0.05, -0.05, 0.05, 0.1, 10.0); // on the modelview: GL takes their product
        glTranslatef(0.0f, 0.0f, -1.5f);
        glRotatef(30.0f, 0.3f, 1.0f, 0.0f);
        glTranslatef(0.0f, 0.0f, 0.5f);
    }
    GLint sampler = -1;
    // Binding 0 means no sampler object overrides the texture's own parameters after drawing.
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    EXPECT_EQ(sampler, 0) << "the texture's own sampling comes back";
    // The mipmap setting is global to TextureLimits, so it is switched back off for the tests that
    // follow.
    TextureLimits::setMipmapGeneration(false);
    for (BaseToken *token : {photos.hiResToken(0), photos.loResToken(0)})
        token->dropGPU();
}

TEST(CollectionOutlinesDeathTest, OutlinesBeforeTheSharedListsExistAbort)
{
    // The block runs in a child process with its own fresh context in which createSharedLists was
    // never called; the child must die with a message matching the shotIcon list check.
    EXPECT_DEATH(
        {
            OffscreenGl context;
            if (context.start(8)) {
                ImageCollectionRenderer collection;
                addPhotos(collection, {Point3f(0, 0, 0)});
                collection.drawCameraOutlines({0}, false, false, false);
            }
        },
        "glIsList\\(shotIcon\\)");
}
