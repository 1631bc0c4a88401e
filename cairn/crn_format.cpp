/*
 * Converts between the little-endian byte records of a .crn file and the Header, PatchRecord,
 * NodeRecord and LinkRecord structs, reading and writing every field at a fixed byte offset.
 * Parsers fill local copies, then check counts, sizes and cross-references against each other, and
 * only then hand results to the caller. On failure they return false and, when `why` is non-null,
 * store a reason there. The write functions use the same offsets as the parsers, so a written
 * record parses back to the same values.
 */
#include "cairn/crn_format.h"

#include <climits>
#include <cstring>

namespace cn {

namespace {

// Little-endian access that does not depend on the host's byte order or alignment.
uint16_t getU16(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    // Assembles the value byte by byte, low byte first: the bytes 0x34, 0x12 give 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t getU32(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    // Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more is never
    // shifted into the sign bit of an int.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint64_t getU64(const char *p)
{
    // The low 32-bit word comes first in the file.
    return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32);
}

float getF32(const char *p)
{
    const uint32_t bits = getU32(p);
    float value;
    // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void putU16(char *p, uint16_t v)
{
    p[0] = char(v & 0xff);
    p[1] = char(v >> 8);
}

void putU32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

void putU64(char *p, uint64_t v)
{
    putU32(p, uint32_t(v));
    putU32(p + 4, uint32_t(v >> 32));
}

void putF32(char *p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(p, bits);
}

// A sphere takes 16 bytes: the three centre coordinates, then the radius.
Sphere getSphere(const char *p)
{
    Sphere s;
    for (int i = 0; i < 3; ++i)
        s.center[i] = getF32(p + 4 * i);
    s.radius = getF32(p + 12);
    return s;
}

void putSphere(char *p, const Sphere &s)
{
    for (int i = 0; i < 3; ++i)
        putF32(p + 4 * i, s.center[i]);
    putF32(p + 12, s.radius);
}

void putSignature(char *p, const Signature &sig)
{
    for (int i = 0; i < Signature::kAttributes; ++i) {
        // Each attribute takes two bytes: its type code, then its component count.
        p[2 * i] = char(sig[i].type);
        p[2 * i + 1] = char(sig[i].count);
    }
}

void fail(QString *why, const QString &reason)
{
    // `why` may be null; the caller still sees the failure through the false it returns.
    if (why)
        *why = reason;
}

// Type codes above 8 have no known component size.
bool knownTypes(const Signature &sig)
{
    for (const AttributeDescriptor &a : sig.attributes)
        if (a.present() && a.componentSize() == 0)
            return false;
    return true;
}

// An attribute the renderer draws must be absent or have exactly the layout it draws.
bool drawable(const AttributeDescriptor &a, int components, uint32_t componentBytes)
{
    // For example, a normal attribute must have 3 components of 2 bytes each, or be absent.
    return !a.present() || (a.count == components && a.componentSize() == componentBytes);
}

bool validSignatures(const Header &h, QString *why)
{
    if (!knownTypes(h.vertex) || !knownTypes(h.face)) {
        fail(why, QStringLiteral("unknown attribute type"));
        return false;
    }
    const AttributeDescriptor &position = h.vertex[Signature::kPosition];
    // Positions are the only attribute that must be present.
    if (!position.present() || !drawable(position, 3, 4)) {
        fail(why, QStringLiteral("positions are not three 32-bit values"));
        return false;
    }
    if (!drawable(h.vertex[Signature::kNormal], 3, 2) || !drawable(h.vertex[Signature::kColour], 4, 1)
        || !drawable(h.face[Signature::kIndices], 3, 2)) {
        fail(why, QStringLiteral("normal, colour or index layout not supported"));
        return false;
    }
    return true;
}

// A block [offset, offset + size) must be addressable by a signed 64-bit file position.
bool addressable(uint64_t offset, uint64_t size)
{
    // The second test subtracts instead of adding, so offset + size is never computed and cannot
    // wrap: offset INT64_MAX with size 1 fails.
    return offset <= uint64_t(INT64_MAX) && size <= uint64_t(INT64_MAX) - offset;
}

} // namespace

bool parseHeader(const char *bytes, int size, Header &h, QString *why)
{
    if (size < HEADER_SIZE) {
        fail(why, QStringLiteral("header truncated"));
        return false;
    }
    // Parsing goes into a local, so `h` is unchanged by any failure; it is assigned only at the
    // end.
    Header parsed;
    parsed.magic = getU32(bytes);
    parsed.vertex = Signature::fromBytes(bytes + 4);
    parsed.face = Signature::fromBytes(bytes + 20);
    // Bytes 37 to 39 are not read; writeHeader leaves them zero.
    parsed.compression = uint8_t(bytes[36]);
    parsed.patch_count = getU32(bytes + 40);
    parsed.index_size = getU32(bytes + 44);
    parsed.totals[0] = getU64(bytes + 48);
    parsed.totals[1] = getU64(bytes + 56);
    parsed.sphere = getSphere(bytes + 64);
    parsed.patch_table_offset = getU64(bytes + 80);
    parsed.index_offset = getU64(bytes + 88);

    if (!validSignatures(parsed, why))
        return false;
    // The product is formed in 64 bits: 0xFFFFFFFF patches of 36 bytes is about 1.5e11 bytes,
    // which exceeds INT_MAX and fails, matching the int sizes the parsers take.
    const uint64_t tableBytes = uint64_t(parsed.patch_count) * PATCH_RECORD_SIZE;
    if (tableBytes > uint64_t(INT_MAX) || parsed.index_size > uint32_t(INT_MAX)) {
        fail(why, QStringLiteral("patch table or index too large"));
        return false;
    }
    if (!addressable(parsed.patch_table_offset, tableBytes)
        || !addressable(parsed.index_offset, parsed.index_size)) {
        fail(why, QStringLiteral("patch table or index beyond any file"));
        return false;
    }
    // An index of size zero is allowed (parseIndex reads it as having no nodes); any other index
    // must hold at least the 8-byte preamble of node and link counts.
    if (parsed.index_size != 0 && parsed.index_size < uint32_t(INDEX_PREAMBLE_SIZE)) {
        fail(why, QStringLiteral("index truncated"));
        return false;
    }
    h = parsed;
    return true;
}

bool parsePatchTable(const char *bytes, int size, uint32_t count, std::vector<PatchRecord> &patches,
                     QString *why)
{
    // A negative size is rejected first, so the cast to uint64_t that follows never wraps.
    if (size < 0 || uint64_t(size) < uint64_t(count) * PATCH_RECORD_SIZE) {
        fail(why, QStringLiteral("patch table truncated"));
        return false;
    }
    // The vector is resized only after the size check has passed.
    patches.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Record layout: offset, size and reserved at 0, 4 and 8, sphere at 12, and four 16-bit
        // cone values at 28 to 35.
        const char *p = bytes + uint64_t(i) * PATCH_RECORD_SIZE;
        PatchRecord &r = patches[i];
        r.offset = getU32(p);
        r.size = getU32(p + 4);
        r.reserved = getU32(p + 8);
        r.sphere = getSphere(p + 12);
        for (int c = 0; c < 4; ++c)
            r.cone[c] = int16_t(getU16(p + 28 + 2 * c));
    }
    return true;
}

bool parseIndex(const char *bytes, int size, uint32_t patchCount, std::vector<NodeRecord> &nodes,
                std::vector<LinkRecord> &links, QString *why)
{
    // The outputs are cleared first, so after any failure both are empty.
    nodes.clear();
    links.clear();
    if (size == 0)
        return true; // an empty index: a model without nodes
    if (size < INDEX_PREAMBLE_SIZE) {
        fail(why, QStringLiteral("index truncated"));
        return false;
    }
    const uint32_t n = getU32(bytes);
    const uint32_t l = getU32(bytes + 4);
    // The sum is formed in 64 bits so that huge counts cannot wrap. With 2 nodes and 3 links it is
    // 8 + 64 + 24 = 96 bytes.
    const uint64_t needed = INDEX_PREAMBLE_SIZE + uint64_t(n) * NODE_RECORD_SIZE + uint64_t(l) * LINK_RECORD_SIZE;
    if (needed > uint64_t(size)) {
        fail(why, QStringLiteral("node or link count does not fit the index"));
        return false;
    }
    std::vector<NodeRecord> parsedNodes(n);
    const char *p = bytes + INDEX_PREAMBLE_SIZE;
    for (NodeRecord &node : parsedNodes) {
        node.sphere = getSphere(p);
        node.error = getF32(p + 16);
        node.reserved = getU32(p + 20);
        node.first_link = getU32(p + 24);
        node.end_link = getU32(p + 28);
        // [first_link, end_link) is a half-open range into the links, so end_link may equal the
        // link count.
        if (node.first_link > node.end_link || node.end_link > l) {
            fail(why, QStringLiteral("node links out of range"));
            return false;
        }
        p += NODE_RECORD_SIZE;
    }
    std::vector<LinkRecord> parsedLinks(l);
    for (LinkRecord &link : parsedLinks) {
        link.node = getU32(p);
        link.patch = getU32(p + 4);
        // Every link must name an existing node and a patch below patchCount; this is what lets
        // later code index by these values without further checks.
        if (link.node >= n || link.patch >= patchCount) {
            fail(why, QStringLiteral("link to a missing node or patch"));
            return false;
        }
        p += LINK_RECORD_SIZE;
    }
    // The parsed vectors are swapped in only after every record has passed.
    nodes.swap(parsedNodes);
    links.swap(parsedLinks);
    return true;
}

uint64_t rawPatchSize(const Header &header, uint32_t nvert, uint32_t nface)
{
    // The leading 4 is the two 16-bit counts. For example, with 12-byte vertices and 6-byte faces,
    // 100 vertices and 50 faces take 4 + 1200 + 300 = 1504 bytes.
    return 4 + uint64_t(header.vertex.size()) * nvert + uint64_t(header.face.size()) * nface;
}

void writeHeader(const Header &h, char *out)
{
    // Zeroing first fills the bytes that no field covers, such as 37 to 39.
    std::memset(out, 0, HEADER_SIZE);
    putU32(out, h.magic);
    putSignature(out + 4, h.vertex);
    putSignature(out + 20, h.face);
    out[36] = char(h.compression);
    putU32(out + 40, h.patch_count);
    putU32(out + 44, h.index_size);
    putU64(out + 48, h.totals[0]);
    putU64(out + 56, h.totals[1]);
    putSphere(out + 64, h.sphere);
    putU64(out + 80, h.patch_table_offset);
    putU64(out + 88, h.index_offset);
}

void writePatchRecord(const PatchRecord &r, char *out)
{
    putU32(out, r.offset);
    putU32(out + 4, r.size);
    putU32(out + 8, r.reserved);
    putSphere(out + 12, r.sphere);
    for (int c = 0; c < 4; ++c)
        putU16(out + 28 + 2 * c, uint16_t(r.cone[c]));
}

void writeNodeRecord(const NodeRecord &node, char *out)
{
    putSphere(out, node.sphere);
    putF32(out + 16, node.error);
    putU32(out + 20, node.reserved);
    putU32(out + 24, node.first_link);
    putU32(out + 28, node.end_link);
}

void writeLinkRecord(const LinkRecord &link, char *out)
{
    putU32(out, link.node);
    putU32(out + 4, link.patch);
}

} // namespace cn
