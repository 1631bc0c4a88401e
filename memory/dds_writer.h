#pragma once
// Writes a picture as a DDS file holding a DXT1 mip chain: level 0 is the
// picture, each further level halves both sides (rounded down) with a 2 x 2
// box filter, until a side would reach zero or the requested count is met.
// This is the form the viewer reads photos and thumbnails in (DXT1 format).
#include <QByteArray>
#include <QImage>
#include <QString>

class DdsWriter
{
public:
    // levels: how many levels to write; 0 writes the whole chain.
    static QByteArray toBytes(const QImage &image, int levels = 0);
    static bool write(const QImage &image, const QString &path, int levels = 0, QString *error = nullptr);

    // The next level of a mip chain.
    static QImage halve(const QImage &image);
    // Levels in the whole chain of a width x height picture.
    static int chainLength(int width, int height);
};
