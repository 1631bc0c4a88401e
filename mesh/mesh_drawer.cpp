#include "mesh/mesh_drawer.h"

#include <GL/glew.h>

#include <array>

#include "mesh/poly_mesh.h"

MeshDrawer::~MeshDrawer()
{
    releaseFaceBuffers();
}

void MeshDrawer::attach(const PolyMesh *mesh)
{
    m_mesh = mesh;
    update();
}

void MeshDrawer::update()
{
    m_gathered = false;
    releaseFaceBuffers();
    std::vector<uint32_t>().swap(m_corners);
    std::vector<float>().swap(m_packed);
}

void MeshDrawer::releaseFaceBuffers() const
{
    for (unsigned *buffer : {&m_vertexBuffer, &m_cornerBuffer}) {
        if (*buffer && glDeleteBuffers)
            glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
}

void MeshDrawer::drawFaces() const
{
    if (!m_mesh)
        return;
    // Unlit, a face's normal changes no pixel: the vertices' positions and
    // colours can go to GL as arrays, one call instead of millions. Lit, the
    // face normal must reach every corner, so faces go one by one.
    if (glIsEnabled(GL_LIGHTING))
        drawFacesOneByOne();
    else
        drawFaceArray();
}

void MeshDrawer::drawFacesOneByOne() const
{
    const std::vector<MeshVertex> &vertices = m_mesh->vertices;
    glBegin(GL_TRIANGLES);
    for (const MeshFace &face : m_mesh->faces) {
        if (face.isDeleted())
            continue;
        glNormal3fv(face.normal.data());
        for (uint32_t index : face.vertex) {
            const MeshVertex &v = vertices[index];
            glColor4ubv(v.color);
            glVertex3fv(v.position.data());
        }
    }
    glEnd();
}

namespace {

// Per vertex in the face arrays: position, then colour as floats.
const int kPackedFloats = 7;
const GLsizei kPackedStride = kPackedFloats * sizeof(float);

// GL would read an array out of bounds where the triangle batch merely
// referred to a missing vertex.
bool drawable(const MeshFace &face, uint32_t vertexCount)
{
    return !face.isDeleted() && face.vertex[0] < vertexCount && face.vertex[1] < vertexCount
           && face.vertex[2] < vertexCount;
}

// Colours as the one-by-one path hands them over: GL turns 8-bit colours
// given one at a time into c / 255, but 8-bit arrays into c * (1 / 255),
// which now and then leaves a pixel one step apart.
const std::array<float, 256> &colourValues()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = float(c) / 255.0f;
        return t;
    }();
    return table;
}

} // namespace

size_t MeshDrawer::countLiveCorners() const
{
    const uint32_t count = uint32_t(m_mesh->vertices.size());
    size_t corners = 0;
    for (const MeshFace &face : m_mesh->faces)
        corners += drawable(face, count) ? 3 : 0;
    return corners;
}

void MeshDrawer::writeLiveCorners(uint32_t *out) const
{
    const uint32_t count = uint32_t(m_mesh->vertices.size());
    for (const MeshFace &face : m_mesh->faces) {
        if (!drawable(face, count))
            continue;
        *out++ = face.vertex[0];
        *out++ = face.vertex[1];
        *out++ = face.vertex[2];
    }
}

void MeshDrawer::writePackedVertices(float *out) const
{
    const std::array<float, 256> &colour = colourValues();
    for (const MeshVertex &v : m_mesh->vertices) {
        for (int i = 0; i < 3; ++i)
            *out++ = v.position[i];
        for (uint8_t c : v.color)
            *out++ = colour[c];
    }
}

// Written straight into buffer objects: a software GL copies arrays in
// memory anew at every draw, tens of megabytes for a large mesh.
bool MeshDrawer::fillFaceBuffers() const
{
    if (!GLEW_VERSION_1_5 || !glGenBuffers || !glMapBuffer)
        return false;
    const size_t vertexBytes = m_mesh->vertices.size() * size_t(kPackedStride);
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_cornerBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_cornerBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_cornerCount * sizeof(uint32_t)), nullptr, GL_STATIC_DRAW);
    auto *vertices = static_cast<float *>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    auto *corners = static_cast<uint32_t *>(glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY));
    if (vertices)
        writePackedVertices(vertices);
    if (corners)
        writeLiveCorners(corners);
    const bool written = vertices && corners;
    if (vertices)
        glUnmapBuffer(GL_ARRAY_BUFFER);
    if (corners)
        glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (!written)
        releaseFaceBuffers();
    return written;
}

void MeshDrawer::gatherFaceArrays() const
{
    m_gathered = true;
    m_cornerCount = countLiveCorners();
    if (m_cornerCount == 0 || fillFaceBuffers())
        return;
    m_corners.resize(m_cornerCount);
    writeLiveCorners(m_corners.data());
    m_packed.resize(m_mesh->vertices.size() * kPackedFloats);
    writePackedVertices(m_packed.data());
}

void MeshDrawer::drawFaceArray() const
{
    if (!m_gathered)
        gatherFaceArrays();
    if (m_cornerCount == 0)
        return;
    const bool buffers = m_vertexBuffer != 0;
    // Offsets into the bound buffers, or addresses in memory.
    const uintptr_t vertices = buffers ? 0 : reinterpret_cast<uintptr_t>(m_packed.data());
    const uint32_t *corners = buffers ? nullptr : m_corners.data();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (GLEW_VERSION_1_5 && glBindBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_cornerBuffer);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColorPointer(4, GL_FLOAT, kPackedStride, reinterpret_cast<const void *>(vertices + 3 * sizeof(float)));
    glVertexPointer(3, GL_FLOAT, kPackedStride, reinterpret_cast<const void *>(vertices));
    glDrawElements(GL_TRIANGLES, GLsizei(m_cornerCount), GL_UNSIGNED_INT, corners);
    if (buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glPopClientAttrib();
}

void MeshDrawer::drawPoints() const
{
    if (!m_mesh)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
    if (!pointSmoothing)
        glDisable(GL_POINT_SMOOTH);
    glPointSize(pointSize);
    setPointParameters();
    if (m_mesh->allVerticesLive())
        drawPointArray();
    else
        drawLivePoints();
    glPopAttrib();
}

// Points shrink with distance, relative to the size of the whole mesh.
void MeshDrawer::setPointParameters() const
{
    if (!pointAttenuation || !GLEW_VERSION_1_4 || !glPointParameterfv)
        return;
    const float d = m_mesh->box.diagonal();
    if (!(d > 0.0f))
        return; // a single point or an empty box: no scale to attenuate by
    const GLfloat attenuation[3] = {0.0f, 0.0f, 1.0f / (d * d)};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    glPointParameterf(GL_POINT_SIZE_MAX, 16.0f);
    glPointParameterf(GL_POINT_SIZE_MIN, 1.0f);
}

void MeshDrawer::drawPointArray() const
{
    const std::vector<MeshVertex> &vertices = m_mesh->vertices;
    if (vertices.empty())
        return;
    const GLsizei stride = sizeof(MeshVertex);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Client arrays are read from memory only while no buffer object is bound.
    if (GLEW_VERSION_1_5 && glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, stride, vertices[0].normal.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, vertices[0].color);
    glVertexPointer(3, GL_FLOAT, stride, vertices[0].position.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(vertices.size()));
    glPopClientAttrib();
}

void MeshDrawer::drawLivePoints() const
{
    glBegin(GL_POINTS);
    for (const MeshVertex &v : m_mesh->vertices) {
        if (v.isDeleted())
            continue;
        glNormal3fv(v.normal.data());
        glColor4ubv(v.color);
        glVertex3fv(v.position.data());
    }
    glEnd();
}
