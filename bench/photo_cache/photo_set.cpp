/*
 * Builds a folder of synthetic 1024 x 768 JPEG photos, each with a 128 x 96 thumbnail, named by
 * zero-padded index. A photo is drawn only if its pair of files is not already there, so a rerun
 * reuses earlier output. preparePhotoSet fills both path lists first. It then has two threads
 * split the indices, even and odd, and joins them before returning; the threads share the set
 * read-only.
 */
#include "bench/photo_cache/photo_set.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <thread>
#include <vector>

namespace {

// Smooth shading, shapes and text: a JPEG of typical photo size and detail.
QImage syntheticPhoto(int index)
{
    // The seed comes from the index, so a given index always draws the same picture.
    QRandomGenerator random(quint32(index) * 7919u + 1);
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 768);
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 90, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 160, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < 40; ++s) {
        painter.setPen(QPen(QColor::fromHsv(random.bounded(360), 200, 200), 1 + random.bounded(4)));
        painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(256), random.bounded(256)));
        const QRectF box(random.bounded(1024), random.bounded(768), 20 + random.bounded(300), 20 + random.bounded(200));
        (s % 2 ? painter.drawEllipse(box) : painter.drawRect(box));
    }
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 64));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("photo %1").arg(index));
    painter.end();
    // Sensor-like noise, so the JPEG is as busy as a real photo.
    for (int y = 0; y < 768; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 1024; ++x) {
            // bounded(17) yields 0..16, so each pixel shifts by -8..8 on all three channels,
            // clamped to 0..255.
            const int n = int(random.bounded(17)) - 8;
            const QRgb p = row[x];
            row[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255), qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

void writePhotos(const PhotoSet &set, int first, int step)
{
    for (int i = first; i < set.photos.size(); i += step) {
        // A photo is skipped only when both its files exist; if either is missing, both are
        // written again.
        if (QFileInfo::exists(set.photos[i]) && QFileInfo::exists(set.thumbnails[i]))
            continue;
        const QImage photo = syntheticPhoto(i);
        photo.scaled(128, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(set.thumbnails[i], "JPG", 85);
        photo.save(set.photos[i], "JPG", 85);
    }
}

} // namespace

PhotoSet preparePhotoSet(const QString &folder, int count)
{
    PhotoSet set;
    set.folder = folder;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // Example: index 42 becomes photo0042.jpg and thumb0042.jpg.
        set.photos << QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        set.thumbnails << QDir(folder).filePath(QStringLiteral("thumb%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    }
    std::vector<std::thread> writers;
    // Thread 0 takes even indices and thread 1 odd ones, so no file is written by both.
    for (int t = 0; t < 2; ++t)
        writers.emplace_back(writePhotos, std::cref(set), t, 2);
    for (std::thread &writer : writers)
        writer.join();
    return set;
}
