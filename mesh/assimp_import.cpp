#include "mesh/assimp_import.h"

#include <QFile>
#include <QDebug>
#include <QFileInfo>

#include <QMutex>
#include <QMutexLocker>

#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/scene.h>

#include <cstdint>
#include <new>
#include <vector>

#include "base/regular_file.h"
#include "mesh/declared_counts.h"
#include "mesh/ply_binary_reader.h"
#include "mesh/poly_mesh.h"
#include "mesh/polygon_tessellator.h"

using qvx::Point3f;

namespace {

// One mesh of the scene as placed by its node.
struct Placement
{
    const aiMesh *mesh;
    aiMatrix4x4 transform;
};

// Every (mesh, accumulated node transform) pair of the node tree. Mesh
// indices come from the file and are checked against the mesh list.
std::vector<Placement> placementsOf(const aiScene &scene)
{
    std::vector<Placement> placements;
    if (!scene.mRootNode) {
        for (unsigned i = 0; i < scene.mNumMeshes; ++i)
            if (scene.mMeshes[i])
                placements.push_back({scene.mMeshes[i], aiMatrix4x4()});
        return placements;
    }
    std::vector<std::pair<const aiNode *, aiMatrix4x4>> pending{
        {scene.mRootNode, scene.mRootNode->mTransformation}};
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned index = node->mMeshes[i];
            if (index < scene.mNumMeshes && scene.mMeshes[index])
                placements.push_back({scene.mMeshes[index], transform});
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i])
                pending.push_back({node->mChildren[i], transform * node->mChildren[i]->mTransformation});
    }
    return placements;
}

// Counts the errors Assimp logs while it reads: a parser that skips a broken
// element (an empty face, a missing material) still returns a scene.
class ErrorCounter : public Assimp::LogStream
{
public:
    ErrorCounter()
    {
        if (Assimp::DefaultLogger::isNullLogger())
            Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
        Assimp::DefaultLogger::get()->attachStream(this, Assimp::Logger::Err);
    }
    ~ErrorCounter() override { Assimp::DefaultLogger::get()->detachStream(this, Assimp::Logger::Err); }

    void write(const char *) override { ++m_errors; }
    int errors() const { return m_errors; }

private:
    int m_errors = 0;
};

// A stream on a descriptor opened here (the base class keeps its constructor
// for its own file system).
class RegularFileStream : public Assimp::DefaultIOStream
{
public:
    RegularFileStream(FILE *file, const std::string &name) : Assimp::DefaultIOStream(file, name) {}
};

// The files a mesh names (an OBJ's material library, textures) are opened
// like the mesh itself: regular files only, so a FIFO cannot block the read.
class RegularFileSystem : public Assimp::DefaultIOSystem
{
public:
    // The default opens the file to see whether it exists.
    bool Exists(const char *file) const override { return QFileInfo(QFile::decodeName(file)).isFile(); }

    Assimp::IOStream *Open(const char *file, const char *mode) override
    {
        if (!mode || mode[0] != 'r')
            return Assimp::DefaultIOSystem::Open(file, mode);
        QString why;
        FILE *stream = regular_file::openStream(QFile::decodeName(file), &why);
        if (!stream) {
            qDebug().noquote() << why;
            return nullptr;
        }
        return new RegularFileStream(stream, file);
    }
};

// Assimp's logger is one per process.
QMutex assimpMutex;

uint8_t colorByte(float c)
{
    // Written so that NaN gives 0.
    const float clamped = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    return uint8_t(clamped * 255.0f + 0.5f);
}

// Turns Assimp's scene into the project's mesh.
class SceneConverter
{
public:
    SceneConverter(const aiScene &scene, PolyMesh &mesh) : m_scene(scene), m_mesh(mesh) {}

    int run(qint64 fileSize);

private:
    void appendVertices(const Placement &placement);
    void appendFaces(const aiMesh &source, uint32_t base);
    void appendPolygon(const aiFace &face, uint32_t base);

    const aiScene &m_scene;
    PolyMesh &m_mesh;
    PolygonTessellator m_tessellator;
    std::vector<uint32_t> m_corners;
    bool m_badIndex = false;
    bool m_normalsMissing = false;
};

int SceneConverter::run(qint64 fileSize)
{
    const std::vector<Placement> placements = placementsOf(m_scene);
    uint64_t vertexCount = 0;
    uint64_t faceCount = 0;
    for (const Placement &p : placements) {
        vertexCount += p.mesh->mVertices ? p.mesh->mNumVertices : 0;
        faceCount += p.mesh->mFaces ? p.mesh->mNumFaces : 0;
    }
    // Counts come from the file: no format spends less than a byte on a
    // vertex or a face, so larger counts are forged, not data.
    if (vertexCount > uint64_t(fileSize) || faceCount > uint64_t(fileSize) || vertexCount >= UINT32_MAX)
        return AssimpTooLarge;
    if (vertexCount == 0)
        return AssimpNoGeometry;
    try {
        m_mesh.vertices.reserve(vertexCount);
        m_mesh.faces.reserve(faceCount);
        for (const Placement &p : placements) {
            if (!p.mesh->mVertices)
                continue;
            const uint32_t base = uint32_t(m_mesh.vertices.size());
            appendVertices(p);
            appendFaces(*p.mesh, base);
        }
    } catch (const std::bad_alloc &) {
        m_mesh.clear();
        return AssimpTooLarge;
    }
    m_mesh.updateFaceNormals();
    if (m_normalsMissing)
        m_mesh.updateVertexNormals();
    return m_badIndex ? AssimpBadFaceIndex : AssimpNoError;
}

void SceneConverter::appendVertices(const Placement &placement)
{
    const aiMesh &source = *placement.mesh;
    const bool moved = !placement.transform.IsIdentity();
    const aiMatrix3x3 rotation(placement.transform);
    const aiColor4D *colors = source.mColors[0];
    const bool hasNormals = source.mNormals != nullptr;
    m_normalsMissing = m_normalsMissing || !hasNormals;
    for (unsigned i = 0; i < source.mNumVertices; ++i) {
        MeshVertex v;
        const aiVector3D p = moved ? placement.transform * source.mVertices[i] : source.mVertices[i];
        v.position = Point3f(p.x, p.y, p.z);
        if (hasNormals) {
            aiVector3D n = moved ? rotation * source.mNormals[i] : source.mNormals[i];
            if (moved)
                n.NormalizeSafe();
            v.normal = Point3f(n.x, n.y, n.z);
        }
        if (colors) {
            const aiColor4D &c = colors[i];
            v.color[0] = colorByte(c.r);
            v.color[1] = colorByte(c.g);
            v.color[2] = colorByte(c.b);
            v.color[3] = colorByte(c.a);
        }
        m_mesh.vertices.push_back(v);
    }
}

void SceneConverter::appendFaces(const aiMesh &source, uint32_t base)
{
    if (!source.mFaces)
        return;
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace &face = source.mFaces[f];
        if (!face.mIndices || face.mNumIndices < 3)
            continue; // points and lines carry no surface
        bool valid = true;
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            valid = valid && face.mIndices[k] < source.mNumVertices;
        if (!valid) {
            m_badIndex = true;
            continue;
        }
        if (face.mNumIndices == 3) {
            MeshFace triangle;
            for (int k = 0; k < 3; ++k)
                triangle.vertex[k] = base + face.mIndices[k];
            m_mesh.faces.push_back(triangle);
        } else {
            appendPolygon(face, base);
        }
    }
}

void SceneConverter::appendPolygon(const aiFace &face, uint32_t base)
{
    m_corners.resize(face.mNumIndices);
    for (unsigned k = 0; k < face.mNumIndices; ++k)
        m_corners[k] = base + face.mIndices[k];
    m_tessellator.tessellate(m_mesh.vertices, m_corners.data(), face.mNumIndices, m_mesh.faces);
}

} // namespace

AssimpReadError classifyAssimpError(const QString &message)
{
    const auto has = [&message](const char *text) {
        return message.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (has("unable to open") || has("failed to open") || has("cannot open"))
        return AssimpCannotOpen;
    if (has("bad_alloc") || has("memory"))
        return AssimpTooLarge;
    if (has("no suitable reader"))
        return AssimpWrongFormat;
    if (has("index") && (has("invalid") || has("out of range")))
        return AssimpBadFaceIndex;
    if (has("empty") || has("too small"))
        return AssimpEmptyFile;
    return AssimpMalformed;
}

namespace {

// The file checks every reader shares, then `direct` (when given and the
// file suits it), else Assimp.
int readMeshFile(PolyMesh &mesh, const QString &path, bool (*direct)(PolyMesh &, const QString &))
{
    mesh.clear();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        qDebug().noquote() << regular_file::notRegularMessage(path);
    if (!info.isFile() || !info.isReadable())
        return AssimpCannotOpen;
    if (info.size() == 0)
        return AssimpEmptyFile;
    if (direct && direct(mesh, info.absoluteFilePath()))
        return AssimpNoError;
    switch (checkDeclaredCounts(info.absoluteFilePath(), info.size())) {
    case DeclaredCounts::Malformed:
        return AssimpMalformed;
    case DeclaredCounts::TooLarge:
        return AssimpTooLarge;
    case DeclaredCounts::Fit:
        break;
    }
    // No post-processing: Assimp's own triangulation aborts on forged counts
    // (OutOfMemory.off); polygons are tessellated here instead.
    QMutexLocker lock(&assimpMutex);
    ErrorCounter errors;
    Assimp::Importer importer;
    importer.SetIOHandler(new RegularFileSystem); // the importer owns it
    const aiScene *scene = importer.ReadFile(QFile::encodeName(info.absoluteFilePath()).constData(), 0);
    if (!scene)
        return classifyAssimpError(QString::fromUtf8(importer.GetErrorString()));
    const int result = SceneConverter(*scene, mesh).run(info.size());
    return result == AssimpNoError && errors.errors() > 0 ? AssimpDefects : result;
}

} // namespace

int readWithAssimp(PolyMesh &mesh, const QString &path)
{
    return readMeshFile(mesh, path, nullptr);
}

int readPlyFile(PolyMesh &mesh, const QString &path)
{
    return readMeshFile(mesh, path, readBinaryTrianglePly);
}
