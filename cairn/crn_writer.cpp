/*
 * Streams a .crn file to disk in a fixed order of calls. `begin` writes a zeroed header
 * placeholder. Each `addPatch` validates one mesh, encodes it raw or compressed, and appends it at
 * the next 256-byte boundary; it also grows the position box and the vertex and face totals.
 * `finish` validates the node/link index, writes the patch table and the index after the last
 * patch, then seeks back to overwrite the header. `m_open` rejects calls made outside
 * begin…finish. `fitSharedGrid` changes the encoding options only for patches added after it.
 * Every failure leaves its reason in `m_error`.
 */
#include "cairn/crn_writer.h"

#include "cairn/patch_geometry.h"
#include "cairn/tcomp/position_quantizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace cn {

CrnWriter::CrnWriter(const QString &path) : m_file(path)
{
    for (int a = 0; a < 3; ++a) {
        // The box starts inverted, so the first position sets both bounds. With no patches,
        // enclosingSphere ignores the box.
        m_lo[a] = std::numeric_limits<float>::max();
        m_hi[a] = -std::numeric_limits<float>::max();
    }
}

CrnWriter::~CrnWriter() = default;

bool CrnWriter::failWith(const QString &reason)
{
    m_error = reason;
    return false;
}

bool CrnWriter::begin(const Options &options)
{
    m_options = options;
    // The default Header sets radius -1; finish overwrites it.
    m_header = Header();
    m_header.magic = FILE_IDENTIFIER;
    m_header.vertex = standardVertexSignature(options.normals, options.colors);
    // A point cloud gets an empty face signature.
    m_header.face = options.faces ? standardFaceSignature() : Signature();
    m_header.compression = options.compressed ? COMPRESSION_TCOMP : 0;
    m_patches.clear();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failWith(m_file.errorString());
    // The header is written last, when the table offsets are known; until then zeros.
    const std::vector<char> placeholder(HEADER_SIZE, 0);
    // The 96-byte placeholder means the first patch lands at byte 256, the first 256-byte boundary
    // after it.
    if (m_file.write(placeholder.data(), HEADER_SIZE) != HEADER_SIZE)
        return failWith(m_file.errorString());
    m_open = true;
    return true;
}

bool CrnWriter::fitSharedGrid(const std::vector<const PatchData *> &finestPatches)
{
    if (!m_options.compressed)
        return true;
    tcomp::ModelGrid grid;
    for (const PatchData *patch : finestPatches)
        grid.addPatch(patch->positions);
    int exponent = 0;
    // If no exponent fits the coordinate bits, the function fails and the options stay unchanged.
    if (!grid.exponent(m_options.encoding.coordinateBits, exponent))
        return failWith(QStringLiteral("positions too far apart for one quantization grid"));
    // Patches that were already written keep the encoding they were written with.
    m_options.encoding.sharedGrid = true;
    m_options.encoding.gridExponent = exponent;
    return true;
}

bool CrnWriter::checkMesh(const PatchData &mesh)
{
    const size_t nvert = size_t(mesh.vertexCount());
    // The raw layout stores both counts as 16-bit values, so neither count may exceed 65535.
    if (mesh.positions.size() != 3 * nvert || nvert > 65535 || size_t(mesh.faceCount()) > 65535
        || mesh.faces.size() % 3 != 0)
        return failWith(QStringLiteral("patch counts out of range"));
    // A model's patches all carry the same attributes: normals are 3 floats per vertex and colours
    // 4 values per vertex, both only when the options enable them, and faces only when the model
    // has faces.
    if (mesh.normals.size() != (m_options.normals ? 3 * nvert : 0)
        || mesh.colours.size() != (m_options.colors ? 4 * nvert : 0) || (!m_options.faces && !mesh.faces.empty()))
        return failWith(QStringLiteral("patch attributes do not match the model's"));
    for (uint16_t v : mesh.faces)
        if (v >= nvert)
            return failWith(QStringLiteral("face index out of range"));
    return true;
}

int CrnWriter::addPatch(const PatchData &mesh)
{
    const int16_t noCone[4] = {0, 0, 0, 0};
    return addPatch(mesh, boundingSphere(mesh.positions), noCone);
}

int CrnWriter::addPatch(const PatchData &mesh, const Sphere &sphere, const int16_t cone[4])
{
    if (!m_open) {
        failWith(QStringLiteral("writer not open"));
        return -1;
    }
    // The patch cap keeps the whole patch table within INT_MAX bytes, which is the int size that
    // parsePatchTable takes.
    if (!checkMesh(mesh) || m_patches.size() >= size_t(INT_MAX / PATCH_RECORD_SIZE))
        return -1;
    const std::vector<char> bytes = encode(mesh);
    // encode has already recorded the reason.
    if (bytes.empty())
        return -1;
    PatchRecord record;
    record.sphere = sphere;
    std::copy(cone, cone + 4, record.cone);
    if (!writeAligned(bytes, record))
        return -1;
    // The box is widened only after the write succeeded, so a rejected patch does not grow the
    // model sphere.
    for (size_t i = 0; i < mesh.positions.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            m_lo[a] = std::min(m_lo[a], mesh.positions[i + size_t(a)]);
            m_hi[a] = std::max(m_hi[a], mesh.positions[i + size_t(a)]);
        }
    m_header.totals[0] += uint64_t(mesh.vertexCount());
    m_header.totals[1] += uint64_t(mesh.faceCount());
    m_patches.push_back(record);
    // The returned index is the patch's position in the table, and it is the value a LinkRecord's
    // `patch` field must hold.
    return int(m_patches.size() - 1);
}

// Pads the file to the next 256-byte boundary and writes the patch there.
bool CrnWriter::writeAligned(const std::vector<char> &bytes, PatchRecord &record)
{
    const qint64 position = m_file.pos();
    // This rounds up to the next multiple of 256: position 300 gives 512, stored as offset 2.
    const qint64 aligned = (position + PATCH_ALIGNMENT - 1) / PATCH_ALIGNMENT * PATCH_ALIGNMENT;
    // PatchRecord stores the offset as a 32-bit count of 256-byte units and the size in 32 bits,
    // so larger values cannot be recorded.
    if (aligned / PATCH_ALIGNMENT > qint64(UINT32_MAX) || bytes.size() > size_t(INT_MAX))
        return failWith(QStringLiteral("file too large"));
    const std::vector<char> padding(size_t(aligned - position), 0);
    if (m_file.write(padding.data(), qint64(padding.size())) != qint64(padding.size())
        || m_file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return failWith(m_file.errorString());
    record.offset = uint32_t(aligned / PATCH_ALIGNMENT);
    record.size = uint32_t(bytes.size());
    return true;
}

bool CrnWriter::checkIndex(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links)
{
    // These are the same checks parseIndex applies on reading, so an index accepted here also
    // parses back.
    for (const NodeRecord &node : nodes)
        if (node.first_link > node.end_link || node.end_link > links.size())
            return failWith(QStringLiteral("node links out of range"));
    for (const LinkRecord &link : links)
        if (link.node >= nodes.size() || link.patch >= m_patches.size())
            return failWith(QStringLiteral("link to a missing node or patch"));
    const uint64_t size = INDEX_PREAMBLE_SIZE + uint64_t(nodes.size()) * NODE_RECORD_SIZE
                          + uint64_t(links.size()) * LINK_RECORD_SIZE;
    // The index size must fit the int that parseIndex takes.
    if (size > uint64_t(INT_MAX))
        return failWith(QStringLiteral("index too large"));
    return true;
}

bool CrnWriter::writeTables(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links)
{
    std::vector<char> table(m_patches.size() * PATCH_RECORD_SIZE);
    for (size_t i = 0; i < m_patches.size(); ++i)
        writePatchRecord(m_patches[i], table.data() + i * PATCH_RECORD_SIZE);
    std::vector<char> index(INDEX_PREAMBLE_SIZE + nodes.size() * NODE_RECORD_SIZE + links.size() * LINK_RECORD_SIZE);
    const uint32_t counts[2] = {uint32_t(nodes.size()), uint32_t(links.size())};
    // The preamble holds the node count, then the link count, each as a little-endian 32-bit
    // value, matching the getU32 reads in parseIndex.
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 4; ++b)
            index[size_t(4 * c + b)] = char((counts[c] >> (8 * b)) & 0xff);
    char *p = index.data() + INDEX_PREAMBLE_SIZE;
    for (const NodeRecord &node : nodes)
        writeNodeRecord(node, p), p += NODE_RECORD_SIZE;
    for (const LinkRecord &link : links)
        writeLinkRecord(link, p), p += LINK_RECORD_SIZE;

    m_header.patch_count = uint32_t(m_patches.size());
    // The tables follow the last patch directly, with no alignment padding.
    m_header.patch_table_offset = uint64_t(m_file.pos());
    m_header.index_offset = m_header.patch_table_offset + table.size();
    m_header.index_size = uint32_t(index.size());
    // A failed write leaves `m_error` unset here; finish fills it in from the file's error string.
    return m_file.write(table.data(), qint64(table.size())) == qint64(table.size())
           && m_file.write(index.data(), qint64(index.size())) == qint64(index.size());
}

Sphere CrnWriter::enclosingSphere() const
{
    Sphere sphere;
    // With no patches, the default sphere is returned: centre zero and radius 0.
    if (m_patches.empty())
        return sphere;
    for (int a = 0; a < 3; ++a)
        sphere.center[a] = 0.5f * (m_lo[a] + m_hi[a]);
    for (const PatchRecord &p : m_patches) {
        float d2 = 0;
        for (int a = 0; a < 3; ++a)
            d2 += (p.sphere.center[a] - sphere.center[a]) * (p.sphere.center[a] - sphere.center[a]);
        sphere.radius = std::max(sphere.radius, std::sqrt(d2) + p.sphere.radius);
    }
    return sphere;
}

bool CrnWriter::finish(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links,
                       const Sphere *modelSphere)
{
    if (!m_open)
        return failWith(QStringLiteral("writer not open"));
    // Clearing `m_open` first means any later addPatch or finish fails, whether or not this call
    // succeeds.
    m_open = false;
    if (!checkIndex(nodes, links)) {
        // The file is left holding its patches behind the zeroed placeholder header.
        m_file.close();
        return false;
    }
    m_header.sphere = modelSphere ? *modelSphere : enclosingSphere();
    char header[HEADER_SIZE];
    const bool written = writeTables(nodes, links);
    // The header is serialised only after writeTables has set patch_count, both offsets and
    // index_size.
    writeHeader(m_header, header);
    // Seeking to 0 overwrites the placeholder. Because && short-circuits, no step runs after the
    // first one that fails.
    const bool ok = written && m_file.seek(0) && m_file.write(header, HEADER_SIZE) == HEADER_SIZE && m_file.flush();
    if (!ok)
        m_error = m_file.errorString();
    m_file.close();
    return ok;
}

} // namespace cn

namespace cn {

namespace {

template <typename T> char *append(const std::vector<T> &from, char *to)
{
    // The elements' in-memory bytes are copied as they are, with none of the little-endian
    // conversion that the records get.
    const size_t bytes = sizeof(T) * from.size();
    // An empty vector is skipped, so its possibly null data() is never passed to memcpy.
    if (bytes > 0)
        std::memcpy(to, from.data(), bytes);
    return to + bytes;
}

} // namespace

// The raw layout: counts, each attribute block in turn, then the faces (none for a point cloud).
std::vector<char> CrnWriter::rawBytes(const PatchData &mesh) const
{
    // Both counts fit in 16 bits because checkMesh ran before this.
    const uint16_t counts[2] = {uint16_t(mesh.vertexCount()), uint16_t(mesh.faceCount())};
    // The buffer is zero-filled and sized by rawPatchSize from the model's signatures, so the
    // blocks below fill it exactly when the attributes match them.
    std::vector<char> bytes(size_t(rawPatchSize(m_header, counts[0], counts[1])), 0);
    std::memcpy(bytes.data(), counts, 4);
    char *p = append(mesh.positions, bytes.data() + 4);
    p = append(mesh.normals, p);
    p = append(mesh.colours, p);
    // A point cloud has no faces, so nothing is appended.
    append(mesh.faces, p);
    return bytes;
}

std::vector<char> CrnWriter::encode(const PatchData &mesh)
{
    std::vector<char> bytes;
    if (!m_options.compressed)
        bytes = rawBytes(mesh);
    else if (!PatchEncoder(m_options.encoding).encode(mesh, m_header.vertex, bytes))
        bytes.clear();
    // An empty result is the failure signal for both paths; raw bytes are never empty because they
    // always hold the 4 count bytes.
    if (bytes.empty())
        failWith(QStringLiteral("patch cannot be encoded"));
    return bytes;
}

} // namespace cn
