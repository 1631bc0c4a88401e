/*
 * Writes a small test dataset into a folder: a PLY ground square with optional boxes, one
 * solid-colour JPEG photo and thumbnail per shot, and an XML index named site.sli. writeDataset
 * drives the whole job. It creates the photos and thumbs folders, writes the mesh only for the
 * "plane.ply" model, then opens the index with a start camera. For each collection it writes the
 * images and appends one shotElement per photo. Each shot embeds a cameraElement and positions
 * from photoLongitude and photoLatitude, formatted by dmsText.
 */
#include "tests/src/scene/test_dataset.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cmath>

namespace testdata {

namespace {

const int kPhotoWidth = 128;
const int kPhotoHeight = 96;

// "E 8d 3m 4.50s" for 8.0512...
QString dmsText(double degrees, char positive, char negative)
{
    // The sign only picks the hemisphere letter; the magnitude is formatted unsigned below.
    const char hemisphere = degrees < 0 ? negative : positive;
    // Whole ten-thousandths of a second, so that rounding never shows 60 s.
    const qint64 units = qint64(std::llround(std::fabs(degrees) * 3600.0 * 10000.0));
    // Example: 8.9 degrees gives 320400000 units, so d = 8, m = 534 % 60 = 54, s = 0, written as
    // "E 8d 54m 0.0000s".
    const int d = int(units / (3600 * 10000));
    // Dividing by 600000 counts every minute, degrees included, so % 60 keeps only the minutes
    // within the degree.
    const int m = int(units / (60 * 10000) % 60);
    const double s = double(units % (60 * 10000)) / 10000.0;
    return QStringLiteral("%1 %2d %3m %4s").arg(QLatin1Char(hemisphere)).arg(d).arg(m).arg(s, 0, 'f', 4);
}

void writeImage(const QString &path, const QColor &colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "JPG", 95);
}

// A flat square of ground at z = 0, coloured in two tones, and the boxes.
void writePlane(const QString &path, const QList<Box> &boxes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    // Four ground vertices plus eight per box, and two ground triangles plus twelve per box (two
    // per side); the header counts must match the rows written below.
    out << "ply\nformat ascii 1.0\nelement vertex " << 4 + 8 * boxes.size()
        << "\nproperty float x\nproperty float y\nproperty float z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face "
        << 2 + 12 * boxes.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Corners of a 100 by 100 square centred on the origin; the first two and last two share a
    // colour, giving the two tones.
    out << "-50 -50 0 200 180 120\n50 -50 0 200 180 120\n50 50 0 120 160 90\n-50 50 0 120 160 90\n";
    // Corner k of a box takes max on axis a when bit a of k is set.
    for (const Box &box : boxes)
        for (int k = 0; k < 8; ++k)
            out << (k & 1 ? box.max : box.min)[0] << ' ' << (k & 2 ? box.max : box.min)[1] << ' '
                << (k & 4 ? box.max : box.min)[2] << " 90 90 100\n";
    // Two triangles over the square, both using ground vertex 0.
    out << "3 0 1 2\n3 0 2 3\n";
    static const int sides[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    // Box b's vertices follow the ground's four and the earlier boxes' eight each, so each local
    // corner number is offset by 4 + 8 * b.
    for (int b = 0; b < boxes.size(); ++b)
        for (const auto &side : sides)
            out << "3 " << 4 + 8 * b + side[0] << ' ' << 4 + 8 * b + side[1] << ' ' << 4 + 8 * b + side[2] << "\n";
}

// The position is written negated as the translation vector; the principal point is the image
// centre, 64 by 48 for the 128 by 96 photos.
QString cameraElement(float x, float y, float z)
{
    // Identity rotation: the camera looks down the world's -z axis.
    return QStringLiteral("<QVXCamera TranslationVector=\"%1 %2 %3\" "
                          "RotationMatrix=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" FocalMm=\"20\" "
                          "ViewportPx=\"%4 %5\" CenterPx=\"%6 %7\" PixelSizeMm=\"0.0234375 0.0234375\" "
                          "LensDistortion=\"0 0\"/>")
        .arg(-x).arg(-y).arg(-z)
        .arg(kPhotoWidth).arg(kPhotoHeight).arg(kPhotoWidth / 2).arg(kPhotoHeight / 2);
}

// The name matches the image files writeDataset writes, and the id is the photo's position within
// its collection.
QString shotElement(int c, int i, const PhotoSet &set)
{
    const QString name = QStringLiteral("c%1_p%2").arg(c).arg(i);
    const bool projectable = !set.unprojectable.contains(i);
    // Falls back to i + 1 when days has no entry for i; the day is zero-padded to two digits, so 7
    // becomes "07".
    const int day = i < set.days.size() ? set.days[i] : i + 1;
    const QString time = QStringLiteral("2020:01:%1 10:00:00").arg(day, 2, 10, QLatin1Char('0'));
    QString shot = QStringLiteral("<shot id=\"%1\" sem=\"%1\" colormap=\"./photos/%2.jpg\" thumbnail=\"./thumbs/%2.jpg\" "
                                  "projectable=\"%3\" depth=\"5\" longitude=\"%4\" latitude=\"%5\" "
                                  "altitude=\"100 m\" time=\"%6\">")
                       .arg(i)
                       .arg(name)
                       .arg(projectable ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(dmsText(photoLongitude(c, i), 'E', 'W'))
                       .arg(dmsText(photoLatitude(c, i), 'N', 'S'))
                       .arg(time);
    // Cameras line up along x at height set.height; x0 = 1, spacing = 4 puts photo 2 at x = 9.
    shot += cameraElement(set.x0 + set.spacing * float(i), 0.0f, set.height);
    shot += QStringLiteral("</shot>\n");
    return shot;
}

} // namespace

QColor photoColour(int collection, int i)
{
    // Hue steps 47 degrees per photo and 120 per collection, wrapped at 360; collection 1, photo 2
    // gets hue 214.
    return QColor::fromHsv((i * 47 + collection * 120) % 360, 200, 230);
}

double photoLongitude(int collection, int i)
{
    // Collection 1, photo 2 lies at longitude 8.9 + 0.02 + 0.5 = 9.42.
    return 8.9 + 0.01 * i + collection * 0.5;
}

double photoLatitude(int collection, int i)
{
    return 38.9 + 0.005 * i;
}

QString writeDataset(const QString &folder, const DatasetPlan &plan)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("photos"));
    dir.mkpath(QStringLiteral("thumbs"));
    // Any other model name is written into the index unchanged, and no mesh is created for it.
    if (plan.model == QLatin1String("plane.ply"))
        writePlane(dir.filePath(QStringLiteral("plane.ply")), plan.boxes);

    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<scene>\n");
    xml += QStringLiteral("<model filename=\"%1\"/>\n").arg(plan.model == QLatin1String("plane.ply") ? QStringLiteral("./plane.ply") : plan.model);
    // The start camera reuses the camera element at (0, 0, 30) with its tag renamed to StartCam.
    xml += QStringLiteral("<camera>%1<physic speed=\"1\"/></camera>\n")
               .arg(cameraElement(0.0f, 0.0f, 30.0f).replace(QLatin1String("QVXCamera"), QLatin1String("StartCam")));
    for (int c = 0; c < plan.collections.size(); ++c) {
        const PhotoSet &set = plan.collections[c];
        xml += QStringLiteral("<collection name=\"set%1\" thumbnailBar=\"%2\" shotColor=\"1 1 1\" "
                              "frameletsScale=\"1\" projectionReliability=\"%3\">\n")
                   .arg(c)
                   .arg(set.bar, plan.projectionReliability);
        for (int i = 0; i < set.count; ++i) {
            const QString name = QStringLiteral("c%1_p%2").arg(c).arg(i);
            // Full photos are 128 by 96 and thumbnails 32 by 24, both in the photo's colour.
            writeImage(dir.filePath(QStringLiteral("photos/%1.jpg").arg(name)), photoColour(c, i), kPhotoWidth,
                       kPhotoHeight);
            writeImage(dir.filePath(QStringLiteral("thumbs/%1.jpg").arg(name)), photoColour(c, i), 32, 24);
            xml += shotElement(c, i, set);
        }
        xml += QStringLiteral("</collection>\n");
    }
    xml += QStringLiteral("</scene>\n");

    const QString index = dir.filePath(QStringLiteral("site.sli"));
    QFile file(index);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The index is written as Latin-1; the returned path is what the tests pass to open.
    file.write(xml.toLatin1());
    return index;
}

} // namespace testdata
