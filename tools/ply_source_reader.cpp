/*
 * Reads binary PLY files into a welded source mesh. open parses the header into a Layout; read
 * streams the body through Body, skips unused elements, welds vertex positions in memory with
 * PositionIndex or, once keepOnDisk has named a scratch folder, with BucketWelder and scratch
 * files, and translates each face's indices through m_welded, the input-to-source vertex table.
 * Triangles go to mesh.triangles or, given an output callback, out in batches. File normals and
 * colours are averaged per source vertex; without file normals, vertex normals are summed from
 * area-weighted face normals, on a helper thread in memory or by replaying the triangles range by
 * range on disk.
 */
#include "tools/ply_source_reader.h"

#include "math/point3f.h"
#include "tools/attribute_ranges.h"
#include "tools/bucket_welder.h"
#include "tools/huge_pages.h"
#include "tools/parallel_for.h"
#include "tools/position_index.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace cn {

namespace {

// Marks an input vertex with no source vertex (a non-finite position); open keeps the vertex count
// below it, so no real number equals it.
const uint32_t NONE = UINT32_MAX;
// Header lines are read only while the file position is under 1 MiB; a header without end_header
// by then is Unsupported.
const size_t MAX_HEADER_BYTES = size_t(1) << 20;
// A record, face head or index list larger than this buffer cannot be taken and ends the read as
// Unsupported.
const size_t BUFFER_BYTES = size_t(4) << 20;
// Most memory the sums of face normals take at once in a build on disk.
const size_t NORMAL_SUM_BYTES = size_t(1) << 29;

// About how long the passes take, in seconds per input vertex or face, for
// the progress.
const struct
{
    // planPasses multiplies each cost by the declared vertex or face count, and the face normal
    // cost also by the number of vertex ranges.
    double weldVertex = 1.6e-7;   // read and weld in memory
    double bucketVertex = 3.2e-7; // read and file by hash
    double bucketWeld = 1.4e-7;   // weld the files
    double vertexAgain = 0.3e-7;  // read again for the positions in order
    double face = 2.5e-7;         // read, sum normals or file for a build on disk
    double faceNormal = 1.1e-7;   // a range's sums over the faces on disk
} PASS_COST;

enum class Type { None, Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };

// Takes both the short and the sized type names; any other name gives None, which open turns into
// Unsupported.
Type typeNamed(const QByteArray &name)
{
    static const struct { const char *name; Type type; } names[] = {
        {"char", Type::Int8},     {"int8", Type::Int8},       {"uchar", Type::Uint8},    {"uint8", Type::Uint8},
        {"short", Type::Int16},   {"int16", Type::Int16},     {"ushort", Type::Uint16},  {"uint16", Type::Uint16},
        {"int", Type::Int32},     {"int32", Type::Int32},     {"uint", Type::Uint32},    {"uint32", Type::Uint32},
        {"float", Type::Float32}, {"float32", Type::Float32}, {"double", Type::Float64}, {"float64", Type::Float64}};
    for (const auto &n : names)
        if (name == n.name)
            return n.type;
    return Type::None;
}

// Bytes of one value; the default covers Int32, Uint32, Float32 and None.
size_t sizeOf(Type type)
{
    switch (type) {
    case Type::Int8: case Type::Uint8: return 1;
    case Type::Int16: case Type::Uint16: return 2;
    case Type::Float64: return 8;
    default: return 4;
    }
}

// None counts as an integer here; open rejects None types before asking.
bool isInteger(Type type) { return type != Type::Float32 && type != Type::Float64; }

uint8_t colourByte(float c)
{
    // As the generic readers convert colours; NaN gives 0.
    const float clamped = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
    return uint8_t(clamped * 255.0f + 0.5f);
}

bool finite3(const float *p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

int16_t normalComponent(double c)
{
    // Scales a unit component to int16 and clamps to ±32767, so -1 and 1 map symmetrically; 0.5
    // gives round(16383.5) = 16384.
    const double scaled = std::round(c * 32767.0);
    return int16_t(scaled > 32767.0 ? 32767 : (scaled < -32767.0 ? -32767 : scaled));
}

// A vertex normal from doubles; false when it is zero.
bool finishNormal(const double n[3], int16_t *out)
{
    // Normalises in double; a zero sum writes (0, 0, 0) instead of dividing by zero.
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int a = 0; a < 3; ++a)
        out[a] = length > 0 ? normalComponent(n[a] / length) : 0;
    return length > 0;
}

// The sum of face normals is a unit vector in float first, as a read mesh's normal is.
bool finishFaceNormal(const float *sum, int16_t *out)
{
    // A component that is not finite after normalising, as when a sum overflowed, becomes 0; a
    // zero length gives the zero vector and false.
    qvx::Point3f s(sum[0], sum[1], sum[2]);
    const float length = s.norm();
    s = length > 0.0f ? s / length : qvx::Point3f();
    double n[3];
    for (int a = 0; a < 3; ++a)
        n[a] = std::isfinite(s[a]) ? double(s[a]) : 0.0;
    return finishNormal(n, out);
}

// The area-weighted normal of a triangle, as the mesh model computes it.
qvx::Point3f faceNormal(const std::vector<float> &positions, const uint32_t *t)
{
    // Returns the unnormalised cross product of two edges: its length is twice the triangle's
    // area, which weights the vertex sums.
    const auto at = [&positions](uint32_t v) {
        return qvx::Point3f(positions[3 * size_t(v)], positions[3 * size_t(v) + 1], positions[3 * size_t(v) + 2]);
    };
    const qvx::Point3f a = at(t[0]);
    return qvx::cross(at(t[1]) - a, at(t[2]) - a);
}

// Adds the area-weighted normals of triangles to their vertices' sums, as
// the mesh model computes vertex normals (in float), on a thread of its own
// while the faces are read on: batch after batch, so that every sum is
// added up in the order of the faces.
class FaceNormalAdder
{
public:
    // The worker thread starts here in the initialiser list; m_thread is declared last, so the
    // mutex, queue and flag it uses already exist.
    FaceNormalAdder(const std::vector<float> &positions, std::vector<float> &sums)
        : m_positions(positions), m_sums(sums), m_thread([this] { run(); })
    {
    }
    ~FaceNormalAdder() { finish(); }

    // Blocks while MAX_QUEUED batches wait, then takes the batch over, leaving the caller an empty
    // vector to fill again.
    void add(std::vector<uint32_t> &triangles)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < MAX_QUEUED; });
        m_queue.push_back(std::move(triangles));
        // A moved-from vector's state is unspecified, so it is reset before the caller reuses it.
        triangles = std::vector<uint32_t>();
        lock.unlock();
        // Wakes the worker waiting for a batch; the same condition also wakes adders waiting for
        // room.
        m_changed.notify_all();
    }

    // Waits until every batch is added.
    void finish()
    {
        // After the first call has joined the thread this returns at once, so the explicit finish
        // in readFaces and the destructor's do not clash.
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    // Bounds the triangles waiting in memory to four batches besides the one being summed.
    static constexpr size_t MAX_QUEUED = 4;

    void run()
    {
        for (;;) {
            std::vector<uint32_t> batch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Leaves only when closing with an empty queue, so every batch queued before
                // finish is still summed.
                m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // A slot is free now; this wakes an add blocked on a full queue.
            m_changed.notify_all();
            for (size_t i = 0; i < batch.size(); i += 3)
                addNormal(&batch[i]);
        }
    }

    void addNormal(const uint32_t *t)
    {
        // Only this thread writes m_sums, so the additions need no lock and run in the faces'
        // order.
        const qvx::Point3f n = faceNormal(m_positions, t);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                m_sums[3 * size_t(t[k]) + size_t(c)] += n[c];
    }

    const std::vector<float> &m_positions;
    std::vector<float> &m_sums;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint32_t>> m_queue;
    bool m_closing = false;
    std::thread m_thread; // last: it starts on a complete object
};

} // namespace

// The header as open reads it: elements in file order with their properties, where the vertex and
// face elements sit, and which properties hold position, normal and colour.
struct PlySourceReader::Layout
{
    struct Property
    {
        QByteArray name;
        Type type = Type::None;
        Type countType = Type::None; // a list's count; None for a scalar
        size_t offset = 0;           // within the record, for scalars before any list
    };
    struct Element
    {
        QByteArray name;
        uint64_t count = 0;
        std::vector<Property> properties;
        size_t fixedSize = 0; // bytes of a record without lists
        bool hasList = false;
    };

    bool bigEndian = false;
    // Offset of the first body byte; 0 means end_header was never seen.
    qint64 bodyStart = 0;
    qint64 fileSize = 0;
    std::vector<Element> elements;
    // SIZE_MAX while the element is absent.
    size_t vertexElement = SIZE_MAX, faceElement = SIZE_MAX;
    // Vertex record offsets and types: x y z, nx ny nz, red green blue alpha.
    int position[3] = {-1, -1, -1}, normal[3] = {-1, -1, -1}, colour[4] = {-1, -1, -1, -1};
    // Face record: bytes before the index list, its types, bytes after it.
    size_t faceBefore = 0, faceAfter = 0;
    // The face list's count and index types, from its one list property.
    Type countType = Type::None, indexType = Type::None;

    double value(const uint8_t *record, const Property &p) const { return read(record + p.offset, p.type); }

    // Little-endian Uint8 and 32-bit integers are read directly; other values are copied,
    // byte-reversed when the file is big-endian, and reinterpreted, so big-endian Int16 bytes 01
    // 00 give 256.
    double read(const uint8_t *at, Type type) const
    {
        // The usual face lists without the byte shuffle below.
        if (!bigEndian && type == Type::Uint8)
            return at[0];
        if (!bigEndian && (type == Type::Int32 || type == Type::Uint32)) {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return type == Type::Int32 ? double(int32_t(v)) : double(v);
        }
        uint8_t bytes[8];
        const size_t size = sizeOf(type);
        std::memcpy(bytes, at, size);
        if (bigEndian)
            std::reverse(bytes, bytes + size);
        switch (type) {
        case Type::Int8: { int8_t v; std::memcpy(&v, bytes, 1); return v; }
        case Type::Uint8: return bytes[0];
        case Type::Int16: { int16_t v; std::memcpy(&v, bytes, 2); return v; }
        case Type::Uint16: { uint16_t v; std::memcpy(&v, bytes, 2); return v; }
        case Type::Int32: { int32_t v; std::memcpy(&v, bytes, 4); return v; }
        case Type::Uint32: { uint32_t v; std::memcpy(&v, bytes, 4); return v; }
        case Type::Float32: { float v; std::memcpy(&v, bytes, 4); return double(v); }
        case Type::Float64: { double v; std::memcpy(&v, bytes, 8); return v; }
        // None, the type left over, reads as 0.
        default: return 0;
        }
    }

    // property numbers the vertex element's properties; little-endian float32, the common case,
    // skips the generic conversion.
    float scalar(const uint8_t *record, int property) const
    {
        const Property &p = elements[vertexElement].properties[size_t(property)];
        if (p.type == Type::Float32 && !bigEndian) {
            float v;
            std::memcpy(&v, record + p.offset, sizeof v);
            return v;
        }
        return float(value(record, p));
    }
};

// Buffered reading of the body: records are handed out as contiguous bytes.
class PlySourceReader::Body
{
public:
    explicit Body(FILE *file) : m_file(file), m_buffer(BUFFER_BYTES) {}
    // Body owns the FILE and closes it when it goes out of scope, early returns included.
    ~Body() { std::fclose(m_file); }

    // n contiguous bytes (n <= the buffer), or null at the end of the file.
    const uint8_t *take(size_t n)
    {
        // A request larger than the buffer could never be met, so it fails at once.
        if (n > m_buffer.size())
            return nullptr;
        // Refills only when fewer than n unread bytes remain; a returned pointer stays valid until
        // a take that refills.
        if (m_end - m_at < n && !refill(n))
            return nullptr;
        const uint8_t *p = m_buffer.data() + m_at;
        m_at += n;
        return p;
    }
    // Bytes handed out so far: all bytes read minus those still buffered. read takes the header
    // through Body first, so this is an absolute file offset.
    uint64_t consumed() const { return m_read - (m_end - m_at); }

private:
    bool refill(size_t n)
    {
        // The unread tail moves to the front, so a record straddling the old end stays contiguous.
        std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_end - m_at);
        m_end -= m_at;
        m_at = 0;
        const size_t got = std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_file);
        m_end += got;
        m_read += got;
        // False when the file ends before n bytes are buffered.
        return m_end >= n;
    }

    FILE *m_file;
    std::vector<uint8_t> m_buffer;
    size_t m_at = 0, m_end = 0;
    uint64_t m_read = 0;
};

PlySourceReader::PlySourceReader(const BuildOptions &options) : m_options(options) {}
PlySourceReader::~PlySourceReader() = default;

// Stores the reason in m_error; Unsupported results elsewhere are returned without one.
PlySourceReader::Result PlySourceReader::fail(const QString &reason)
{
    m_error = reason;
    return Result::Failed;
}

// Zero before open has run or when the file has no face element.
uint64_t PlySourceReader::declaredFaces() const
{
    return m_layout && m_layout->faceElement != SIZE_MAX ? m_layout->elements[m_layout->faceElement].count : 0;
}

uint64_t PlySourceReader::declaredVertices() const
{
    return m_layout && m_layout->vertexElement != SIZE_MAX ? m_layout->elements[m_layout->vertexElement].count : 0;
}

uint64_t PlySourceReader::inMemoryVertexBytes() const
{
    if (!m_layout || m_layout->vertexElement == SIZE_MAX)
        return 0;
    const Layout &l = *m_layout;
    // Per input vertex: its number, the position table (at most half full)
    // and the position; face normal sums (12) come once the table is gone.
    uint64_t perVertex = sizeof(uint32_t) + 4 * sizeof(uint32_t) + 3 * sizeof(float);
    if (m_options.normals != BuildOptions::Attribute::Off && l.normal[0] >= 0 && l.normal[1] >= 0 && l.normal[2] >= 0)
        perVertex += 3 * sizeof(double);
    if (m_options.colours != BuildOptions::Attribute::Off && l.colour[0] >= 0)
        perVertex += 4 * sizeof(uint32_t) + sizeof(uint32_t);
    // With file normals and colours that is 4 + 16 + 12 + 24 + 20 = 76 bytes, so 10 million
    // vertices give 760 MB.
    return perVertex * declaredVertices();
}

PlySourceReader::Result PlySourceReader::open(const QString &path)
{
    // Kept for read, which reopens the file through stdio.
    m_path = path;
    m_layout = std::make_unique<Layout>();
    Layout &l = *m_layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    l.fileSize = file.size();
    // The first line, up to 64 bytes, must be ply; anything else is Unsupported.
    if (file.readLine(64).trimmed() != "ply")
        return Result::Unsupported;
    bool binary = false;
    while (file.pos() < qint64(MAX_HEADER_BYTES) && !file.atEnd()) {
        // simplified collapses runs of whitespace, so the split gives one word per field; w.value
        // returns an empty array past the end instead of failing.
        const QList<QByteArray> w = file.readLine(qint64(MAX_HEADER_BYTES)).simplified().split(' ');
        if (w[0] == "format") {
            // ascii leaves binary false, and the file is then Unsupported below.
            binary = w.value(1) == "binary_little_endian" || w.value(1) == "binary_big_endian";
            l.bigEndian = w.value(1) == "binary_big_endian";
        } else if (w[0] == "element" && w.size() == 3) {
            Layout::Element e;
            e.name = w[1];
            bool ok = false;
            // A count that is not an unsigned number makes the whole file Unsupported.
            e.count = w[2].toULongLong(&ok);
            if (!ok)
                return Result::Unsupported;
            l.elements.push_back(e);
        } else if (w[0] == "property" && !l.elements.empty()) {
            Layout::Element &e = l.elements.back();
            Layout::Property p;
            const bool list = w.value(1) == "list";
            // A list line reads property list <count type> <item type> <name>, so its words sit
            // two places further on than a scalar's property <type> <name>.
            p.name = w.value(list ? 4 : 2);
            p.type = typeNamed(w.value(list ? 3 : 1));
            p.countType = list ? typeNamed(w.value(2)) : Type::None;
            if (p.type == Type::None || (list && (p.countType == Type::None || !isInteger(p.countType))))
                return Result::Unsupported;
            // Only scalars get offsets, as a running sum: float x, y, z then uchar red give
            // offsets 0, 4, 8, 12 and a fixedSize of 13.
            if (!list) {
                p.offset = e.fixedSize;
                e.fixedSize += sizeOf(p.type);
            }
            e.hasList = e.hasList || list;
            e.properties.push_back(p);
        } else if (w[0] == "end_header") {
            // The file position just past the end_header line.
            l.bodyStart = file.pos();
            break;
        }
    }
    if (!binary || l.bodyStart == 0)
        return Result::Unsupported;
    // Only the first vertex and face elements are used; any other element holding a list cannot be
    // skipped by fixed size, so it makes the file Unsupported.
    for (size_t i = 0; i < l.elements.size(); ++i) {
        if (l.elements[i].name == "vertex" && l.vertexElement == SIZE_MAX)
            l.vertexElement = i;
        else if (l.elements[i].name == "face" && l.faceElement == SIZE_MAX)
            l.faceElement = i;
        else if (l.elements[i].hasList)
            return Result::Unsupported;
    }
    // Vertex numbers must stay below NONE, vertices may hold no lists, and faces must come after
    // vertices, since face indices are translated through the welded table as they are read.
    if (l.vertexElement == SIZE_MAX || l.elements[l.vertexElement].hasList || l.elements[l.vertexElement].count >= NONE
        || (l.faceElement != SIZE_MAX && l.faceElement < l.vertexElement))
        return Result::Unsupported;
    static const char *const positionNames[3] = {"x", "y", "z"}, *const normalNames[3] = {"nx", "ny", "nz"},
                             *const colourNames[4] = {"red", "green", "blue", "alpha"};
    const std::vector<Layout::Property> &vp = l.elements[l.vertexElement].properties;
    for (size_t i = 0; i < vp.size(); ++i) {
        for (int a = 0; a < 3; ++a) {
            // When a name repeats, the last matching property wins.
            l.position[a] = vp[i].name == positionNames[a] ? int(i) : l.position[a];
            l.normal[a] = vp[i].name == normalNames[a] ? int(i) : l.normal[a];
        }
        // Colour channels must be uchar or floating point; any other integer type gives
        // Unsupported.
        for (int c = 0; c < 4; ++c)
            if (vp[i].name == colourNames[c]) {
                // Colours as bytes or as fractions, as the generic readers take them.
                if (vp[i].type != Type::Uint8 && isInteger(vp[i].type))
                    return Result::Unsupported;
                l.colour[c] = int(i);
            }
    }
    if (l.position[0] < 0 || l.position[1] < 0 || l.position[2] < 0)
        return Result::Unsupported;
    // The face element must hold exactly one integer list named vertex_indices or vertex_index;
    // scalars before and after it count only as bytes to skip.
    if (l.faceElement != SIZE_MAX) {
        bool listSeen = false;
        for (const Layout::Property &p : l.elements[l.faceElement].properties) {
            if (p.countType != Type::None) {
                if (listSeen || (p.name != "vertex_indices" && p.name != "vertex_index") || !isInteger(p.type))
                    return Result::Unsupported;
                listSeen = true;
                l.countType = p.countType;
                l.indexType = p.type;
            } else {
                (listSeen ? l.faceAfter : l.faceBefore) += sizeOf(p.type);
            }
        }
        if (!listSeen)
            return Result::Unsupported;
    }
    return Result::Read;
}

bool PlySourceReader::skipElements(Body &body, size_t from, size_t to)
{
    // Each record of a skipped element is taken whole and discarded; elements of zero size take no
    // bytes.
    for (size_t e = from; e < to; ++e) {
        const Layout::Element &element = m_layout->elements[e];
        if (e == m_layout->vertexElement || e == m_layout->faceElement)
            continue;
        for (uint64_t i = 0; i < element.count; ++i)
            if (element.fixedSize > 0 && !body.take(element.fixedSize))
                return false;
    }
    return true;
}

PlySourceReader::Result PlySourceReader::readVertices(Body &body, SourceMesh &mesh)
{
    const Layout &l = *m_layout;
    const Layout::Element &element = l.elements[l.vertexElement];
    const bool fileNormals = l.normal[0] >= 0 && l.normal[1] >= 0 && l.normal[2] >= 0;
    const bool normals = m_options.normals != BuildOptions::Attribute::Off;
    const bool colours = m_options.colours != BuildOptions::Attribute::Off && l.colour[0] >= 0;
    // For the check below: 12-byte records with a declared count of a thousand million claim 12
    // GB, which in a 1 GB file is Unsupported before any vector grows.
    const size_t count = size_t(element.count);
    // The declared count is checked against the file before anything is reserved.
    if (uint64_t(element.fixedSize) * count > uint64_t(l.fileSize - l.bodyStart))
        return Result::Unsupported;
    // Assigning an empty vector drops a previous read's capacity before the new reservation.
    m_welded = std::vector<uint32_t>();
    m_welded.reserve(count);
    // Advised before the table is first written, in assign below or in the welder.
    adviseHugePages(m_welded.data(), count * sizeof(uint32_t));
    if (!m_scratchFolder.isEmpty())
        return weldOnDisk(body, mesh);
    // Sums are only reserved here; addToSums grows them up to the highest source number seen.
    if (normals && fileNormals)
        m_normalSums.reserve(3 * count);
    if (colours) {
        m_colourSums.reserve(4 * count);
        m_merged.reserve(count);
    }
    // Inputs left at NONE are those with non-finite positions; faces using them are dropped.
    m_welded.assign(count, NONE);
    PositionIndex index(count);
    // Vertices are welded in batches (see PositionIndex); their records are
    // kept for the attributes, as the buffer moves on.
    const size_t batchSize = 256;
    // Records are copied because a later take may refill the buffer and move an earlier record's
    // bytes before its batch is welded.
    std::vector<uint8_t> records(batchSize * element.fixedSize);
    std::vector<float> positions(3 * batchSize);
    std::vector<size_t> inputs(batchSize);
    std::vector<uint32_t> ids(batchSize);
    size_t batched = 0;
    // Inserts the batch, then stores each input's source number and adds its attributes to that
    // number's sums, so inputs at one position share one set of sums.
    const auto weld = [&] {
        index.insert(positions.data(), batched, ids.data());
        for (size_t b = 0; b < batched; ++b) {
            m_welded[inputs[b]] = ids[b];
            if ((normals && fileNormals) || colours)
                addAttributes(&records[b * element.fixedSize], ids[b], normals && fileNormals, colours);
        }
        batched = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *record = body.take(element.fixedSize);
        if (!record)
            return Result::Unsupported;
        if (i % 65536 == 0)
            report(BuildProgress::Pass::Vertices, double(i) / double(count));
        float *p = &positions[3 * batched];
        for (int a = 0; a < 3; ++a)
            p[a] = l.scalar(record, l.position[a]) + 0.0f; // -0 and +0 are one position
        // A non-finite position is skipped: the input keeps NONE and adds to no sums.
        if (!finite3(p))
            continue;
        std::memcpy(&records[batched * element.fixedSize], record, element.fixedSize);
        inputs[batched++] = i;
        if (batched == batchSize)
            weld();
    }
    // The last, partial batch.
    weld();
    mesh.positions = index.takePositions();
    // Without file normals they are built from faces: one float sum per coordinate, zeroed now
    // that the vertex count is known.
    if (normals && !fileNormals) {
        m_faceNormalSums.reserve(mesh.positions.size());
        adviseHugePages(m_faceNormalSums.data(), mesh.positions.size() * sizeof(float));
        m_faceNormalSums.assign(mesh.positions.size(), 0.0f);
    }
    return Result::Read;
}

// The positions are welded and numbered out of core; they are then kept on
// disk until the faces are read, when only the numbers are needed.
PlySourceReader::Result PlySourceReader::weldOnDisk(Body &body, SourceMesh &mesh)
{
    const Layout &l = *m_layout;
    const Layout::Element &element = l.elements[l.vertexElement];
    const size_t count = size_t(element.count);
    // Offset of the first vertex record, kept for reading the records again.
    const uint64_t vertexStart = body.consumed();
    BucketWelder welder(count, workerCount(m_options.threads));
    if (!welder.create(m_scratchFolder))
        return fail(welder.errorString());
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *record = body.take(element.fixedSize);
        if (!record)
            return Result::Unsupported;
        if (i % 65536 == 0)
            report(BuildProgress::Pass::Vertices, double(i) / double(count));
        float p[3];
        for (int a = 0; a < 3; ++a)
            p[a] = l.scalar(record, l.position[a]) + 0.0f; // -0 and +0 are one position
        // Non-finite positions are not handed to the welder.
        if (finite3(p))
            welder.add(p, uint32_t(i));
    }
    const auto welding = [this](double fraction) { report(BuildProgress::Pass::Weld, fraction); };
    if (!welder.weld(m_welded, welding))
        return fail(welder.errorString());
    // From here the source vertex count lives in m_vertexCount, as mesh.positions stays empty
    // until loadPositions.
    m_vertexCount = welder.distinct();
    mesh.positions = std::vector<float>();
    const bool fileNormals = l.normal[0] >= 0 && l.normal[1] >= 0 && l.normal[2] >= 0;
    const bool normals = m_options.normals != BuildOptions::Attribute::Off;
    const bool colours = m_options.colours != BuildOptions::Attribute::Off && l.colour[0] >= 0;
    // Face normals are then summed after the faces by replaying them range by range, not on the
    // helper thread.
    m_faceNormalsOnDisk = normals && !fileNormals;
    return readVerticesAgain(vertexStart, welder, normals && fileNormals, colours);
}

// The vertex records once more, now that their source vertices are known:
// the positions in their order to disk, the attributes to the files of
// their ranges.
PlySourceReader::Result PlySourceReader::readVerticesAgain(uint64_t vertexStart, const BucketWelder &welder,
                                                           bool normals, bool colours)
{
    const Layout &l = *m_layout;
    const Layout::Element &element = l.elements[l.vertexElement];
    m_positionsOnDisk = std::make_unique<ScratchFile>();
    if (!m_positionsOnDisk->create(m_scratchFolder))
        return fail(m_positionsOnDisk->errorString());
    // A second handle on the same file, placed at the vertex records, so the Body in read stays
    // where the faces begin.
    FILE *file = std::fopen(QFile::encodeName(m_path).constData(), "rb");
    if (!file || fseeko(file, off_t(vertexStart), SEEK_SET) != 0) {
        if (file)
            std::fclose(file);
        return fail(QStringLiteral("cannot read the file again"));
    }
    Body body(file);
    m_normalsOnDisk = normals;
    m_coloursOnDisk = colours;
    if (normals || colours) {
        m_attributesOnDisk = std::make_unique<AttributeRanges>();
        if (!m_attributesOnDisk->create(m_scratchFolder, welder.distinct()))
            return fail(m_attributesOnDisk->errorString());
    }
    // m_welded has one entry per input record, so this walks the same records as the first pass.
    for (size_t i = 0; i < m_welded.size(); ++i) {
        const uint8_t *record = body.take(element.fixedSize);
        if (!record)
            return fail(QStringLiteral("cannot read the file again"));
        if (i % 65536 == 0)
            report(BuildProgress::Pass::VerticesAgain, double(i) / double(m_welded.size()));
        // Records whose position was not finite contribute nothing.
        if (m_welded[i] == NONE)
            continue;
        // Only records for which welder.first holds append a position; loadPositions reads
        // m_vertexCount positions back from offset 0 in the order appended.
        if (welder.first(uint32_t(i))) {
            float p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = l.scalar(record, l.position[a]) + 0.0f;
            m_positionsOnDisk->append(p, sizeof p);
        }
        // Every record of a source vertex goes to the attribute files, tagged with its source
        // number, to be averaged later.
        if (normals || colours) {
            AttributeRanges::Values values;
            values.vertex = m_welded[i];
            readAttributes(record, normals, colours, values.normal, values.colour);
            m_attributesOnDisk->add(values);
        }
    }
    // Write errors surface here, at the flush.
    if (!m_positionsOnDisk->flush())
        return fail(m_positionsOnDisk->errorString());
    return Result::Read;
}

// The positions back from disk, once the numbers are no longer needed.
bool PlySourceReader::loadPositions(SourceMesh &mesh)
{
    mesh.positions = std::vector<float>();
    // Reserved first so the huge-page advice covers the block before resize first writes to it.
    mesh.positions.reserve(3 * size_t(m_vertexCount));
    adviseHugePages(mesh.positions.data(), mesh.positions.capacity() * sizeof(float));
    mesh.positions.resize(3 * size_t(m_vertexCount));
    const bool read = m_positionsOnDisk->read(0, mesh.positions.data(), mesh.positions.size() * sizeof(float));
    // The scratch file goes whether or not the read succeeded.
    m_positionsOnDisk.reset();
    // The message is recorded; read turns false into Failed.
    if (!read)
        fail(QStringLiteral("cannot read a scratch file back"));
    return read;
}

// A scratch file for normals, or null after reporting why there is none.
std::shared_ptr<DiskNormals> PlySourceReader::newDiskNormals()
{
    auto disk = std::make_shared<DiskNormals>();
    if (disk->file.create(m_scratchFolder))
        return disk;
    fail(disk->file.errorString());
    return nullptr;
}

bool PlySourceReader::flushed(DiskNormals &disk)
{
    if (disk.file.flush())
        return true;
    fail(disk.file.errorString());
    return false;
}

// Every vertex's sum in the order of the faces, as on one thread in memory;
// the processors share the vertices of a range.
bool PlySourceReader::faceNormalsOnDisk(SourceMesh &mesh)
{
    const std::shared_ptr<DiskNormals> disk = newDiskNormals();
    if (!disk)
        return false;
    // Each range holds NORMAL_SUM_BYTES of float sums: 2^29 / 12 = 44,739,242 vertices, so 100
    // million vertices take three ranges, each replaying all faces.
    const size_t vertices = mesh.vertexCount(), range = NORMAL_SUM_BYTES / (3 * sizeof(float));
    const unsigned workers = workerCount(m_options.threads);
    // faces is at least 1, so the progress fraction never divides by zero.
    const double ranges = double((vertices + range - 1) / range), faces = double(std::max<size_t>(1, mesh.streamedTriangles));
    bool any = false;
    std::vector<float> sums;
    for (size_t low = 0; low < vertices; low += range) {
        const size_t high = std::min(vertices, low + range);
        sums.assign(3 * (high - low), 0.0f);
        size_t passed = 0;
        // Called by the replay with each batch of triangles; progress counts the finished ranges
        // plus this range's share of faces passed.
        const auto add = [&](const uint32_t *triangles, size_t count) {
            passed += count;
            report(BuildProgress::Pass::FaceNormals, (double(low / range) + std::min(1.0, double(passed) / faces)) / ranges);
            // Items are the workers themselves: worker w owns an equal slice of the range's
            // vertices and adds only to those, so no two threads write one sum and each sum still
            // adds its faces in order; with low 0, high 1000 and 4 workers, w = 1 owns 250 to 499.
            parallelFor(workers, workers, [&](size_t w, unsigned) {
                const size_t from = low + (high - low) * w / workers, to = low + (high - low) * (w + 1) / workers;
                for (const uint32_t *t = triangles; t < triangles + 3 * count; t += 3) {
                    const bool mine[3] = {t[0] >= from && t[0] < to, t[1] >= from && t[1] < to, t[2] >= from && t[2] < to};
                    if (!mine[0] && !mine[1] && !mine[2])
                        continue;
                    // A face touching several slices has its normal computed once per owning
                    // worker.
                    const qvx::Point3f n = faceNormal(mesh.positions, t);
                    for (int k = 0; k < 3; ++k)
                        for (int c = 0; mine[k] && c < 3; ++c)
                            sums[3 * (t[k] - low) + size_t(c)] += n[c];
                }
            });
        };
        // A missing replay callback counts as a failed read back.
        if (!m_replay || !m_replay(uint32_t(low), uint32_t(high), add)) {
            fail(QStringLiteral("cannot read a scratch file back"));
            return false;
        }
        // The sums' room takes the normals, 6 bytes of each 12 (behind the sums still to be read).
        char *normals = reinterpret_cast<char *>(sums.data());
        for (size_t v = 0; v < high - low; ++v) {
            int16_t normal[3];
            // Records whether any vertex got a non-zero normal; with none, the mesh is left
            // without normalsOnDisk.
            any = finishFaceNormal(&sums[3 * v], normal) || any;
            std::memcpy(normals + sizeof normal * v, normal, sizeof normal);
        }
        // Six bytes per vertex, appended range after range in vertex order.
        disk->file.append(normals, 3 * (high - low) * sizeof(int16_t));
    }
    if (!flushed(*disk))
        return false;
    if (any)
        mesh.normalsOnDisk = disk;
    return true;
}

// The file's normals, once averaged, wait on disk as those made from faces do.
bool PlySourceReader::moveNormalsToDisk(SourceMesh &mesh)
{
    const std::shared_ptr<DiskNormals> disk = newDiskNormals();
    if (!disk)
        return false;
    // Three int16 per vertex in vertex order, the layout readNormals reads at 6 bytes per vertex
    // number.
    disk->file.append(mesh.normals.data(), mesh.normals.size() * sizeof(int16_t));
    // The in-memory copy is freed once appended.
    mesh.normals = std::vector<int16_t>();
    if (!flushed(*disk))
        return false;
    mesh.normalsOnDisk = disk;
    return true;
}

// A vertex record's normal and colour, as they are summed.
void PlySourceReader::readAttributes(const uint8_t *record, bool normals, bool colours, float normal[3],
                                     uint8_t colour[4]) const
{
    const Layout &l = *m_layout;
    for (int a = 0; normals && a < 3; ++a)
        normal[a] = l.scalar(record, l.normal[a]);
    for (int c = 0; colours && c < 4; ++c) {
        const int property = l.colour[c];
        // A channel the file lacks is 255, so files without alpha come out opaque.
        colour[c] = 255;
        if (property >= 0) {
            const Layout::Property &prop = l.elements[l.vertexElement].properties[size_t(property)];
            // uchar channels are taken as bytes, floating-point ones as fractions through
            // colourByte.
            colour[c] = prop.type == Type::Uint8 ? record[prop.offset] : colourByte(l.scalar(record, property));
        }
    }
}

namespace {

// Adds a vertex's normal and colour to sums at w.
void addToSums(uint32_t w, const float normal[3], const uint8_t colour[4], bool normals, bool colours,
               std::vector<double> &normalSums, std::vector<uint32_t> &colourSums, std::vector<uint32_t> &merged)
{
    // Grows to what is needed, or to double the size while that stays within capacity: size 100,
    // capacity 3000, needed 103 gives 200, so reserved vectors grow in few steps without
    // reallocating.
    const auto grow = [](auto &sums, size_t needed) {
        if (sums.size() < needed)
            sums.resize(std::max(needed, std::min(2 * sums.size(), sums.capacity())));
    };
    if (normals) {
        grow(normalSums, 3 * size_t(w) + 3);
        // A non-finite normal adds nothing, but the record's colour still counts.
        if (finite3(normal))
            for (int a = 0; a < 3; ++a)
                normalSums[3 * size_t(w) + size_t(a)] += normal[a];
    }
    if (colours) {
        grow(colourSums, 4 * size_t(w) + 4);
        grow(merged, size_t(w) + 1);
        for (int c = 0; c < 4; ++c)
            colourSums[4 * size_t(w) + size_t(c)] += colour[c];
        // merged counts the records averaged into each source vertex, the colour divisor.
        ++merged[w];
    }
}

} // namespace

// Adds a vertex record's normal and colour to its source vertex's sums.
void PlySourceReader::addAttributes(const uint8_t *record, uint32_t w, bool normals, bool colours)
{
    float normal[3];
    uint8_t colour[4];
    readAttributes(record, normals, colours, normal, colour);
    addToSums(w, normal, colour, normals, colours, m_normalSums, m_colourSums, m_merged);
}

// The file's normals and colours summed a range of vertices at a time; the
// normals go to disk as they are made.
bool PlySourceReader::finishAttributesOnDisk(SourceMesh &mesh)
{
    std::shared_ptr<DiskNormals> disk = m_normalsOnDisk ? newDiskNormals() : nullptr;
    if (m_normalsOnDisk && !disk)
        return false;
    if (m_coloursOnDisk)
        mesh.colours.resize(4 * size_t(mesh.vertexCount()));
    bool anyNormal = false, anyColour = false;
    std::vector<double> normalSums;
    std::vector<uint32_t> colourSums, merged;
    std::vector<int16_t> normals;
    const bool read = m_attributesOnDisk->forEachRange([&](uint32_t low, uint32_t high,
                                                           const std::vector<AttributeRanges::Values> &values) {
        const size_t n = high - low;
        normalSums.assign(m_normalsOnDisk ? 3 * n : 0, 0.0);
        colourSums.assign(m_coloursOnDisk ? 4 * n : 0, 0);
        merged.assign(m_coloursOnDisk ? n : 0, 0);
        // Slots are relative to the range: source vertex low + 5 lands in slot 5.
        for (const AttributeRanges::Values &v : values)
            addToSums(v.vertex - low, v.normal, v.colour, m_normalsOnDisk, m_coloursOnDisk, normalSums, colourSums,
                      merged);
        normals.resize(m_normalsOnDisk ? 3 * n : 0);
        for (size_t v = 0; m_normalsOnDisk && v < n; ++v)
            anyNormal = finishNormal(&normalSums[3 * v], &normals[3 * v]) || anyNormal;
        if (m_normalsOnDisk)
            disk->file.append(normals.data(), normals.size() * sizeof(int16_t));
        for (size_t v = 0; m_coloursOnDisk && v < n; ++v)
            for (size_t c = 0; c < 4; ++c) {
                // Rounded mean: two records with red 200 and 201 give (401 + 1) / 2 = 201.
                const uint8_t value = uint8_t((colourSums[4 * v + c] + merged[v] / 2) / merged[v]);
                mesh.colours[4 * (low + v) + c] = value;
                // Colours that are all 255 are dropped below, as they carry nothing.
                anyColour = anyColour || value != 255;
            }
    });
    // The error is read before reset discards the attribute files, which are thus freed on both
    // paths.
    if (!read)
        fail(m_attributesOnDisk->errorString());
    m_attributesOnDisk.reset();
    if (!read)
        return false;
    if (!anyColour)
        mesh.colours = std::vector<uint8_t>();
    // Without any non-zero normal the normals file is neither flushed nor attached to the mesh.
    if (anyNormal && !flushed(*disk))
        return false;
    if (anyNormal)
        mesh.normalsOnDisk = disk;
    return true;
}

PlySourceReader::Result PlySourceReader::readFaces(Body &body, SourceMesh &mesh, const TriangleOutput &output)
{
    const Layout &l = *m_layout;
    const uint64_t count = l.elements[l.faceElement].count;
    const size_t indexSize = sizeOf(l.indexType), countSize = sizeOf(l.countType);
    // m_faceNormalSums is filled only by the in-memory path, so the helper thread runs only there.
    std::unique_ptr<FaceNormalAdder> normals;
    if (!m_faceNormalSums.empty())
        normals = std::make_unique<FaceNormalAdder>(mesh.positions, m_faceNormalSums);
    // Each face takes at least one byte, so a count above the file size cannot be real and
    // reserves nothing.
    if (!output && count <= uint64_t(l.fileSize))
        mesh.triangles.reserve(3 * size_t(count));
    std::vector<uint32_t> batch, normalBatch;
    for (uint64_t f = 0; f < count; ++f) {
        if (f % 65536 == 0)
            report(BuildProgress::Pass::Faces, double(f) / double(count));
        // A face is taken in two pieces: the bytes before the list with its count, then the
        // indices and the bytes after.
        const uint8_t *head = body.take(l.faceBefore + countSize);
        if (!head)
            return Result::Unsupported;
        const double corners = l.read(head + l.faceBefore, l.countType);
        if (corners > 3)
            return Result::Unsupported; // polygons are tessellated by the generic readers
        // A negative count from a signed type takes no index bytes.
        const uint8_t *list = body.take(size_t(std::max(0.0, corners)) * indexSize + l.faceAfter);
        if (!list)
            return Result::Unsupported;
        if (corners < 3)
            continue; // points and lines carry no surface
        // Any three-corner face, even one dropped below, marks the file as a mesh rather than a
        // point cloud.
        m_anyFace = true;
        uint32_t t[3];
        for (size_t k = 0; k < 3; ++k) {
            const double index = l.read(list + k * indexSize, l.indexType);
            if (index < 0 || index >= double(m_welded.size()))
                return Result::Unsupported; // the generic readers name the fault
            t[k] = m_welded[size_t(index)];
        }
        // Faces naming a vertex with a non-finite position are dropped.
        if (t[0] == NONE || t[1] == NONE || t[2] == NONE)
            continue;
        if (normals) {
            // Also of the faces that welding collapsed, as the mesh model has them.
            for (uint32_t v : t)
                normalBatch.push_back(v);
            // Batches of 65536 faces go to the helper thread, which leaves normalBatch empty.
            if (normalBatch.size() >= 3 * 65536)
                normals->add(normalBatch);
        }
        // Faces whose corners welded together leave the output here, after their normals were
        // counted.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        if (!output) {
            for (uint32_t v : t)
                mesh.triangles.push_back(v);
            continue;
        }
        for (uint32_t v : t)
            batch.push_back(v);
        ++mesh.streamedTriangles;
        // Streamed in batches of 65536 triangles; a false return from output ends the read as
        // Failed.
        if (batch.size() >= 3 * 65536) {
            if (!output(batch.data(), batch.size() / 3))
                return Result::Failed;
            batch.clear();
        }
    }
    // The last batch and the join come before finishAttributes reads any sum.
    if (normals) {
        normals->add(normalBatch);
        normals->finish();
    }
    if (!batch.empty() && !output(batch.data(), batch.size() / 3))
        return Result::Failed;
    return Result::Read;
}

void PlySourceReader::finishAttributes(SourceMesh &mesh)
{
    const size_t vertices = mesh.vertexCount();
    bool anyNormal = false, anyColour = false;
    if (!m_normalSums.empty() || !m_faceNormalSums.empty()) {
        mesh.normals.resize(3 * vertices);
        for (size_t v = 0; v < vertices; ++v) {
            double n[3] = {0, 0, 0};
            int16_t *out = &mesh.normals[3 * v];
            // Face sums, when present, decide the normal and file normals are not consulted.
            if (!m_faceNormalSums.empty()) {
                anyNormal = finishFaceNormal(&m_faceNormalSums[3 * v], out) || anyNormal;
                continue;
            }
            // m_normalSums grows lazily, so vertex numbers past its end have no sum and get a zero
            // normal.
            if (3 * v + 2 < m_normalSums.size())
                std::copy_n(&m_normalSums[3 * v], 3, n);
            anyNormal = finishNormal(n, out) || anyNormal;
        }
    }
    if (!m_merged.empty()) {
        mesh.colours.resize(4 * vertices);
        for (size_t v = 0; v < vertices; ++v)
            for (size_t c = 0; c < 4; ++c) {
                const uint32_t n = m_merged[v];
                // Rounded mean of the records merged into v, as in the disk path.
                const uint8_t value = uint8_t((m_colourSums[4 * v + c] + n / 2) / n);
                mesh.colours[4 * v + c] = value;
                anyColour = anyColour || value != 255;
            }
    }
    // All-zero normals and all-255 colours are dropped as carrying nothing.
    if (!anyNormal)
        mesh.normals = std::vector<int16_t>();
    if (!anyColour)
        mesh.colours = std::vector<uint8_t>();
    // Assigning empty vectors frees the memory, which clear would keep.
    m_normalSums = std::vector<double>();
    m_faceNormalSums = std::vector<float>();
    m_colourSums = std::vector<uint32_t>();
    m_merged = std::vector<uint32_t>();
}

// Called before planPasses and read: a non-empty folder switches read to the path on disk, and
// replay streams the triangles again for face normals.
void PlySourceReader::keepOnDisk(const QString &folder, const TriangleReplay &replay)
{
    m_scratchFolder = folder;
    m_replay = replay;
}

bool PlySourceReader::normalsFromFaces() const
{
    const Layout &l = *m_layout;
    // True when normals are wanted but the file lacks one of nx, ny and nz.
    return m_options.normals != BuildOptions::Attribute::Off && (l.normal[0] < 0 || l.normal[1] < 0 || l.normal[2] < 0);
}

void PlySourceReader::planPasses(BuildProgress &progress)
{
    m_progress = &progress;
    // Planned from the declared counts, so vertices dropped later do not change the plan.
    const double vertices = double(declaredVertices()), faces = double(declaredFaces());
    const bool onDisk = !m_scratchFolder.isEmpty();
    progress.plan(BuildProgress::Pass::Vertices, vertices * (onDisk ? PASS_COST.bucketVertex : PASS_COST.weldVertex));
    progress.plan(BuildProgress::Pass::Faces, faces * PASS_COST.face);
    if (!onDisk)
        return;
    progress.plan(BuildProgress::Pass::Weld, vertices * PASS_COST.bucketWeld);
    progress.plan(BuildProgress::Pass::VerticesAgain, vertices * PASS_COST.vertexAgain);
    if (normalsFromFaces()) {
        // The range size of faceNormalsOnDisk: 100 million vertices plan three replays of the
        // faces.
        const double ranges = std::ceil(vertices / double(NORMAL_SUM_BYTES / (3 * sizeof(float))));
        progress.plan(BuildProgress::Pass::FaceNormals, ranges * faces * PASS_COST.faceNormal);
    }
}

void PlySourceReader::report(BuildProgress::Pass pass, double fraction)
{
    // Progress is optional; before planPasses nothing is reported.
    if (m_progress)
        m_progress->update(pass, fraction);
}

PlySourceReader::Result PlySourceReader::read(SourceMesh &mesh, const TriangleOutput &output)
{
    mesh = SourceMesh();
    // Reads the header here when open has not run; any failure then reads as Unsupported.
    if (!m_layout && open(m_path) != Result::Read)
        return Result::Unsupported;
    // The body is read through stdio, from the start of the file.
    FILE *file = std::fopen(QFile::encodeName(m_path).constData(), "rb");
    if (!file)
        return fail(QStringLiteral("cannot open the file"));
    Body body(file);
    const Layout &l = *m_layout;
    // Taking the header bytes keeps consumed equal to the file offset; bodyStart must fit the
    // buffer.
    if (!body.take(size_t(l.bodyStart)))
        return Result::Unsupported;
    // Elements between the vertices and the faces are skipped, or all after the vertices when
    // there are no faces; elements after the faces are never read.
    const size_t faces = l.faceElement == SIZE_MAX ? l.elements.size() : l.faceElement;
    if (!skipElements(body, 0, l.vertexElement))
        return Result::Unsupported;
    // Clears the state of a previous read.
    m_anyFace = false;
    m_faceNormalsOnDisk = false;
    m_attributesOnDisk.reset();
    Result result = readVertices(body, mesh);
    if (result == Result::Read && !skipElements(body, l.vertexElement + 1, faces))
        result = Result::Unsupported;
    if (result == Result::Read && l.faceElement != SIZE_MAX)
        result = readFaces(body, mesh, output);
    // The input-to-source table is freed once the faces are translated, before positions are
    // loaded back.
    m_welded = std::vector<uint32_t>();
    if (result == Result::Read && m_positionsOnDisk && !loadPositions(mesh))
        result = Result::Failed;
    m_positionsOnDisk.reset();
    if (result != Result::Read) {
        mesh = SourceMesh();
        return result;
    }
    // A point cloud only if no face had three corners.
    const bool pointCloud = !m_anyFace;
    if (pointCloud ? mesh.positions.empty() : mesh.triangleCount() == 0) {
        mesh = SourceMesh();
        return fail(pointCloud ? QStringLiteral("the mesh has neither triangles nor points")
                               : QStringLiteral("the mesh has no triangles"));
    }
    // Order matters: in-memory sums first, then the attribute files of a build on disk, then
    // normals moved to disk, and last the face normals, which need the loaded positions and replay
    // every triangle.
    finishAttributes(mesh);
    if (m_attributesOnDisk && !finishAttributesOnDisk(mesh)) {
        mesh = SourceMesh();
        return Result::Failed;
    }
    if (!m_scratchFolder.isEmpty() && !mesh.normals.empty() && !moveNormalsToDisk(mesh)) {
        mesh = SourceMesh();
        return Result::Failed;
    }
    if (m_faceNormalsOnDisk && !pointCloud && !faceNormalsOnDisk(mesh)) {
        mesh = SourceMesh();
        return Result::Failed;
    }
    return Result::Read;
}

} // namespace cn
