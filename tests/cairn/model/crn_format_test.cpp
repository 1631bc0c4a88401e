// Header, patch table and node/link index parsing: round trips through the
// serialisers and every way a damaged table must be refused.
#include "cairn/crn_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace cn;

namespace {

Header validHeader()
{
    // The field values are all distinct, and the patch table offset is above 2^32 so that 64-bit
    // fields are checked. index_size is 8 bytes of counts plus 2 nodes of 32 bytes and 1 link of 8
    // bytes, 80 in all.
    Header h;
    h.magic = 0x31323334;
    h.vertex = standardVertexSignature(true, true);
    h.face = standardFaceSignature();
    h.compression = COMPRESSION_TCOMP;
    h.patch_count = 3;
    h.index_size = 8 + 2 * 32 + 1 * 8;
    h.totals[0] = 0x0102030405060708ull;
    h.totals[1] = 42;
    h.sphere.center[0] = 1.5f;
    h.sphere.center[1] = -2.0f;
    h.sphere.center[2] = 3.25f;
    h.sphere.radius = 10.0f;
    h.patch_table_offset = 0x100000000ull;
    h.index_offset = 4096;
    return h;
}

std::vector<char> headerBytes(const Header &h)
{
    std::vector<char> bytes(HEADER_SIZE);
    writeHeader(h, bytes.data());
    return bytes;
}

// Parses the whole buffer and copies the header out only on success; a refusal must always come
// with a non-empty reason.
bool parses(const std::vector<char> &bytes, Header *out = nullptr)
{
    Header h;
    QString why;
    const bool ok = parseHeader(bytes.data(), int(bytes.size()), h, &why);
    if (ok && out)
        *out = h;
    if (!ok) {
        EXPECT_FALSE(why.isEmpty());
    }
    return ok;
}

void putU32(std::vector<char> &bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
}

// An index block of n nodes and l links, each link pointing at node 0 and patch 0.
std::vector<char> indexBytes(uint32_t n, uint32_t l)
{
    // Node 0 owns links [0, l) and every other node an empty range [l, l). The zero-filled link
    // records name node 0 and patch 0.
    std::vector<char> bytes(8 + 32 * size_t(n) + 8 * size_t(l), 0);
    putU32(bytes, 0, n);
    putU32(bytes, 4, l);
    for (uint32_t i = 0; i < n; ++i) {
        putU32(bytes, 8 + 32 * i + 24, i == 0 ? 0 : l);
        putU32(bytes, 8 + 32 * i + 28, l);
    }
    return bytes;
}

} // namespace

TEST(CrnHeader, RoundTripsEveryFieldLittleEndian)
{
    const std::vector<char> bytes = headerBytes(validHeader());
    // 0x34 is the low byte of the magic. The patch table offset is 8 bytes at 80, so byte 84 holds
    // its high word; byte 36 holds the compression value.
    EXPECT_EQ(uint8_t(bytes[0]), 0x34);
    EXPECT_EQ(uint8_t(bytes[84]), 0x01); // high word of the patch table offset
    EXPECT_EQ(bytes[36], 2);
    Header h;
    ASSERT_TRUE(parses(bytes, &h));
    const Header want = validHeader();
    EXPECT_EQ(h.magic, want.magic);
    EXPECT_EQ(std::memcmp(&h.vertex, &want.vertex, sizeof h.vertex), 0);
    EXPECT_EQ(std::memcmp(&h.face, &want.face, sizeof h.face), 0);
    EXPECT_TRUE(h.compressed());
    EXPECT_EQ(h.patch_count, 3u);
    EXPECT_EQ(h.index_size, want.index_size);
    EXPECT_EQ(h.totals[0], want.totals[0]);
    EXPECT_EQ(h.totals[1], 42u);
    EXPECT_FLOAT_EQ(h.sphere.center[2], 3.25f);
    EXPECT_FLOAT_EQ(h.sphere.radius, 10.0f);
    EXPECT_EQ(h.patch_table_offset, want.patch_table_offset);
    EXPECT_EQ(h.index_offset, 4096u);
    // 22 bytes per vertex (12 of position, 6 of normal, 4 of colour) and 6 per face.
    EXPECT_EQ(h.vertex.size(), 22u);
    EXPECT_EQ(h.face.size(), 6u);
}

TEST(CrnHeader, NewHeaderHasRadiusMinusOne)
{
    EXPECT_FLOAT_EQ(Header().sphere.radius, -1.0f);
}

TEST(CrnHeader, CompressionOtherThanTwoMeansRaw)
{
    Header h = validHeader();
    // Only the value 2 (COMPRESSION_TCOMP) marks a header as compressed; any other value parses as
    // raw.
    for (int value : {0, 1, 3, 255}) {
        h.compression = uint8_t(value);
        Header parsed;
        ASSERT_TRUE(parses(headerBytes(h), &parsed));
        EXPECT_FALSE(parsed.compressed()) << value;
    }
}

TEST(CrnHeader, RefusesLayoutsTheRendererCannotDraw)
{
    std::vector<char> truncated = headerBytes(validHeader());
    // A header cut to 95 bytes is refused.
    truncated.resize(95);
    EXPECT_FALSE(parses(truncated));

    Header h = validHeader();
    // Attribute entries are pairs of type code and count: positions must be present and not
    // doubles, and face indices may not be 32-bit.
    h.vertex[Signature::kPosition] = {};
    EXPECT_FALSE(parses(headerBytes(h))) << "no positions";
    h = validHeader();
    h.vertex[Signature::kPosition] = {8, 3}; // doubles
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.vertex[Signature::kNormal] = {7, 3};
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.vertex[Signature::kColour] = {2, 3};
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.face[Signature::kIndices] = {6, 3}; // 32-bit indices
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.vertex[5] = {9, 1}; // unknown type code
    EXPECT_FALSE(parses(headerBytes(h)));

    // Normals, colours and faces may all be left out. An extra attribute {1, 7} only adds 7 bytes,
    // so a vertex is 12 + 7 = 19 bytes.
    h = validHeader();
    h.vertex[Signature::kNormal] = {};
    h.vertex[Signature::kColour] = {};
    h.face[Signature::kIndices] = {};
    h.vertex[4] = {1, 7}; // further attributes are only sized
    Header parsed;
    ASSERT_TRUE(parses(headerBytes(h), &parsed)) << "a point cloud without normals or colours";
    EXPECT_EQ(parsed.vertex.size(), 19u);
}

TEST(CrnHeader, RefusesTablesThatCannotFitAnyFile)
{
    Header h = validHeader();
    // INT_MAX / 36 records still fit in an int, but one more pushes the table size past INT_MAX.
    h.patch_count = uint32_t(INT_MAX / PATCH_RECORD_SIZE) + 1; // table size beyond a 32-bit int
    EXPECT_FALSE(parses(headerBytes(h)));
    h.patch_count = uint32_t(INT_MAX / PATCH_RECORD_SIZE);
    EXPECT_TRUE(parses(headerBytes(h)));

    h = validHeader();
    h.index_size = 0x80000000u;
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.patch_table_offset = ~0ull - 10; // the end would wrap around
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    h.index_offset = 0x8000000000000000ull;
    EXPECT_FALSE(parses(headerBytes(h)));
    h = validHeader();
    // 7 bytes cannot hold the two 32-bit counts; a size of 0 means no index at all.
    h.index_size = 7; // too short for the node and link counts
    EXPECT_FALSE(parses(headerBytes(h)));
    h.index_size = 0; // no index at all: a model without nodes
    EXPECT_TRUE(parses(headerBytes(h)));
}

TEST(CrnPatchTable, RoundTripsRecordsAndRefusesShortTables)
{
    PatchRecord r;
    r.offset = 0xfffffffeu;
    r.size = 1000;
    r.reserved = 7;
    r.sphere.center[0] = -1.0f;
    r.sphere.radius = 2.5f;
    r.cone[0] = -32766;
    r.cone[3] = 3276;
    // Slot 0 is left as a zero record, and the record under test goes into slot 1.
    std::vector<char> bytes(2 * PATCH_RECORD_SIZE, 0);
    writePatchRecord(r, bytes.data() + PATCH_RECORD_SIZE);

    std::vector<PatchRecord> patches;
    QString why;
    ASSERT_TRUE(parsePatchTable(bytes.data(), int(bytes.size()), 2, patches, &why));
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[1].offset, r.offset);
    // The offset is in 256-byte units and is widened before the multiply: 0xfffffffe * 256 =
    // 0xfffffffe00.
    EXPECT_EQ(patches[1].byteOffset(), uint64_t(0xfffffffeu) * 256); // no 32-bit overflow
    EXPECT_EQ(patches[1].size, 1000u);
    EXPECT_EQ(patches[1].reserved, 7u);
    EXPECT_FLOAT_EQ(patches[1].sphere.radius, 2.5f);
    EXPECT_EQ(patches[1].cone[0], -32766);
    EXPECT_EQ(patches[1].cone[3], 3276);
    // One byte short of two records is refused; an empty table with zero records parses and clears
    // the output.
    EXPECT_FALSE(parsePatchTable(bytes.data(), int(bytes.size()) - 1, 2, patches, &why));
    EXPECT_TRUE(parsePatchTable(bytes.data(), 0, 0, patches, &why));
    EXPECT_TRUE(patches.empty());
}

TEST(CrnIndex, RoundTripsNodesAndLinks)
{
    // Two counts, two 32-byte nodes at 8 and 40, and one link at 72 naming node 1 and patch 4.
    std::vector<char> bytes(8 + 2 * 32 + 8, 0);
    putU32(bytes, 0, 2);
    putU32(bytes, 4, 1);
    NodeRecord root;
    root.sphere.center[1] = 4.0f;
    root.sphere.radius = 9.0f;
    root.error = 3.5f;
    root.reserved = 99;
    root.first_link = 0;
    root.end_link = 1;
    writeNodeRecord(root, bytes.data() + 8);
    NodeRecord sink;
    sink.first_link = sink.end_link = 1;
    writeNodeRecord(sink, bytes.data() + 40);
    writeLinkRecord({1, 4}, bytes.data() + 72);

    std::vector<NodeRecord> nodes;
    std::vector<LinkRecord> links;
    QString why;
    ASSERT_TRUE(parseIndex(bytes.data(), int(bytes.size()), 5, nodes, links, &why)) << why.toStdString();
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_FLOAT_EQ(nodes[0].sphere.center[1], 4.0f);
    EXPECT_FLOAT_EQ(nodes[0].error, 3.5f);
    EXPECT_EQ(nodes[0].reserved, 99u);
    EXPECT_EQ(nodes[0].end_link, 1u);
    EXPECT_EQ(links[0].node, 1u);
    EXPECT_EQ(links[0].patch, 4u);
    // The same bytes are refused when only 4 patches exist, since patch 4 is out of range.
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 4, nodes, links, &why)) << "patch 4 of 4";
    EXPECT_TRUE(nodes.empty() && links.empty()) << "a refused index leaves nothing behind";
}

TEST(CrnIndex, RefusesCountsAndLinksOutOfRange)
{
    std::vector<NodeRecord> nodes;
    std::vector<LinkRecord> links;
    QString why;

    std::vector<char> bytes = indexBytes(2, 1);
    EXPECT_TRUE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()) - 1, 1, nodes, links, &why)) << "last link cut off";

    // Counts whose records would overflow 32-bit arithmetic.
    bytes = indexBytes(0, 0);
    // 0x08000000 * 32 = 2^32, so in 32-bit arithmetic the nodes would seem to take no bytes at
    // all.
    putU32(bytes, 0, 0x08000000u); // 32 x N wraps to 0 in 32 bits
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));
    putU32(bytes, 0, 0);
    // 0x20000000 * 8 = 2^32, the same wrap for links.
    putU32(bytes, 4, 0x20000000u); // 8 x L wraps to 0
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));

    bytes = indexBytes(2, 1);
    putU32(bytes, 8 + 28, 2); // root's end link beyond L
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));
    bytes = indexBytes(2, 1);
    putU32(bytes, 8 + 24, 1);
    putU32(bytes, 8 + 28, 0); // first after end
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));
    bytes = indexBytes(2, 1);
    // With two nodes, links start at 8 + 64; this sets the first link's node field to 2, one past
    // the last node.
    putU32(bytes, 8 + 64, 2); // child node 2 of 2
    EXPECT_FALSE(parseIndex(bytes.data(), int(bytes.size()), 1, nodes, links, &why));

    EXPECT_FALSE(parseIndex(bytes.data(), 7, 1, nodes, links, &why)) << "no room for the counts";
    // A zero-length index is accepted and yields no nodes.
    EXPECT_TRUE(parseIndex(bytes.data(), 0, 1, nodes, links, &why)) << "an empty index";
    EXPECT_TRUE(nodes.empty());
}
