// The model object over local files: loading phases, tables, tokens, patch
// loading (raw and compressed) with face reordering, and damaged files.
#include "cairn/cairn.h"
#include "cairn/file_source.h"
#include "cairn/tipsify.h"
#include "tests/cairn/model/log_capture.h"
#include "tests/cairn/model/memory_source.h"
#include "tests/cairn/model/model_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using testsupport::LogCapture;

namespace {

// Each test writes its model files into a fresh temporary directory.
class CairnTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Only the compressed option differs from the defaults. EXPECT is used instead of ASSERT
    // because this helper returns a value; if the write fails, the path is still returned and the
    // later open fails.
    QString write(const std::vector<cn::PatchData> &patches, bool compressed, const QString &name = "model.crn")
    {
        cn::CrnWriter::Options options;
        options.compressed = compressed;
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeModel(path, patches, options));
        return path;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Overwrites four bytes at the given offset with v in little-endian order; the array must
    // already reach at + 4.
    static void putU32(QByteArray &bytes, qint64 at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[int(at) + i] = char((v >> (8 * i)) & 0xff);
    }

    // Opens bytes in memory; the model owns the source.
    static testsupport::MemorySource *openBytes(cn::Cairn &model, const QByteArray &bytes)
    {
        auto *source = new testsupport::MemorySource(bytes);
        EXPECT_TRUE(model.open(source, true));
        return source;
    }

    // Loads the patch, parses its raw bytes with the header's vertex and face signatures, and
    // releases it. If the view is invalid the test fails and an empty PatchData is returned.
    static cn::PatchData loaded(cn::Cairn &model, uint32_t patch)
    {
        const cn::PatchView view = model.loadPatch(patch);
        cn::PatchData data;
        EXPECT_TRUE(view.valid());
        if (view.valid()) {
            EXPECT_TRUE(cn::readRawPatch(model.header().vertex, model.header().face, view.mem, view.size, data));
            model.releasePatch(patch, view.mem);
        }
        return data;
    }

    // Grids of 20, 108 and 9 vertices, with 24, 176 and 8 triangles. The second also gets the
    // sixth flag, which the reordering test uses for its shuffled patch.
    std::vector<cn::PatchData> somePatches() const
    {
        return {testsupport::gridPatch(5, 4, 0, true, true), testsupport::gridPatch(12, 9, 20, true, true, true),
                testsupport::gridPatch(3, 3, 40, true, true)};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CairnTest, FileModelIsReadyBeforeOpenReturns)
{
    const QString path = write(somePatches(), false);
    cn::Cairn model;
    // Before open, the header's sphere radius is -1.
    EXPECT_FLOAT_EQ(model.header().sphere.radius, -1.0f);
    QSignalSpy ready(&model, &cn::Cairn::ready);
    // With a local file and true as the second argument, loading finishes inside open: ready has
    // fired exactly once and phase is 3 by the time it returns.
    ASSERT_TRUE(model.open(path, true));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(model.phase(), 3);
    EXPECT_FALSE(model.failed());

    EXPECT_EQ(model.header().magic, cn::CrnWriter::FILE_IDENTIFIER);
    EXPECT_EQ(model.header().patch_count, 3u);
    EXPECT_GT(model.header().sphere.radius, 20.0f);
    // totals[0] sums the vertex counts of the three patches.
    EXPECT_EQ(model.header().totals[0], uint64_t(20 + 108 + 9));
    ASSERT_EQ(model.patches().size(), 3u);
    for (const cn::PatchRecord &p : model.patches())
        EXPECT_GE(p.byteOffset(), uint64_t(cn::PATCH_ALIGNMENT)) << "after the header";
    // 4 bytes of counts, 22 bytes for each of the 20 vertices, and 6 bytes for each of the 24
    // triangles.
    EXPECT_EQ(model.patches()[0].size, 4u + 22 * 20 + 6 * 24);
    // The +1 turns the strict comparison into "patch 0 ends at or before patch 1 begins".
    EXPECT_LT(model.patches()[0].byteOffset() + model.patches()[0].size, model.patches()[1].byteOffset() + 1);
    EXPECT_NEAR(model.patches()[2].sphere.center[0], 41.0f, 1e-5);
    ASSERT_EQ(model.nodes().size(), 3u);
    ASSERT_EQ(model.links().size(), 3u);
    EXPECT_EQ(model.links()[0].patch, 0u);
    EXPECT_EQ(model.links()[2].node, 2u);
    EXPECT_FLOAT_EQ(model.nodes()[0].error, 8.0f);
    // Node 1 owns links [1, 3), and node 0 owns link 0.
    EXPECT_EQ(model.nodes()[1].first_link, 1u);
    EXPECT_EQ(model.nodes()[1].end_link, 3u);
}

TEST_F(CairnTest, MissingFileFailsToOpenAndNeverBecomesReady)
{
    cn::Cairn model;
    QSignalSpy ready(&model, &cn::Cairn::ready);
    LogCapture log;
    EXPECT_FALSE(model.open(dir.filePath("none.crn"), true));
    EXPECT_EQ(model.phase(), 0);
    EXPECT_EQ(ready.count(), 0);
    // The failure leaves phase at 0 and writes exactly one log line.
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(CairnTest, RawPatchesRoundTripExactly)
{
    const std::vector<cn::PatchData> patches = somePatches();
    cn::Cairn model;
    ASSERT_TRUE(model.open(write(patches, false), true));
    for (uint32_t p = 0; p < patches.size(); ++p) {
        const cn::PatchData back = loaded(model, p);
        EXPECT_EQ(back.positions, patches[p].positions);
        EXPECT_EQ(back.normals, patches[p].normals);
        EXPECT_EQ(back.colours, patches[p].colours);
        // Triangles are compared after sorting, since loading may reorder faces.
        EXPECT_EQ(testsupport::sortedTriangles(back), testsupport::sortedTriangles(patches[p]));
    }
}

// Compressed geometry is only approximate. Counts must match exactly, the triangle sets must be
// within 0.02 of each other, and every colour's fourth byte, starting at index 3 and stepping by
// 4, comes back as 255.
TEST_F(CairnTest, CompressedPatchesDecodeWithinQuantization)
{
    const std::vector<cn::PatchData> patches = somePatches();
    cn::Cairn model;
    ASSERT_TRUE(model.open(write(patches, true), true));
    ASSERT_TRUE(model.header().compressed());
    for (uint32_t p = 0; p < patches.size(); ++p) {
        const cn::PatchData back = loaded(model, p);
        EXPECT_EQ(back.vertexCount(), patches[p].vertexCount());
        EXPECT_EQ(back.faceCount(), patches[p].faceCount());
        const float distance =
            testsupport::triangleDistance(testsupport::sortedTriangles(back), testsupport::sortedTriangles(patches[p]));
        EXPECT_GE(distance, 0.0f);
        EXPECT_LT(distance, 0.02f) << "patch " << p;
        ASSERT_EQ(back.colours.size(), patches[p].colours.size());
        for (size_t i = 3; i < back.colours.size(); i += 4)
            EXPECT_EQ(back.colours[i], 255);
    }
}

TEST_F(CairnTest, StoredBytesAreGivenBackToTheSource)
{
    const QByteArray raw = readAll(write(somePatches(), false, "raw.crn"));
    const QByteArray packed = readAll(write(somePatches(), true, "packed.crn"));
    // outstanding counts the source buffers the model has not yet given back. A raw patch keeps
    // its source buffer until releasePatch, but once a compressed patch has loaded, none are held.
    for (const QByteArray &bytes : {raw, packed}) {
        cn::Cairn model;
        testsupport::MemorySource *source = openBytes(model, bytes);
        ASSERT_EQ(model.phase(), 3);
        EXPECT_EQ(source->outstanding, 0) << "header, table and index released";
        const cn::PatchView view = model.loadPatch(1);
        ASSERT_TRUE(view.valid());
        EXPECT_EQ(source->outstanding, model.header().compressed() ? 0 : 1);
        model.releasePatch(1, view.mem);
        EXPECT_EQ(source->outstanding, 0);
    }
}

TEST_F(CairnTest, PatchViewPointsAtEachAttribute)
{
    // A 4x3 grid has 12 vertices and 2*3*2 = 12 triangles.
    const cn::PatchData patch = testsupport::gridPatch(4, 3, 0, true, true);
    cn::Cairn model;
    ASSERT_TRUE(model.open(write({patch}, false), true));
    const cn::PatchView view = model.loadPatch(0);
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(view.nvert, 12);
    EXPECT_EQ(view.nface, 12);
    // Attributes follow the 4 count bytes one block after another: positions take 12 bytes per
    // vertex, so normals start at 4+144; normals take 6, so colours start at 4+216; colours take
    // 4, so faces start at 4+264.
    EXPECT_EQ(view.size, 4u + 22 * 12 + 6 * 12);
    EXPECT_EQ(view.positions, view.mem + 4);
    EXPECT_EQ(view.normals, view.mem + 4 + 12 * 12);
    EXPECT_EQ(view.colors, view.mem + 4 + 18 * 12);
    EXPECT_EQ(view.faces, view.mem + 4 + 22 * 12);
    EXPECT_EQ(std::memcmp(view.colors, patch.colours.data(), patch.colours.size()), 0);
    model.releasePatch(0, view.mem);
}

// Patch 0 is a shuffled grid, patch 1 a single triangle over three vertices stored twice, and
// patch 2 a fan of 256 triangles around one vertex; only the first is expected to come back
// reordered.
TEST_F(CairnTest, FacesAreReorderedOnlyWhenTipsifySucceeds)
{
    const cn::PatchData shuffled = testsupport::gridPatch(10, 10, 0, true, true, true);
    cn::PatchData triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.normals.assign(9, 0);
    triangle.colours.assign(12, 200);
    triangle.faces = {0, 1, 2, 2, 1, 0};
    const cn::PatchData fan = testsupport::fanPatch(256, true, true);
    cn::Cairn model;
    ASSERT_TRUE(model.open(write({shuffled, triangle, fan}, false), true));

    std::vector<uint16_t> expected(shuffled.faces.size());
    // The expected order comes from the same tipsify call with a cache size of 24, and the
    // ASSERT_NE makes sure the reordering actually changes the order.
    ASSERT_TRUE(cn::tipsify(shuffled.faces.data(), shuffled.faceCount(), shuffled.vertexCount(), 24, expected.data()));
    ASSERT_NE(expected, shuffled.faces);
    EXPECT_EQ(loaded(model, 0).faces, expected);
    EXPECT_EQ(loaded(model, 1).faces, triangle.faces) << "three vertices: stored order";
    EXPECT_EQ(loaded(model, 2).faces, fan.faces) << "a vertex with 256 faces: stored order";
}

// The token table stays empty until the first getToken, which sizes it to the patch count and
// fills only the requested slot; later calls return the same token.
TEST_F(CairnTest, TokensAreCreatedOnceOnFirstUse)
{
    cn::Cairn model;
    ASSERT_TRUE(model.open(write(somePatches(), false), true));
    EXPECT_TRUE(model.tokens().empty());
    CnToken *token = model.getToken(2);
    ASSERT_EQ(model.tokens().size(), 3u);
    EXPECT_EQ(model.tokens()[0], nullptr);
    EXPECT_EQ(model.tokens()[2], token);
    EXPECT_EQ(model.getToken(2), token);
    EXPECT_EQ(token->owner, &model);
    EXPECT_EQ(token->patch, 2u);
    // A new token starts with count -3, priority 0, and no memory or buffers.
    EXPECT_EQ(token->count.load(), -3);
    EXPECT_EQ(token->priority, 0.0f);
    EXPECT_EQ(token->mem, nullptr);
    EXPECT_EQ(token->size, 0u);
    EXPECT_EQ(token->vbo, 0u);
    EXPECT_EQ(token->fbo, 0u);
    EXPECT_NE(model.getToken(0), token);
    EXPECT_EQ(model.tokens().size(), 3u);
}

// Opening an http location with read_only false trips an assertion whose text contains read_only.
TEST_F(CairnTest, HttpLocationMustBeReadOnly)
{
    EXPECT_DEATH(
        {
            cn::Cairn model;
            model.open(QStringLiteral("http://127.0.0.1:1/model.crn"), false);
        },
        "read_only");
}

// Each damage leaves the model short of phase 3, with a debug line and no assertion.
TEST_F(CairnTest, DamagedTablesFailTheLoadCleanly)
{
    const QByteArray good = readAll(write(somePatches(), false));
    cn::Header header;
    ASSERT_TRUE(cn::parseHeader(good.constData(), good.size(), header, nullptr));
    // The node count is the first 32-bit word at the header's index offset.
    const qint64 index = qint64(header.index_offset);

    // Header fields are patched at byte offsets 40 (patch count), 44 (index size) and 80 (patch
    // table offset). The index holds two 32-bit counts, then 32 bytes per node, then 8-byte links
    // of node then patch; with three nodes, the links start at index + 8 + 96.
    std::vector<std::pair<const char *, QByteArray>> damaged;
    QByteArray bytes = good;
    putU32(bytes, 80, uint32_t(good.size()) - 10); // patch table runs past the end
    damaged.push_back({"table offset", bytes});
    bytes = good;
    putU32(bytes, 40, 0x7fffffff); // patch count x 36 overflows an int
    damaged.push_back({"patch count", bytes});
    bytes = good;
    putU32(bytes, 44, header.index_size + 1); // index one byte longer than the file
    damaged.push_back({"index size", bytes});
    bytes = good;
    putU32(bytes, index, 1000); // node count beyond the index block
    damaged.push_back({"node count", bytes});
    bytes = good;
    putU32(bytes, index + 8 + 3 * 32 + 4, 3); // the root's link names patch 3 of 3
    damaged.push_back({"link patch", bytes});
    bytes = good;
    putU32(bytes, index + 8 + 3 * 32, 7); // child node 7 of 3
    damaged.push_back({"link node", bytes});
    bytes = good;
    putU32(bytes, index + 8 + 28, 9); // root's end link beyond the links
    damaged.push_back({"node links", bytes});
    // Keeps both counts and the first 12 bytes of the root node.
    damaged.push_back({"truncated", good.left(int(index) + 20)});
    // 50 bytes is shorter than a header.
    damaged.push_back({"no header", good.left(50)});
    bytes = good;
    bytes[4] = 3; // positions as 16-bit values
    damaged.push_back({"position layout", bytes});

    // Every case must fail without ready, log the load failure, and give every source buffer back.
    for (const auto &entry : damaged) {
        cn::Cairn model;
        QSignalSpy ready(&model, &cn::Cairn::ready);
        LogCapture log;
        testsupport::MemorySource *source = openBytes(model, entry.second);
        EXPECT_LT(model.phase(), 3) << entry.first;
        EXPECT_EQ(ready.count(), 0) << entry.first;
        EXPECT_TRUE(model.failed()) << entry.first;
        EXPECT_TRUE(log.contains("cannot load model")) << entry.first;
        EXPECT_EQ(source->outstanding, 0) << entry.first;
    }
}

TEST_F(CairnTest, EmptyIndexGivesAReadyModelWithoutNodes)
{
    QByteArray bytes = readAll(write(somePatches(), false));
    // An index size of zero is accepted as an index with no nodes.
    putU32(bytes, 44, 0);
    cn::Cairn model;
    openBytes(model, bytes);
    EXPECT_EQ(model.phase(), 3);
    EXPECT_TRUE(model.nodes().empty());
    EXPECT_TRUE(model.links().empty());
    EXPECT_EQ(model.patches().size(), 3u);
}

TEST_F(CairnTest, DamagedRawPatchesFailTheirLoad)
{
    const QByteArray good = readAll(write(somePatches(), false));
    cn::Header header;
    ASSERT_TRUE(cn::parseHeader(good.constData(), good.size(), header, nullptr));
    std::vector<cn::PatchRecord> table;
    cn::parsePatchTable(good.constData() + header.patch_table_offset, 3 * 36, 3, table, nullptr);
    // Patch records are 36 bytes each, so record 1 starts 36 bytes into the table: its offset
    // field, counted in 256-byte units, is at +0 and its size at +4.
    const qint64 record1 = qint64(header.patch_table_offset) + 36;
    const qint64 data1 = qint64(table[1].byteOffset());

    std::vector<std::pair<const char *, QByteArray>> damaged;
    QByteArray bytes = good;
    // (size / 256 + 1) * 256 lies past the end of the file.
    putU32(bytes, record1, uint32_t(good.size() / 256 + 1)); // data beyond the end
    damaged.push_back({"offset", bytes});
    bytes = good;
    putU32(bytes, record1 + 4, 0x80000000u); // data size beyond an int
    damaged.push_back({"size", bytes});
    bytes = good;
    putU32(bytes, record1 + 4, 3); // shorter than the counts
    damaged.push_back({"no counts", bytes});
    bytes = good;
    putU32(bytes, record1 + 4, table[1].size - 1); // one byte short of its faces
    damaged.push_back({"short faces", bytes});
    bytes = good;
    // Patch 1 has 108 vertices, and its faces begin after 4 + 22*108 bytes. The stored indices are
    // all below 108, so their high bytes are zero, and writing 108 into the low byte of the first
    // index makes it equal to the vertex count.
    bytes[int(data1 + 4 + 22 * 108)] = char(108); // first index = nvert
    damaged.push_back({"index", bytes});

    for (const auto &entry : damaged) {
        cn::Cairn model;
        testsupport::MemorySource *source = openBytes(model, entry.second);
        // The tables are untouched, so open still reaches phase 3. The log is captured only after
        // open, so the single expected line comes from the failed load.
        ASSERT_EQ(model.phase(), 3) << entry.first;
        LogCapture log;
        EXPECT_FALSE(model.loadPatch(1).valid()) << entry.first;
        EXPECT_EQ(log.lines().size(), 1) << entry.first;
        EXPECT_EQ(source->outstanding, 0) << entry.first;
        const cn::PatchView other = model.loadPatch(0);
        EXPECT_TRUE(other.valid()) << "the other patches still load";
        model.releasePatch(0, other.mem);
    }
}

TEST_F(CairnTest, DamagedCompressedPatchesFailTheirLoad)
{
    const QByteArray good = readAll(write(somePatches(), true));
    cn::Header header;
    ASSERT_TRUE(cn::parseHeader(good.constData(), good.size(), header, nullptr));
    std::vector<cn::PatchRecord> table;
    cn::parsePatchTable(good.constData() + header.patch_table_offset, 3 * 36, 3, table, nullptr);
    const qint64 record1 = qint64(header.patch_table_offset) + 36;

    // Cuts patch 1's compressed stream to nothing, to 4 bytes, and to half its length.
    for (uint32_t size : {0u, 4u, table[1].size / 2}) {
        QByteArray bytes = good;
        putU32(bytes, record1 + 4, size);
        cn::Cairn model;
        testsupport::MemorySource *source = openBytes(model, bytes);
        ASSERT_EQ(model.phase(), 3);
        LogCapture log;
        EXPECT_FALSE(model.loadPatch(1).valid()) << "stream cut to " << size;
        EXPECT_EQ(source->outstanding, 0);
    }
}

// Other parts connect by these names (string-based connections, queued signals).
TEST(CairnMetaObject, ClassesSignalsAndSlotsCarryTheirNames)
{
    // The exact class, signal and slot signatures are checked, because string-based lookups fail
    // if any of them change.
    cn::Cairn model;
    EXPECT_STREQ(model.metaObject()->className(), "cn::Cairn");
    EXPECT_GE(model.metaObject()->indexOfSignal("ready()"), 0);
    EXPECT_GE(model.metaObject()->indexOfSlot("dataLoaded(char*,int)"), 0);
    cn::FileSource file(QStringLiteral("x.crn"));
    EXPECT_STREQ(file.metaObject()->className(), "cn::FileSource");
    EXPECT_STREQ(file.metaObject()->superClass()->className(), "cn::DataSource");
    EXPECT_GE(file.metaObject()->indexOfSignal("loaded(char*,int)"), 0);
}
