/*
 * Reads one restricted binary PLY layout straight from a memory-mapped file into a PolyMesh.
 * parseHeader walks the text header with nextLine and records in a VertexLayout where each wanted
 * vertex property sits, refusing anything it does not know. readVertices then decodes the
 * fixed-size vertex records, and readTriangles decodes the face records that follow them.
 * readBinaryTrianglePly ties these together, checks the counts against the file size before
 * anything is allocated, and leaves the mesh empty whenever it returns false.
 */
#include "mesh/ply_binary_reader.h"

#include <QFile>
#include <QtGlobal>

#include <cstring>
#include <new>

#include "mesh/poly_mesh.h"

namespace {

const qint64 kLongestHeaderLine = 1024;

// Where each known vertex property sits in a vertex record; -1 when absent.
struct VertexLayout
{
    // Offsets are bytes from the record start, assigned in header order: a header listing x y z
    // red green blue gives offsets 0, 4, 8, 12, 13, 14 and a stride of 15.
    enum Field { X, Y, Z, NX, NY, NZ, Red, Green, Blue, Alpha, FieldCount };
    int offset[FieldCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int stride = 0;

    bool has(Field f) const { return offset[f] >= 0; }
    bool hasNormals() const { return has(NX) && has(NY) && has(NZ); }
    bool hasColours() const { return has(Red) && has(Green) && has(Blue); }
    // Requires the three coordinates. Normals and colours are all or nothing, and alpha is
    // accepted only alongside red, green and blue, so a header with nx alone, or alpha alone, is
    // refused.
    bool complete() const
    {
        const bool someNormal = has(NX) || has(NY) || has(NZ);
        const bool someColour = has(Red) || has(Green) || has(Blue) || has(Alpha);
        return has(X) && has(Y) && has(Z) && (!someNormal || hasNormals()) && (!someColour || hasColours());
    }
};

struct Header
{
    // -1 marks an element not yet declared; parseHeader relies on this to require vertex before
    // face and to allow one declaration of each.
    qint64 vertexCount = -1;
    qint64 faceCount = -1;
    VertexLayout vertex;
    // 0 until the face list property is seen; parseHeader only ever sets 4.
    int indexSize = 0; // of the face list's entries
    // Byte offset just past the end_header line, where the vertex records begin.
    qint64 bodyStart = 0;
};

// Consumes one header line; false at the end of the bytes.
bool nextLine(const uchar *bytes, qint64 size, qint64 &at, QByteArray &line)
{
    // A header with no newline left ends parsing as a failure, as does a line longer than
    // kLongestHeaderLine bytes.
    const void *end = at < size ? std::memchr(bytes + at, '\n', size_t(size - at)) : nullptr;
    if (!end)
        return false;
    const qint64 stop = static_cast<const uchar *>(end) - bytes;
    if (stop - at > kLongestHeaderLine)
        return false;
    line = QByteArray(reinterpret_cast<const char *>(bytes + at), int(stop - at)).trimmed();
    // Skips the newline, so the next call starts on the following line.
    at = stop + 1;
    return true;
}

bool addVertexProperty(VertexLayout &layout, const QList<QByteArray> &words)
{
    static const char *const names[VertexLayout::FieldCount] = {"x",   "y",     "z",    "nx",   "ny",
                                                                 "nz", "red", "green", "blue", "alpha"};
    // Expects exactly the words property, type and name.
    if (words.size() != 3)
        return false;
    for (int f = 0; f < VertexLayout::FieldCount; ++f) {
        // A field already set is skipped, so a repeated property name reaches the false at the end
        // and the header is refused.
        if (words[2] != names[f] || layout.has(VertexLayout::Field(f)))
            continue;
        const bool colour = f >= VertexLayout::Red;
        const QByteArray &type = words[1];
        const bool typeFits = colour ? (type == "uchar" || type == "uint8") : (type == "float" || type == "float32");
        if (!typeFits)
            return false;
        layout.offset[f] = layout.stride;
        // Colours take one byte and the other fields four-byte floats, which is why only those
        // types pass.
        layout.stride += colour ? 1 : 4;
        return true;
    }
    return false; // a property Assimp might read into something: its business
}

bool parseHeader(const uchar *bytes, qint64 size, Header &header)
{
    qint64 at = 0;
    QByteArray line;
    // Only the exact magic line and little-endian format line are accepted, after trimming
    // whitespace.
    if (!nextLine(bytes, size, at, line) || line != "ply")
        return false;
    if (!nextLine(bytes, size, at, line) || line != "format binary_little_endian 1.0")
        return false;
    QByteArray element;
    while (nextLine(bytes, size, at, line)) {
        // simplified collapses runs of spaces, so split yields one word per token.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words[0] == "comment" || words[0] == "obj_info")
            continue;
        if (words[0] == "end_header") {
            header.bodyStart = at;
            // Succeeds only with both elements non-empty, a complete vertex layout and a face list
            // declared.
            return header.vertexCount > 0 && header.faceCount > 0 && header.vertex.complete() && header.indexSize > 0;
        }
        bool ok = false;
        if (words[0] == "element" && words.size() == 3) {
            const qint64 count = words[2].toLongLong(&ok);
            if (!ok || count < 0)
                return false;
            element = words[1];
            // Vertex must come first and face second. Any other element, or a repeat, is refused,
            // because the body is read as exactly these two blocks.
            if (element == "vertex" && header.vertexCount < 0 && header.faceCount < 0)
                header.vertexCount = count;
            else if (element == "face" && header.vertexCount >= 0 && header.faceCount < 0)
                header.faceCount = count;
            else
                return false;
        } else if (words[0] == "property" && element == "vertex") {
            if (!addVertexProperty(header.vertex, words))
                return false;
        } else if (words[0] == "property" && element == "face") {
            // The face element must hold exactly one property: a list with a one-byte count and
            // 32-bit entries. readTriangles reads these as uint32_t whether signed or not.
            const bool list = words.size() == 5 && words[1] == "list" && (words[2] == "uchar" || words[2] == "uint8")
                              && (words[4] == "vertex_indices" || words[4] == "vertex_index");
            const bool index32 = words.size() == 5
                                 && (words[3] == "int" || words[3] == "uint" || words[3] == "int32" || words[3] == "uint32");
            if (!list || !index32 || header.indexSize != 0)
                return false;
            header.indexSize = 4;
        } else {
            return false;
        }
    }
    // The bytes ran out before end_header.
    return false;
}

float floatAt(const uchar *record, int offset)
{
    float value;
    // Records are packed and offsets need not be aligned for float, hence the byte copy.
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void readVertices(const uchar *body, const Header &header, PolyMesh &mesh)
{
    const VertexLayout &layout = header.vertex;
    // The caller has checked that vertexCount * stride bytes lie inside the mapping before this
    // runs.
    mesh.vertices.resize(size_t(header.vertexCount));
    for (qint64 i = 0; i < header.vertexCount; ++i) {
        const uchar *record = body + i * layout.stride;
        MeshVertex &v = mesh.vertices[size_t(i)];
        v.position = qvx::Point3f(floatAt(record, layout.offset[VertexLayout::X]),
                                  floatAt(record, layout.offset[VertexLayout::Y]),
                                  floatAt(record, layout.offset[VertexLayout::Z]));
        if (layout.hasNormals())
            v.normal = qvx::Point3f(floatAt(record, layout.offset[VertexLayout::NX]),
                                    floatAt(record, layout.offset[VertexLayout::NY]),
                                    floatAt(record, layout.offset[VertexLayout::NZ]));
        if (layout.hasColours()) {
            v.color[0] = record[layout.offset[VertexLayout::Red]];
            v.color[1] = record[layout.offset[VertexLayout::Green]];
            v.color[2] = record[layout.offset[VertexLayout::Blue]];
            // Without an alpha property the vertex keeps its default alpha of 255.
            if (layout.has(VertexLayout::Alpha))
                v.color[3] = record[layout.offset[VertexLayout::Alpha]];
        }
    }
}

// False on anything but a triangle of existing vertices, or a body of
// another length than the counts give.
bool readTriangles(const uchar *faces, qint64 bytes, const Header &header, PolyMesh &mesh)
{
    // Each record is a count byte followed by three 4-byte indices, 13 bytes in all, so 100 faces
    // need exactly 1300 bytes after the vertices, with nothing trailing.
    const qint64 record = 1 + 3 * header.indexSize;
    if (bytes != header.faceCount * record)
        return false;
    mesh.faces.resize(size_t(header.faceCount));
    for (qint64 f = 0; f < header.faceCount; ++f) {
        const uchar *at = faces + f * record;
        // The count byte must be 3: a quad or larger polygon refuses the whole file.
        if (at[0] != 3)
            return false;
        uint32_t corners[3];
        std::memcpy(corners, at + 1, sizeof corners);
        // Every index must name a vertex that was read, so later code can index vertices without
        // checking.
        for (uint32_t corner : corners)
            if (corner >= uint64_t(header.vertexCount))
                return false;
        std::memcpy(mesh.faces[size_t(f)].vertex, corners, sizeof corners);
    }
    return true;
}

} // namespace

bool readBinaryTrianglePly(PolyMesh &mesh, const QString &path)
{
    mesh.clear();
    // Values are copied bytewise into float and uint32_t, which matches the file's byte order only
    // on a little-endian host.
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const qint64 size = file.size();
    // The mapping stays valid while file is open, which lasts to the end of this function.
    const uchar *bytes = file.map(0, size);
    Header header;
    // Every record takes at least a byte: larger counts are forged, and would
    // overflow the sizes computed from them.
    if (!bytes || !parseHeader(bytes, size, header) || header.vertexCount > size || header.faceCount > size
        || header.vertexCount >= qint64(UINT32_MAX))
        return false;
    // This cannot overflow: vertexCount is at most the file size and the stride at most 28 bytes
    // (six floats and four colour bytes).
    const qint64 vertexBytes = header.vertexCount * header.vertex.stride;
    if (vertexBytes > size - header.bodyStart)
        return false;
    // resize can throw for counts that pass the size checks but exceed memory; the catch turns
    // that into an ordinary failure with an empty mesh.
    try {
        readVertices(bytes + header.bodyStart, header, mesh);
        const qint64 faceStart = header.bodyStart + vertexBytes;
        // Passing the exact remaining length lets readTriangles refuse a body that is short or has
        // trailing bytes.
        if (!readTriangles(bytes + faceStart, size - faceStart, header, mesh)) {
            mesh.clear();
            return false;
        }
    } catch (const std::bad_alloc &) {
        mesh.clear();
        return false;
    }
    // Face normals are always derived, vertex normals only when the file supplied none, so stored
    // normals are kept.
    mesh.updateFaceNormals();
    if (!header.vertex.hasNormals())
        mesh.updateVertexNormals();
    return true;
}
