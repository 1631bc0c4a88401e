#include "mesh/mesh_drawer.h"

#include <GL/glew.h>

#include <array>

#include "mesh/poly_mesh.h"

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

void MeshDrawer::collectLiveCorners() const
{
    const uint32_t count = uint32_t(m_mesh->vertices.size());
    m_corners.clear();
    m_corners.reserve(m_mesh->faces.size() * 3);
    for (const MeshFace &face : m_mesh->faces) {
        // GL would read an array out of bounds where the triangle batch
        // merely referred to a missing vertex.
        if (face.isDeleted() || face.vertex[0] >= count || face.vertex[1] >= count || face.vertex[2] >= count)
            continue;
        m_corners.insert(m_corners.end(), face.vertex, face.vertex + 3);
    }
}

// Colours as the one-by-one path hands them over: GL turns 8-bit colours
// given one at a time into c / 255, but 8-bit arrays into c * (1 / 255),
// which now and then leaves a pixel one step apart.
void MeshDrawer::convertColours() const
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = float(c) / 255.0f;
        return t;
    }();
    const std::vector<MeshVertex> &vertices = m_mesh->vertices;
    m_colours.resize(vertices.size() * 4);
    float *out = m_colours.data();
    for (const MeshVertex &v : vertices)
        for (uint8_t c : v.color)
            *out++ = table[c];
}

void MeshDrawer::drawFaceArray() const
{
    collectLiveCorners();
    if (m_corners.empty())
        return;
    convertColours();
    const std::vector<MeshVertex> &vertices = m_mesh->vertices;
    const GLsizei stride = sizeof(MeshVertex);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (GLEW_VERSION_1_5 && glBindBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, m_colours.data());
    glVertexPointer(3, GL_FLOAT, stride, vertices[0].position.data());
    glDrawElements(GL_TRIANGLES, GLsizei(m_corners.size()), GL_UNSIGNED_INT, m_corners.data());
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
