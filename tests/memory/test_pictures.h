#pragma once
// Pictures for the photo tests: a photo-like synthetic image (smooth shading,
// edges and fine detail, so every codec path is exercised) and the two ways
// the tests write JPEGs: Qt's writer and ImageMagick's convert.
#include <QImage>
#include <QString>
#include <QStringList>

namespace memorytest {

QImage photoPicture(int width, int height, int seed = 0);

// Largest absolute difference of any channel between two pictures of equal size (-1 if sizes differ).
int maxChannelDifference(const QImage &a, const QImage &b);
// Mean absolute channel difference.
double meanChannelDifference(const QImage &a, const QImage &b);

bool writeQtJpeg(const QImage &image, const QString &path, int quality = 90);
// Runs convert with the given options between input and output; the error
// text (stderr) lands in *error when it fails.
bool runConvert(const QStringList &arguments, QString *error = nullptr);

} // namespace memorytest
