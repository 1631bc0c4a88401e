// A model served by nginx on loopback: header, tables and patches arrive
// through byte-range requests, the patches on a worker thread as the RAM
// cache reads them.
#include "cairn/cairn.h"
#include "cairn/http_source.h"
#include "tests/cairn/model/model_fixtures.h"
#include "tests/support/nginx_server.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Parameterised on a bool that sets options.compressed, so each test runs once with raw patches
// and once with compressed ones; every run writes site.crn and serves the temporary directory
// through nginx.
class HttpModelTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // A 6 x 5 grid at x = 0 and a shuffled 20 x 15 grid shifted to x = 10, both with normals
        // and colours.
        patches = {testsupport::gridPatch(6, 5, 0, true, true), testsupport::gridPatch(20, 15, 10, true, true, true)};
        cn::CrnWriter::Options options;
        options.compressed = GetParam();
        ASSERT_TRUE(testsupport::writeModel(root.filePath("site.crn"), patches, options));
        ASSERT_TRUE(server.start(root.path())) << server.errorString().toStdString();
    }

    // Loads every patch on a worker thread and copies it out.
    std::vector<cn::PatchData> loadOnWorker(cn::Cairn &model)
    {
        // One slot per patch; a patch whose view is not valid leaves its slot as constructed.
        std::vector<cn::PatchData> result(model.patches().size());
        // The lambda captures by reference, which holds because wait() returns only after the
        // thread has finished.
        QThread *worker = QThread::create([&] {
            for (uint32_t p = 0; p < result.size(); ++p) {
                const cn::PatchView view = model.loadPatch(p);
                if (!view.valid())
                    continue;
                // Decodes with the header's vertex and face formats into result[p]; each patch is
                // released with the pointer it was loaded with.
                cn::readRawPatch(model.header().vertex, model.header().face, view.mem, view.size, result[p]);
                model.releasePatch(p, view.mem);
            }
        });
        worker->start();
        worker->wait();
        delete worker;
        return result;
    }

    QTemporaryDir root;
    std::vector<cn::PatchData> patches;
    testsupport::NginxServer server;
};

} // namespace

TEST_P(HttpModelTest, LoadsTablesAndPatchesThroughRanges)
{
    cn::Cairn model;
    QSignalSpy ready(&model, &cn::Cairn::ready);
    // open only starts the requests; ready is emitted later, from the event loop.
    ASSERT_TRUE(model.open(server.url("site.crn"), true));
    EXPECT_EQ(ready.count(), 0) << "an HTTP model becomes ready from the event loop";
    // Until the header arrives its sphere radius reads -1.
    EXPECT_FLOAT_EQ(model.header().sphere.radius, -1.0f);
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(model.phase(), 3);
    EXPECT_EQ(model.header().compressed(), GetParam());
    ASSERT_EQ(model.patches().size(), 2u);
    // threeLevelIndex gives three nodes and, for two patches, the links {1,0} and {2,1}.
    EXPECT_EQ(model.nodes().size(), 3u);
    EXPECT_EQ(model.links().size(), 2u);

    const std::vector<cn::PatchData> back = loadOnWorker(model);
    for (size_t p = 0; p < patches.size(); ++p) {
        const float distance = testsupport::triangleDistance(testsupport::sortedTriangles(back[p]),
                                                             testsupport::sortedTriangles(patches[p]));
        EXPECT_GE(distance, 0.0f) << "patch " << p;
        // Compressed positions may differ by up to 0.02; raw ones must match exactly, and their
        // normals too.
        EXPECT_LE(distance, GetParam() ? 0.02f : 0.0f) << "patch " << p;
        if (!GetParam()) {
            EXPECT_EQ(back[p].normals, patches[p].normals);
        }
    }

    // Both patches come in the block read for the first, up to the file's end.
    const QStringList log = server.accessLog();
    // Four requests: the 96-byte header as 0-95, the 72-byte patch table, the index, and one block
    // for the patches.
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].contains("\"bytes=0-95\"")) << log[0].toStdString();
    const cn::Header &h = model.header();
    EXPECT_TRUE(log[1].contains(QStringLiteral("\"bytes=%1-%2\"").arg(h.patch_table_offset).arg(h.patch_table_offset + 71)));
    EXPECT_TRUE(log[2].contains(QStringLiteral("\"bytes=%1-%2\"").arg(h.index_offset).arg(h.index_offset + h.index_size - 1)));
    const qint64 fileSize = QFileInfo(root.filePath("site.crn")).size();
    // The patch read is widened to a block from byte 0 that the end of this small file cuts short,
    // so both patches come in one reply.
    EXPECT_TRUE(log[3].contains(QStringLiteral("\"bytes=0-%1\"").arg(fileSize - 1))) << log[3].toStdString();
}

TEST_P(HttpModelTest, MissingModelNeverBecomesReady)
{
    cn::Cairn model;
    QSignalSpy ready(&model, &cn::Cairn::ready);
    testing::internal::CaptureStderr();
    // The missing file only shows up later, as loadFailed on the model's source.
    ASSERT_TRUE(model.open(server.url("other.crn"), true)) << "nothing is contacted by open";
    QSignalSpy failed(model.source(), &cn::DataSource::loadFailed);
    EXPECT_TRUE(failed.wait(10000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ready.count(), 0);
    // The model stays at phase 0 and reports failed().
    EXPECT_EQ(model.phase(), 0);
    EXPECT_TRUE(model.failed());
    EXPECT_NE(err.find("Error while loading data from"), std::string::npos);
}

// testing::Bool() runs every test with false and then with true.
INSTANTIATE_TEST_SUITE_P(RawAndCompressed, HttpModelTest, ::testing::Bool());
