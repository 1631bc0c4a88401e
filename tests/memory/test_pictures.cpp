/*
 * Builds synthetic test pictures and measures how far two pictures differ. photoPicture fills
 * every pixel from sine and cosine terms of its normalised position and the seed, then paints an
 * ellipse and a sloping line over that shading. The two difference functions walk both images
 * pixel by pixel and look only at red, green and blue, never alpha. writeQtJpeg saves through Qt's
 * own JPEG writer, and runConvert runs an external convert process with the caller's arguments.
 */
#include "tests/memory/test_pictures.h"

#include <QPainter>
#include <QProcess>

#include <cmath>
#include <cstdlib>

namespace memorytest {

QImage photoPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // Each channel is clamped to 0..255 below. Worked example for seed 0 at the top-left
            // corner (u = v = 0): r is 128, g is 40 and b is 200.
            const int r = int(128 + 100 * std::sin(6.0 * u + seed) * std::cos(4.0 * v));
            const int g = int(40 + 180 * v);
            const int b = int(200 - 150 * u * v + 20 * std::sin(40.0 * u + seed));
            row[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    QPainter painter(&image);
    // The pen width grows with the picture and never drops below 1 pixel: a 256-wide picture gets
    // 2, and anything under 200 wide gets 1.
    painter.setPen(QPen(QColor(250, 250, 240), std::max(1, width / 100)));
    // The fill depends on the seed modulo 50, so seeds 3 and 53 paint the same ellipse colour.
    painter.setBrush(QColor(30 + seed % 50, 60, 20));
    painter.drawEllipse(QRectF(width * 0.2, height * 0.3, width * 0.3, height * 0.4));
    painter.drawLine(QPointF(0, height * 0.8), QPointF(width, height * 0.6));
    return image;
}

int maxChannelDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

double meanChannelDifference(const QImage &a, const QImage &b)
{
    // Mismatched sizes or a null image return 1e9, far above any mean threshold, so a comparison
    // such as "below 4.0" fails. It also keeps the division below away from zero pixels.
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The sum is divided by three channels per pixel. A difference of 3 in a single channel of
    // every pixel therefore gives a mean of 1.0.
    return sum / (3.0 * a.width() * a.height());
}

bool writeQtJpeg(const QImage &image, const QString &path, int quality)
{
    return image.save(path, "JPG", quality);
}

bool runConvert(const QStringList &arguments, QString *error)
{
    QProcess process;
    // waitForFinished(-1) waits with no time limit. If the program cannot start, it returns false,
    // and errorString then carries the reason into *error.
    process.start(QStringLiteral("convert"), arguments);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
    return ok;
}

} // namespace memorytest
