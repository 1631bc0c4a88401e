/*
 * Builds a synthetic scene dataset on disk: a binary PLY terrain, JPEG photos with thumbnails for
 * two grids of downward cameras, and an XML index, site.sli, that points at all of them.
 * writeDataset creates the photos and thumbs folders and writes the terrain first. It then calls
 * writeCollection once per grid; each call writes that grid's images and returns its XML element.
 * A single WrittenDataset collects byte counts and a single ok flag collects failures across both
 * calls. The index and the result paths are written only at the end, so a failure at any step
 * leaves the paths empty.
 */
#include "bench/scene/scene_dataset.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cmath>

namespace scenebench {

namespace {

// The photo size is also written as ViewportPx, and half of it as CenterPx, in every camera
// element.
const int kPhotoWidth = 320;
const int kPhotoHeight = 240;
// Thumbnails keep the photos' 4:3 aspect, so each is the same drawing at a smaller size.
const int kThumbWidth = 128;
const int kThumbHeight = 96;
const int kJpegQuality = 85;
// Pixel size giving a 16 x 12 mm sensor behind a 20 mm lens: about 44 degrees across.
const double kPixelSizeMm = 0.05;
const double kFocalMm = 20.0;
// Camera heights of the bottom and top grids; each is also written as the shot's depth and, plus
// 100, as its altitude.
const float kBottomHeight = 12.0f;
const float kTopHeight = 30.0f;

// Writes value in little-endian byte order whatever the host order, which matches the
// "binary_little_endian" PLY header.
template <typename T>
void put(QByteArray &buffer, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    buffer.append(bytes, sizeof(T));
}

// Two sine terms whose amplitudes add to at most 2.6, so every height lies in [-2.6, 2.6].
float terrainHeight(float x, float y)
{
    return 2.0f * std::sin(x * 0.07f) * std::cos(y * 0.11f) + 0.6f * std::sin(x * 0.53f + y * 0.31f);
}

// Writes 15 bytes per vertex (three floats, then three uchars), in the property order the header
// declares.
void putVertex(QByteArray &buffer, float x, float y)
{
    const float z = terrainHeight(x, y);
    put<float>(buffer, x);
    put<float>(buffer, y);
    put<float>(buffer, z);
    // shade runs from 72 to 228 over the height range. At z = 0 the colour is (190, 170, 110), and
    // the clamp matters only for red near the top.
    const int shade = int(150.0f + 30.0f * z);
    put<quint8>(buffer, quint8(qBound(0, shade + 40, 255)));
    put<quint8>(buffer, quint8(qBound(0, shade + 20, 255)));
    put<quint8>(buffer, quint8(qBound(0, shade - 40, 255)));
}

// A binary PLY grid centred on the origin, written row by row.
bool writeTerrain(const QString &path, const DatasetLayout &layout)
{
    // With the default 448 x 224 cells this gives 449 x 225 = 101 025 vertices and 200 704 faces.
    // Both counts go into the header, so the loops below must emit exactly that many.
    const int columns = layout.terrainColumns;
    const int rows = layout.terrainRows;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray buffer = QByteArray("ply\nformat binary_little_endian 1.0\n") + "element vertex "
                        + QByteArray::number((columns + 1) * (rows + 1)) + "\n"
                        + "property float x\nproperty float y\nproperty float z\n"
                          "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                        + "element face " + QByteArray::number(layout.triangleCount()) + "\n"
                        + "property list uchar int vertex_indices\nend_header\n";
    const float stepX = layout.groundWidth / float(columns);
    const float stepY = layout.groundDepth / float(rows);
    // x varies fastest, so vertex (i, j) has index j * (columns + 1) + i; the face loop relies on
    // this.
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i)
            putVertex(buffer, -0.5f * layout.groundWidth + stepX * float(i), -0.5f * layout.groundDepth + stepY * float(j));
        // Flushing after each row keeps the buffer to one row of data.
        file.write(buffer);
        buffer.clear();
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // a is the cell's lower-left corner, a + 1 its right neighbour and a + columns + 1 the
            // corner above. Both triangles share the diagonal to a + columns + 2. With 448
            // columns, cell (0, 0) gives (0, 1, 450) and (0, 450, 449).
            const qint32 a = j * (columns + 1) + i;
            const qint32 corners[2][3] = {{a, a + 1, a + columns + 2}, {a, a + columns + 2, a + columns + 1}};
            for (const auto &triangle : corners) {
                // Each face is a count byte of 3 followed by three int32 indices, 13 bytes in all.
                put<quint8>(buffer, 3);
                for (qint32 v : triangle)
                    put<qint32>(buffer, v);
            }
        }
        file.write(buffer);
        buffer.clear();
    }
    // Write errors are only checked here, once all rows have been written.
    return file.error() == QFile::NoError;
}

// A photo-like picture: a colour field with a few bands, so the JPEG is not trivially small.
QImage photoPicture(int collection, int i, int width, int height)
{
    // The hue comes from the photo and collection index; collection 1, photo 2 gives (94 + 120) %
    // 360 = 214. Six bands, each darker than the last, move sideways by 13 pixels per photo and
    // wrap at the width. A dark ellipse marks the centre.
    QImage image(width, height, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv((i * 47 + collection * 120) % 360, 160, 210);
    image.fill(base);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    for (int band = 0; band < 6; ++band) {
        painter.setBrush(base.darker(110 + 15 * band));
        const int x = (i * 13 + band * width / 6) % width;
        painter.drawRect(x, band * height / 6, width / 5, height / 7);
    }
    painter.setBrush(QColor(40, 40, 40));
    painter.drawEllipse(QPoint(width / 2, height / 2), width / 8, height / 8);
    return image;
}

// Returns the saved file's size, or -1 when the save fails; callers treat any result that is not
// positive as a failure.
qint64 savePicture(const QImage &image, const QString &path)
{
    if (!image.save(path, "JPG", kJpegQuality))
        return -1;
    return QFileInfo(path).size();
}

// The translation is the negated camera position, and the rotation is the 4 x 4 identity. %9 fills
// both pixel sizes.
QString cameraAttributes(float x, float y, float z)
{
    return QStringLiteral("TranslationVector=\"%1 %2 %3\" RotationMatrix=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" "
                          "FocalMm=\"%4\" ViewportPx=\"%5 %6\" CenterPx=\"%7 %8\" PixelSizeMm=\"%9 %9\" "
                          "LensDistortion=\"0 0\"")
        .arg(-x).arg(-y).arg(-z)
        .arg(kFocalMm)
        .arg(kPhotoWidth).arg(kPhotoHeight).arg(kPhotoWidth / 2).arg(kPhotoHeight / 2)
        .arg(kPixelSizeMm);
}

// "E 8d 3m 4.5000s"; whole ten-thousandths of a second, so 60 s never shows.
QString dmsText(double degrees, char hemisphere)
{
    // Rounds once to whole ten-thousandths of an arcsecond (degrees x 36 000 000), then splits
    // with integer division. For 8.9 degrees, 320 400 000 units give 8 d, 534 % 60 = 54 m, 0.0000
    // s. The sign is dropped; the hemisphere letter is the caller's.
    const qint64 units = qint64(std::llround(std::fabs(degrees) * 3600.0 * 10000.0));
    return QStringLiteral("%1 %2d %3m %4s")
        .arg(QLatin1Char(hemisphere))
        .arg(units / (3600 * 10000))
        .arg(units / (60 * 10000) % 60)
        .arg(double(units % (60 * 10000)) / 10000.0, 0, 'f', 4);
}

// One camera grid. collection sets the hue, the file names and the set name; bar fills the
// thumbnailBar attribute.
struct Grid
{
    int collection;
    int columns;
    int rows;
    float height;
    const char *bar;
};

// Writes one collection's photos and returns its index element; false in ok on a write failure.
QString writeCollection(QDir &dir, const Grid &grid, const DatasetLayout &layout, WrittenDataset &out, bool &ok)
{
    QString xml = QStringLiteral("<collection name=\"set%1\" thumbnailBar=\"%2\" shotColor=\"1 1 1\" "
                                 "frameletsScale=\"1\" projectionReliability=\"0.9\">\n")
                      .arg(grid.collection)
                      .arg(QLatin1String(grid.bar));
    // Cameras sit at cell centres. The bottom grid's 40 columns over 200 units are 5 apart, so the
    // first is at x = -97.5.
    const float spacingX = layout.groundWidth / float(grid.columns);
    const float spacingY = layout.groundDepth / float(grid.rows);
    for (int i = 0; i < grid.columns * grid.rows; ++i) {
        // Photo names pad the index to four digits, for example c0_p0007.
        const QString name = QStringLiteral("c%1_p%2").arg(grid.collection).arg(i, 4, 10, QLatin1Char('0'));
        const qint64 photo = savePicture(photoPicture(grid.collection, i, kPhotoWidth, kPhotoHeight),
                                         dir.filePath(QStringLiteral("photos/%1.jpg").arg(name)));
        const qint64 thumb = savePicture(photoPicture(grid.collection, i, kThumbWidth, kThumbHeight),
                                         dir.filePath(QStringLiteral("thumbs/%1.jpg").arg(name)));
        // Once ok is false it stays false, but the remaining images are still written.
        ok = ok && photo > 0 && thumb > 0;
        out.photoBytes += photo;
        out.thumbnailBytes += thumb;
        // Row by row, alternating direction, like a survey flight.
        const int row = i / grid.columns;
        // Odd rows run backwards. With 40 columns, i = 45 is row 1, column 39 - 5 = 34.
        const int column = row % 2 == 0 ? i % grid.columns : grid.columns - 1 - i % grid.columns;
        const float x = -0.5f * layout.groundWidth + spacingX * (float(column) + 0.5f);
        const float y = -0.5f * layout.groundDepth + spacingY * (float(row) + 0.5f);
        // Timestamps are fabricated: day 1 to 28, month 1 + (i / 28) % 12, minute i % 60. For
        // example, i = 30 gives 02:03, 10:30:00.
        const int day = 1 + i % 28;
        xml += QStringLiteral("<shot id=\"%1\" sem=\"%1\" colormap=\"./photos/%2.jpg\" thumbnail=\"./thumbs/%2.jpg\" "
                              "projectable=\"true\" depth=\"%3\" longitude=\"%4\" latitude=\"%5\" altitude=\"%6 m\" "
                              "time=\"2021:%7:%8 10:%9:00\"><QVXCamera %10/></shot>\n")
                   .arg(i)
                   .arg(name)
                   .arg(grid.height)
                   .arg(dmsText(8.9 + x * 1e-4, 'E'))
                   .arg(dmsText(38.9 + y * 1e-4, 'N'))
                   .arg(100.0 + grid.height)
                   .arg(1 + (i / 28) % 12, 2, 10, QLatin1Char('0'))
                   .arg(day, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(cameraAttributes(x, y, grid.height));
    }
    return xml + QStringLiteral("</collection>\n");
}

} // namespace

// Returns with empty paths if the folders or the terrain cannot be written, before any image is
// made.
WrittenDataset writeDataset(const QString &folder, const DatasetLayout &layout)
{
    WrittenDataset out;
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("photos")) || !dir.mkpath(QStringLiteral("thumbs")))
        return out;
    const QString mesh = dir.filePath(QStringLiteral("terrain.ply"));
    if (!writeTerrain(mesh, layout))
        return out;

    bool ok = true;
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<scene>\n<model filename=\"./terrain.ply\"/>\n");
    // The start camera is at the origin, 120 units up, above both grids.
    xml += QStringLiteral("<camera><StartCam %1/><physic speed=\"1\"/></camera>\n").arg(cameraAttributes(0.0f, 0.0f, 120.0f));
    // Collection 0 is the bottom grid and collection 1 the top; both share out and ok.
    xml += writeCollection(dir, Grid{0, layout.bottomColumns, layout.bottomRows, kBottomHeight, "bottom"}, layout, out, ok);
    xml += writeCollection(dir, Grid{1, layout.topColumns, layout.topRows, kTopHeight, "top"}, layout, out, ok);
    xml += QStringLiteral("</scene>\n");

    const QString index = dir.filePath(QStringLiteral("site.sli"));
    QFile file(index);
    // The index is skipped if any image failed. All generated text is ASCII, so Latin-1 loses
    // nothing.
    if (!ok || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml.toLatin1()) < 0)
        return out;
    // The paths and mesh size are filled only after the index write succeeds.
    out.indexPath = index;
    out.meshPath = mesh;
    out.meshBytes = QFileInfo(mesh).size();
    return out;
}

} // namespace scenebench
