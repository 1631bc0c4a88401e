// The photo caches at work: real files decoded on the RAM level's thread,
// uploaded on the GPU level's thread in its hidden shared context, and read
// back in the view's own context; budgets that force exchanges.
#include "tests/memory/photo_cache_fixture.h"

#include "memory/dds_header.h"
#include "memory/dds_writer.h"
#include "memory/dxt1_codec.h"
#include "memory/jpg_format.h"

#include <QFile>

#include <atomic>

using memorytest::PhotoCache;
using memorytest::waitUntil;
using memorytest::waitUntilIdle;

namespace {

QImage readTexture(GLuint tex, int level = 0)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
    return image;
}

QByteArray readCompressedTexture(GLuint tex)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint bytes = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &bytes);
    QByteArray blocks(bytes, '\0');
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, blocks.data());
    return blocks;
}

} // namespace


TEST_F(PhotoCache, TexturesMadeOnTheGpuThreadAreReadableInTheView)
{
    const QString jpeg = writeJpeg("photo.jpg", 254, 189, 1);
    const QImage ddsPicture = memorytest::photoPicture(512, 384, 2);
    ASSERT_TRUE(DdsWriter::write(ddsPicture, path("photo.dds")));

    pc.init(256, 128, &view);
    ImageToken *jpegHR = token(jpeg, 0);
    ImageToken *ddsLR = token(path("photo.dds"), 4);
    ImageToken *ddsHR = token(path("photo.dds"), 0);
    ImageToken *jpegLR = token(jpeg, 4);
    std::atomic<int> uploadsOffGuiThread{0}, uploadsOnGuiThread{0};
    for (ImageToken *t : {jpegHR, ddsLR, ddsHR, jpegLR})
        QObject::connect(t, &BaseToken::GPUchanged, t, [&](uint tex) {
            if (tex)
                (QThread::currentThread() == qApp->thread() ? uploadsOnGuiThread : uploadsOffGuiThread)++;
        }, Qt::DirectConnection);
    pc.addImages(ddsLR, jpegHR);
    pc.addImages(jpegLR, ddsHR);
    pc.update();
    waitUntil([&] { return jpegHR->onGPU() && ddsLR->onGPU() && ddsHR->onGPU() && jpegLR->onGPU(); });
    EXPECT_EQ(uploadsOffGuiThread.load(), 4);
    EXPECT_EQ(uploadsOnGuiThread.load(), 0);

    view.makeCurrent();
    // The JPEG texture holds exactly the decoded pixels, and every mipmap
    // level down to 1 x 1 as the driver itself makes it from the level above.
    const QImage jpegTexture = readTexture(jpegHR->GPUtexture());
    EXPECT_EQ(memorytest::maxChannelDifference(jpegTexture, QImage(jpeg)), 0);
    if (TextureLimits::mipmapGeneration()) {
        GLuint driverMade = 0;
        glGenTextures(1, &driverMade);
        QImage level = jpegTexture;
        for (int n = 1; level.width() > 1 || level.height() > 1; ++n) {
            glBindTexture(GL_TEXTURE_2D, driverMade);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, level.width(), level.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         level.constBits());
            glGenerateMipmapEXT(GL_TEXTURE_2D);
            const QImage expected = readTexture(driverMade, 1);
            level = readTexture(jpegHR->GPUtexture(), n);
            ASSERT_EQ(level.size(), expected.size()) << "level " << n;
            EXPECT_LE(memorytest::maxChannelDifference(level, expected), 1) << "level " << n;
        }
        glDeleteTextures(1, &driverMade);
    }

    // The DDS textures hold the stored blocks of their level, which decode to the picture.
    QFile file(path("photo.dds"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dds = file.readAll();
    DdsHeader header;
    ASSERT_TRUE(header.read(reinterpret_cast<const uchar *>(dds.constData()), dds.size(), dds.size()));
    EXPECT_EQ(readCompressedTexture(ddsLR->GPUtexture()), dds.mid(int(header.levelOffset(4)), int(header.levelBytes(4))));
    const QImage lrTexture = readTexture(ddsLR->GPUtexture());
    ASSERT_EQ(lrTexture.size(), QSize(32, 24));
    const QByteArray hrBlocks = dds.mid(int(header.levelOffset(0)), int(header.levelBytes(0)));
    const QImage hrTexture = readTexture(ddsHR->GPUtexture());
    EXPECT_LE(memorytest::maxChannelDifference(hrTexture, Dxt1Codec::decode(hrBlocks, 512, 384)), 3);
    EXPECT_LT(memorytest::meanChannelDifference(hrTexture, ddsPicture), 4.0);

    const GLuint jpegTex = jpegHR->GPUtexture();
    pc.finish();
    view.makeCurrent();
    EXPECT_FALSE(glIsTexture(jpegTex));
    for (ImageToken *t : {jpegHR, ddsLR, ddsHR, jpegLR}) {
        EXPECT_EQ(t->GPUtexture(), 0u);
        EXPECT_EQ(t->RAMdata(), nullptr);
        EXPECT_EQ(t->count.load(), -1);
    }
}

TEST_F(PhotoCache, PhotoTooLargeForATextureStaysInRamWithoutBlockingOthers)
{
    pc.init(256, 128, &view);
    TextureLimits::setMaxTextureSize(200);
    ImageToken *large = token(writeJpeg("large.jpg", 320, 240, 3), 0);
    ImageToken *largeLR = token(writeJpeg("largeLR.jpg", 64, 48, 3), 0);
    pc.addImages(largeLR, large);
    std::vector<ImageToken *> small;
    for (int i = 0; i < 4; ++i) {
        small.push_back(token(writeJpeg(QStringLiteral("small%1.jpg").arg(i), 96, 64, i), 0));
        pc.addImages(small.back(), token(path(QStringLiteral("small%1.jpg").arg(i)), 0));
    }
    // The large photo's full image is forced, so it ranks above the other full images.
    pc.forceVisibleHiRes_A(0);
    waitUntil([&] {
        bool all = largeLR->onGPU();
        for (ImageToken *t : small)
            all = all && t->onGPU();
        return all && large->RAMdata() != nullptr;
    });
    waitUntilIdle(pc);
    EXPECT_FALSE(large->onGPU());
    EXPECT_EQ(large->GPUtexture(), 0u);
    EXPECT_NE(large->RAMdata(), nullptr);
    for (std::size_t i = 1; i < tokens.size(); i += 2)
        EXPECT_TRUE(tokens[i]->onGPU()) << tokens[i]->fileName().toStdString();
}

TEST_F(PhotoCache, FullLevelsExchangeTheirWorstPhotosForBetterOnes)
{
    // Budgets of 2 MB (RAM) and 1 MB (GPU): the levels keep 1 MiB and 512 KiB.
    pc.init(2, 1, &view);
    const int photos = 8;
    std::vector<ImageToken *> lr;
    for (int i = 0; i < photos; ++i) {
        lr.push_back(token(writeJpeg(QStringLiteral("p%1.jpg").arg(i), 256, 256, i), 0));
        pc.addImages(lr.back(), token(path(QStringLiteral("missing%1.jpg").arg(i)), 0));
    }
    // A level loads while it is within its capacity, so it settles one photo
    // above it; the RAM level's count includes the photos also on the GPU.
    JPG probe(lr[0]->fileName());
    ASSERT_TRUE(probe.load(0));
    const quint64 photoBytes = quint64(probe.size(0));
    const int onGpu = int(PCController::capacityForBudget(1) / photoBytes) + 1;
    const int inRam = int(PCController::capacityForBudget(2) / photoBytes) + 1;
    ASSERT_LT(onGpu, inRam);
    ASSERT_LT(inRam, photos);

    auto settled = [&](const std::vector<int> &bestFirst) {
        for (int k = 0; k < photos; ++k)
            if (lr[bestFirst[k]]->onGPU() != (k < onGpu) || (lr[bestFirst[k]]->RAMdata() != nullptr) != (k < inRam))
                return false;
        return true;
    };
    auto expectResidentBest = [&](const std::vector<int> &bestFirst) {
        // The idle poll closes the levels' doors, which holds them until the
        // bar's next report: let reports come, as frames would, until the
        // levels rest in the expected state (or plainly fail to).
        for (int frame = 0; frame < 50 && !settled(bestFirst); ++frame) {
            waitUntilIdle(pc);
            pc.update();
        }
        waitUntilIdle(pc);
        for (int k = 0; k < photos; ++k) {
            EXPECT_EQ(lr[bestFirst[k]]->onGPU(), k < onGpu) << "rank " << k;
            EXPECT_EQ(lr[bestFirst[k]]->RAMdata() != nullptr, k < inRam) << "rank " << k;
        }
        EXPECT_LE(pc.ramLevel()->used.load(), PCController::capacityForBudget(2) + photoBytes);
        EXPECT_LE(pc.gpuLevel()->used.load(), PCController::capacityForBudget(1) + photoBytes);
    };

    pc.setImagesPriorities_A({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    expectResidentBest({7, 6, 5, 4, 3, 2, 1, 0});
    // All eight in view, fewer on the full GPU level: the budget is short.
    const PCController::ThumbnailFit fit = pc.thumbnailFit();
    EXPECT_TRUE(fit.budgetShort());
    EXPECT_EQ(fit.inView, photos);
    EXPECT_EQ(fit.inViewOnGpu, onGpu);

    // The bar scrolled: the other end becomes the best.
    pc.setImagesPriorities_A({0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f});
    expectResidentBest({0, 1, 2, 3, 4, 5, 6, 7});

    // Hovering a photo far out loads it before everything else.
    pc.forceVisibleLoRes_A(7);
    expectResidentBest({7, 0, 1, 2, 3, 4, 5, 6});

    // One photo in view: the full level holds more than that.
    pc.setImagesPriorities_A({0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    waitUntilIdle(pc);
    EXPECT_EQ(pc.thumbnailFit().inView, 1);
    EXPECT_FALSE(pc.thumbnailFit().budgetShort());
}

TEST_F(PhotoCache, EqualBudgetsLeaveTheLevelsAtRest)
{
    // The options allow a GPU budget as large as the RAM budget: the GPU level
    // then holds all the RAM level may keep, and the RAM level must not keep
    // loading photos it can only drop again.
    pc.init(1, 1, &view);
    std::vector<ImageToken *> lr;
    for (int i = 0; i < 6; ++i) {
        lr.push_back(token(writeJpeg(QStringLiteral("p%1.jpg").arg(i), 256, 256, i), 0));
        pc.addImages(lr.back(), token(path(QStringLiteral("missing%1.jpg").arg(i)), 0));
    }
    std::atomic<int> ramLoads{0};
    for (ImageToken *t : lr)
        QObject::connect(t, &BaseToken::RAMchanged, t, [&](uchar *mem) { ramLoads += mem ? 1 : 0; },
                         Qt::DirectConnection);
    pc.setImagesPriorities_A({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    waitUntil([&] { return lr[5]->onGPU() && lr[4]->onGPU(); });
    waitUntilIdle(pc);
    const int loadsAtRest = ramLoads;
    const quint64 stepsAtRest = pc.ramLevel()->steps;
    // A bar repeats its visibilities every frame.
    for (int frame = 0; frame < 10; ++frame) {
        pc.setImagesPriorities_A({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
        waitUntilIdle(pc);
    }
    // A level that keeps reloading what it drops would count thousands here.
    EXPECT_LE(ramLoads.load() - loadsAtRest, 2);
    // Each push costs the RAM level a step or two, not a stream of them.
    EXPECT_LE(pc.ramLevel()->steps - stepsAtRest, 40u);
}
