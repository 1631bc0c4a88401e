// A photo that can never load, served by a real nginx: it must neither keep
// the other photos from loading nor be fetched again and again. (Kept apart
// from the ThreadSanitizer suite: Qt's network stack starts threads of its own
// whose internal synchronisation the sanitizer cannot see.)
#include "tests/memory/photo_cache_fixture.h"
#include "tests/support/nginx_server.h"

#include <QFile>

using memorytest::PhotoCache;
using memorytest::waitUntil;
using memorytest::waitUntilIdle;

TEST_F(PhotoCache, BrokenPhotoNeitherStarvesOthersNorKeepsBeingFetched)
{
    QFile broken(path("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray("not a jpeg at all ").repeated(100));
    broken.close();
    testsupport::NginxServer server;
    ASSERT_TRUE(server.start(dir.path())) << server.errorString().toStdString();

    pc.init(256, 128, &view);
    ImageToken *brokenLR = token(server.url("broken.jpg"), 0);
    pc.addImages(brokenLR, token(path("missing.jpg"), 0));
    std::vector<ImageToken *> good;
    for (int i = 0; i < 8; ++i) {
        good.push_back(token(server.url(writeJpeg(QStringLiteral("g%1.jpg").arg(i), 128, 96, i).section('/', -1)), 0));
        pc.addImages(good.back(), token(path(QStringLiteral("missing%1.jpg").arg(i)), 0));
    }
    std::vector<float> visibility(9, 0.5f);
    visibility[0] = 1.0f; // the broken photo is the best one
    pc.setImagesPriorities_A(visibility);
    waitUntil([&] {
        for (ImageToken *t : good)
            if (!t->onGPU())
                return false;
        return true;
    });
    waitUntilIdle(pc);
    auto brokenFetches = [&] { return server.accessLog().filter("GET /broken.jpg").size(); };
    EXPECT_EQ(brokenFetches(), 1);

    // A bar repeating the same visibilities every frame does not bring it back.
    for (int frame = 0; frame < 20; ++frame)
        pc.setImagesPriorities_A(visibility);
    waitUntilIdle(pc);
    EXPECT_EQ(brokenFetches(), 1);
    EXPECT_FALSE(brokenLR->onGPU());

    // Bytes that do not decode will not decode later: new priorities do not
    // bring it back either.
    visibility[0] = 0.9f;
    pc.setImagesPriorities_A(visibility);
    waitUntilIdle(pc);
    EXPECT_EQ(brokenFetches(), 1);
    EXPECT_TRUE(brokenLR->unavailable());
}
