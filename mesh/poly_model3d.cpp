#include "mesh/poly_model3d.h"

#include <GL/glew.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include "base/mhttp_source.h"
#include "mesh/mesh_reader.h"

PolyModel3D::PolyModel3D()
{
    m_drawer.attach(&m_mesh);
}

PolyModel3D::~PolyModel3D() = default;

void PolyModel3D::initGL(QGLWidget *)
{
}

bool PolyModel3D::load(QString location)
{
    m_location = location;
    QString path = location;
    if (location.startsWith(QLatin1String("http://"))) {
        if (!download(location))
            return false;
        path = m_download->fileName();
    }
    const QFileInfo file(path);
    if (!file.exists()) {
        m_download.reset();
        return false;
    }
    // Material libraries and textures are named relative to the mesh file.
    const QString previousDirectory = QDir::currentPath();
    QDir::setCurrent(file.absolutePath());
    importLocalFile(file.absoluteFilePath());
    m_download.reset(); // the downloaded copy has served its purpose
    QDir::setCurrent(previousDirectory);
    emit headerLoaded();
    return true;
}

// Fetches the whole mesh before anything reads it; false when the transfer
// fails (the source has reported why).
bool PolyModel3D::download(const QString &url)
{
    m_download.reset();
    MHttpSource source(url);
    if (!source.exists())
        return false;
    int size = 0;
    char *mem = source.loadSync(size);
    if (!mem)
        return false;
    load_from_url(mem, size);
    return m_download != nullptr;
}

void PolyModel3D::load_from_url(char *mem, int size)
{
    std::unique_ptr<char[]> bytes(mem);
    // The reader is chosen by the file's ending, so the copy keeps the URL's.
    const QString suffix = QFileInfo(QUrl(m_location).path()).suffix();
    QString pattern = QDir::temp().filePath(QStringLiteral("veduta-mesh-XXXXXX"));
    if (!suffix.isEmpty())
        pattern += QLatin1Char('.') + suffix;
    auto file = std::make_unique<QTemporaryFile>(pattern);
    if (!file->open() || (size > 0 && file->write(bytes.get(), size) != size) || !file->flush()) {
        m_download.reset();
        return;
    }
    file->close();
    m_download = std::move(file);
}

void PolyModel3D::importLocalFile(const QString &path)
{
    importMesh(m_mesh, path);
    m_mesh.updateBoundingBox();
    m_drawer.attach(&m_mesh);
    m_drawer.update();
}

void PolyModel3D::render()
{
    glPushAttrib(0xFFFFF);
    glEnable(GL_NORMALIZE);
    glPushMatrix();
    if (!m_mesh.faces.empty())
        m_drawer.drawFaces();
    else
        m_drawer.drawPoints();
    glPopMatrix();
    glPopAttrib();
}

qvx::Point3f PolyModel3D::center()
{
    return m_mesh.box.center();
}

float PolyModel3D::radius()
{
    return m_mesh.box.diagonal() * 0.5f;
}
