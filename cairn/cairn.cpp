/*
 * Loads a model's tables through three chained reads, then serves single patches to the caches.
 * open connects the source and asks for the header. Each dataLoaded call dispatches on m_phase to
 * that table's parser, releases the buffer, advances the phase and requests the next table at the
 * offset and size the header gives. At phase 3 it emits ready and disconnects. A size mismatch,
 * parse failure or source error ends in failLoading. loadPatch, releasePatch, uploadPatch and
 * dropPatch then work per patch, sharing the header's compression flag and signatures.
 */
#include <GL/glew.h>

#include "cairn/cairn.h"

#include "cairn/file_source.h"
#include "cairn/http_source.h"
#include "cairn/tcomp/patch_decoder.h"
#include "cairn/tipsify.h"

#include <QDebug>

#include <cassert>
#include <climits>
#include <cstring>

namespace cn {

const int Cairn::DECODER_PARAMETERS[6] = {12, 10, 5, 6, 5, 0};

Cairn::Cairn(QObject *parent) : QObject(parent) {}

Cairn::~Cairn()
{
    // Tokens were allocated by getToken; entries never asked for are null, and deleting null does
    // nothing.
    for (CnToken *token : m_tokens)
        delete token;
    delete m_source;
}

bool Cairn::open(QString location, bool read_only)
{
    // Only this exact prefix selects the HTTP source; every other location, https included, is
    // opened as a file path.
    if (location.startsWith(QLatin1String("http://"))) {
        assert(read_only);
        return open(new HttpSource(location), read_only);
    }
    return open(new FileSource(location), read_only);
}

bool Cairn::open(DataSource *source, bool read_only)
{
    // Replacing a source resets the phase and failure flag, so the new source starts again at the
    // header.
    delete m_source;
    m_source = source;
    connectSource(true);
    m_phase = 0;
    m_failed = false;
    if (!m_source->open(read_only))
        return false;
    // Set before the request so dataLoaded can compare the delivered size against the read in
    // flight.
    m_expected = HEADER_SIZE;
    m_source->load(0, HEADER_SIZE, true);
    return true;
}

void Cairn::dataLoaded(char *mem, int size)
{
    // Phases 0, 1 and 2 map to header, patch table and index; the assert limits the default branch
    // to phase 2.
    const int phase = m_phase;
    assert(phase < 3);
    if (size != m_expected) {
        // A source hands out exactly what was asked for; anything else is no table.
        m_source->release(mem, 0, size, false);
        failLoading(QStringLiteral("short read"));
        return;
    }
    switch (phase) {
    case 0:
        headerLoaded(mem, size);
        break;
    case 1:
        patchTableLoaded(mem, size);
        break;
    default:
        indexLoaded(mem, size);
        break;
    }
}

void Cairn::headerLoaded(char *mem, int size)
{
    QString why;
    const bool ok = parseHeader(mem, size, m_header, &why);
    m_source->release(mem, 0, size, false);
    if (!ok)
        return failLoading(why);
    m_phase = 1;
    // The product is taken in 64 bits, so a large patch count cannot overflow before requestNext
    // narrows it.
    requestNext(m_header.patch_table_offset, uint64_t(m_header.patch_count) * PATCH_RECORD_SIZE);
}

void Cairn::patchTableLoaded(char *mem, int size)
{
    QString why;
    const bool ok = parsePatchTable(mem, size, m_header.patch_count, m_patches, &why);
    // Released at the table's own offset, where the header was released at 0, its position in the
    // file.
    m_source->release(mem, m_header.patch_table_offset, size, false);
    if (!ok)
        return failLoading(why);
    m_phase = 2;
    requestNext(m_header.index_offset, m_header.index_size);
}

void Cairn::indexLoaded(char *mem, int size)
{
    QString why;
    const bool ok = parseIndex(mem, size, m_header.patch_count, m_nodes, m_links, &why);
    m_source->release(mem, m_header.index_offset, size, false);
    if (!ok)
        return failLoading(why);
    m_phase = 3;
    emit ready();
    // The tables are complete, so later loaded signals from the source no longer reach dataLoaded.
    connectSource(false);
}

// The header guarantees that every table size fits an int (parseHeader).
void Cairn::requestNext(quint64 offset, uint64_t size)
{
    // This narrowing to int relies on parseHeader's bound; m_expected then checks the delivered
    // size.
    m_expected = int(size);
    m_source->load(offset, m_expected, true);
}

void Cairn::dataFailed()
{
    failLoading(QStringLiteral("read failed"));
}

void Cairn::connectSource(bool on)
{
    if (on) {
        connect(m_source, &DataSource::loaded, this, &Cairn::dataLoaded);
        connect(m_source, &DataSource::loadFailed, this, &Cairn::dataFailed);
    } else {
        disconnect(m_source, &DataSource::loaded, this, &Cairn::dataLoaded);
        disconnect(m_source, &DataSource::loadFailed, this, &Cairn::dataFailed);
    }
}

void Cairn::failLoading(const QString &reason)
{
    // m_phase is left where loading stopped, so phase() tells which table broke; disconnecting
    // makes later deliveries go unhandled.
    m_failed = true;
    connectSource(false);
    qDebug().noquote() << "cannot load model" << m_source->location() << ":" << reason;
    emit loadingFailed(reason);
}

CnToken *Cairn::getToken(uint32_t patch)
{
    assert(patch < m_patches.size());
    // Grows lazily and fills with null: the first token for patch 7 on an empty vector leaves 8
    // entries, 0 to 6 null.
    if (patch >= m_tokens.size())
        m_tokens.resize(size_t(patch) + 1, nullptr);
    CnToken *&token = m_tokens[patch];
    if (!token) {
        token = new CnToken;
        token->owner = this;
        token->patch = patch;
    }
    return token;
}

PatchView Cairn::loadPatch(uint32_t patch, bool *retryable)
{
    assert(patch < m_patches.size());
    // Starts false and turns true only when the source read itself fails and the source calls the
    // failure transient. Size, decode and validation failures stay final.
    if (retryable)
        *retryable = false;
    const PatchRecord &record = m_patches[patch];
    PatchView view;
    // The size is handed to the source as an int, so larger records are refused before that cast.
    if (record.size > uint32_t(INT_MAX)) {
        qDebug() << "could not load patch" << patch << ": too large";
        return view;
    }
    char *stored = m_source->load(record.byteOffset(), int(record.size), false);
    if (!stored) {
        qDebug() << "could not load patch" << patch;
        if (retryable)
            *retryable = m_source->lastFailureTransient();
        return view;
    }
    char *mem = stored;
    uint32_t available = record.size;
    if (m_header.compressed()) {
        mem = decodePatch(record, stored, &available);
        if (!mem) {
            qDebug() << "could not decode patch" << patch;
            return view;
        }
    }
    // releasePatch frees whichever buffer mem is. A fresh view is returned so the caller never
    // sees a half-filled one.
    if (!describePatch(mem, available, view) || !indicesInRange(view)) {
        qDebug() << "invalid patch" << patch;
        releasePatch(patch, mem);
        return PatchView();
    }
    reorderFaces(view);
    return view;
}

// Decodes a tcomp stream into a new raw-layout buffer; the stored bytes go back at once.
char *Cairn::decodePatch(const PatchRecord &record, char *stored, uint32_t *decodedSize)
{
    const int *p = DECODER_PARAMETERS;
    PatchDecoder decoder(p[0], p[1], p[2], p[3], p[4], p[5]);
    char *decoded = decoder.decode(m_header.vertex, m_header.face, stored, record.size, decodedSize);
    // The stored bytes go back even when decoding returned null, so nothing from the source stays
    // held.
    m_source->release(stored, record.byteOffset(), int(record.size), false);
    return decoded;
}

// Lays the view over a raw patch of `available` bytes; false when the counts do not fit.
bool Cairn::describePatch(char *mem, uint64_t available, PatchView &view) const
{
    // Layout: two uint16 counts, then each vertex attribute as one array of nvert entries, then
    // the faces. With 100 vertices and 12 bytes before the normals, the normals start at 4 + 1200
    // = 1204.
    if (available < 4)
        return false;
    uint16_t counts[2];
    std::memcpy(counts, mem, 4);
    const uint64_t size = rawPatchSize(m_header, counts[0], counts[1]);
    if (size > available || size > uint64_t(UINT32_MAX))
        return false;
    const Signature &vertex = m_header.vertex;
    view.mem = mem;
    view.nvert = counts[0];
    view.nface = counts[1];
    view.size = uint32_t(size);
    view.positions = mem + 4;
    if (vertex[Signature::kNormal].present())
        view.normals = mem + 4 + size_t(vertex.sizeBefore(Signature::kNormal)) * view.nvert;
    if (vertex[Signature::kColour].present())
        view.colors = mem + 4 + size_t(vertex.sizeBefore(Signature::kColour)) * view.nvert;
    view.faces = mem + 4 + size_t(vertex.size()) * view.nvert;
    return true;
}

// Indices past the vertices would make the GPU read outside the vertex buffer.
bool Cairn::indicesInRange(const PatchView &view) const
{
    if (!m_header.face[Signature::kIndices].present())
        return true;
    // Three uint16 indices per face are read with memcpy, since the face bytes need not be
    // aligned. A patch with no faces passes.
    const int count = 3 * view.nface;
    for (int i = 0; i < count; ++i) {
        uint16_t index;
        std::memcpy(&index, view.faces + 2 * i, 2);
        if (index >= view.nvert)
            return false;
    }
    return true;
}

// Tipsify for the post-transform cache; on failure the stored order stays.
void Cairn::reorderFaces(PatchView &view) const
{
    if (!m_header.face[Signature::kIndices].present() || view.nface == 0)
        return;
    // tipsify writes into a separate buffer, and only a successful result is copied back over the
    // stored order.
    const size_t count = size_t(3) * view.nface;
    std::vector<uint16_t> stored(count), reordered(count);
    std::memcpy(stored.data(), view.faces, count * 2);
    if (tipsify(stored.data(), view.nface, view.nvert, VERTEX_CACHE_SIZE, reordered.data()))
        std::memcpy(view.faces, reordered.data(), count * 2);
}

void Cairn::releasePatch(uint32_t patch, char *mem)
{
    assert(patch < m_patches.size());
    // Decoded patches were allocated with new[]; raw patches still belong to the source and go
    // back at their record's offset.
    if (m_header.compressed()) {
        delete[] mem;
        return;
    }
    const PatchRecord &record = m_patches[patch];
    m_source->release(mem, record.byteOffset(), int(record.size), false);
}

uint32_t Cairn::uploadPatch(CnToken *token)
{
    assert(token->vbo == 0);
    uint16_t counts[2];
    // The same raw layout as describePatch: with 12-byte vertices and 100 of them, the face buffer
    // starts at mem + 4 + 1200.
    std::memcpy(counts, token->mem, 4);
    token->nvert = counts[0];
    token->nface = counts[1];
    const GLsizeiptr vertexBytes = GLsizeiptr(m_header.vertex.size()) * token->nvert;
    const GLsizeiptr faceBytes = GLsizeiptr(m_header.face.size()) * token->nface;
    glGenBuffers(1, &token->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, token->vbo);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, token->mem + 4, GL_STATIC_DRAW);
    glGenBuffers(1, &token->fbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, token->fbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, faceBytes, token->mem + 4 + vertexBytes, GL_STATIC_DRAW);
    // The token's size is returned rather than the uploaded byte count, so upload and drop account
    // for the same amount.
    return token->size;
}

uint32_t Cairn::dropPatch(CnToken *token)
{
    assert(token->vbo != 0);
    glDeleteBuffers(1, &token->vbo);
    glDeleteBuffers(1, &token->fbo);
    token->vbo = 0;
    token->fbo = 0;
    return token->size;
}

} // namespace cn
