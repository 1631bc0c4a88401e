// Hand-made hostile datasets loaded into the running program through its
// command channel: each must end in a clear message (or a harmless load),
// never in an abort or a hang; the next good LOAD must work and CLOSE must be
// honoured at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cmath>

#include <functional>

#include "tests/src/hostile/viewer_under_test.h"
#include "tests/src/scene/test_dataset.h"

namespace {

// Milliseconds to wait for an expected message, for CLOSE to take effect, and for the 200 000-shot
// index to reach model loading.
const int kMessageMs = 20000;
const int kCloseMs = 5000;
const int kHugeLoadMs = 180000;
// A 4 x 4 identity transform as written in the generated index; cases search for this text to
// replace it.
const QString kIdentity = QStringLiteral("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT in a void helper only returns from it, so a failed open shows up as this failure and
    // the case goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A good dataset in folder, whose index text edit() may change.
QString writeEdited(const QString &folder, const std::function<void(QString &)> &edit)
{
    testdata::PhotoSet photos;
    // Three photos, since the cases edit references up to c0_p2.
    photos.count = 3;
    testdata::DatasetPlan plan;
    plan.collections = {photos};
    const QString index = testdata::writeDataset(folder, plan);
    QFile file(index);
    file.open(QIODevice::ReadOnly);
    // Read and written back as Latin-1, so the edit works on the index byte for byte.
    QString text = QString::fromLatin1(file.readAll());
    file.close();
    edit(text);
    writeFile(index, text.toLatin1());
    return index;
}

QString fifo(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    return path;
}

void useModel(QString &text, const QString &reference)
{
    // Swaps the generated model reference for another, leaving the rest of the index intact.
    text.replace(QStringLiteral("./plane.ply"), reference);
}

QByteArray bigPolygonObj()
{
    // Points on the unit circle at steps of 0.618 radians, then one face line listing all 100 000
    // vertices, 1-based as OBJ counts them.
    const int corners = 100000;
    QByteArray obj;
    for (int i = 0; i < corners; ++i)
        obj += "v " + QByteArray::number(std::cos(i * 0.618), 'f', 4) + ' '
               + QByteArray::number(std::sin(i * 0.618), 'f', 4) + " 0\n";
    obj += 'f';
    for (int i = 1; i <= corners; ++i)
        obj += ' ' + QByteArray::number(i);
    return obj + '\n';
}

struct HostileCase
{
    const char *name;
    // Builds the case's dataset inside the given folder.
    std::function<QString(const QString &folder)> write; // returns the index path
    // A substring the viewer must print to its output.
    const char *message;                                  // expected in the output
};

const HostileCase kCases[] = {
    {"rotation of sixteen ones",
     [](const QString &f) {
         // A matrix of all ones has rank one and so cannot be a rotation.
         return writeEdited(f, [](QString &t) { t.replace(kIdentity, QStringLiteral("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1")); });
     },
     "is not a rotation"},
    {"model is a FIFO",
     [](const QString &f) {
         fifo(f, QStringLiteral("pipe.ply"));
         return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("./pipe.ply")); });
     },
     "not a regular file"},
    {"map picture is a FIFO",
     [](const QString &f) {
         fifo(f, QStringLiteral("pipe.png"));
         return writeEdited(f, [](QString &t) {
             // Adds a frame whose map picture is the FIFO, just before the closing scene tag.
             t.replace(QStringLiteral("</scene>"),
                       QStringLiteral("<frame transform=\"%1\" metric_offset=\"0 0 0\" map_name=\"./pipe.png\" "
                                      "map_bottom_corner=\"0 0 0\" map_top_corner=\"10 10 0\"/></scene>")
                           .arg(kIdentity));
         });
     },
     "not a regular file"},
    {"thumbnail is a FIFO",
     [](const QString &f) {
         fifo(f, QStringLiteral("pipe.dds"));
         return writeEdited(f, [](QString &t) { t.replace(QStringLiteral("./thumbs/c0_p0.jpg"), QStringLiteral("./pipe.dds")); });
     },
     "not a regular file"},
    {"material library is a FIFO",
     [](const QString &f) {
         fifo(f, QStringLiteral("pipe.mtl"));
         writeFile(f + QStringLiteral("/m.obj"), "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
         return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("./m.obj")); });
     },
     "not a regular file"},
    {"PLY header without end",
     [](const QString &f) {
         // The header has no end_header line, so it never ends before the data.
         writeFile(f + QStringLiteral("/h.ply"), "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n0\n1\n2\n");
         return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("./h.ply")); });
     },
     "Malformed PLY header"},
    {"truncated binary PLY",
     [](const QString &f) {
         // 20 doubles are 160 bytes per vertex, 16 000 for 100 vertices, but only 40 bytes follow
         // end_header.
         QByteArray ply = "ply\nformat binary_little_endian 1.0\nelement vertex 100\n";
         for (int i = 0; i < 20; ++i)
             ply += "property double p" + QByteArray::number(i) + '\n';
         writeFile(f + QStringLiteral("/t.ply"), ply + "end_header\n" + QByteArray(40, '\1'));
         return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("./t.ply")); });
     },
     "PLY element counts exceed"},
    {"one polygon of 100 000 corners",
     [](const QString &f) {
         // Only a progress message is expected: the huge face must load or fail without aborting
         // or hanging.
         writeFile(f + QStringLiteral("/p.obj"), bigPolygonObj());
         return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("./p.obj")); });
     },
     "loading model"},
    {"element with 40 000 attributes",
     [](const QString &f) {
         QString many;
         for (int i = 0; i < 40000; ++i)
             many += QStringLiteral(" a%1=\"0\"").arg(i);
         // 40 000 attributes are inserted into every shot element; the parser's rejection surfaces
         // as the index failure message.
         return writeEdited(f, [&](QString &t) { t.replace(QStringLiteral("<shot "), QStringLiteral("<shot") + many + QLatin1Char(' ')); });
     },
     "Failed to parse index file!"},
    {"nesting a million deep",
     [](const QString &f) {
         return writeEdited(f, [](QString &t) {
             // The whole index becomes a million unclosed a elements inside scene.
             t = QStringLiteral("<scene>") + QStringLiteral("<a>").repeated(1000000) + QStringLiteral("</scene>");
         });
     },
     "Failed to parse index file!"},
    {"photo reference climbing out",
     [](const QString &f) {
         // A relative photo reference that climbs above the dataset folder.
         return writeEdited(f, [](QString &t) { t.replace(QStringLiteral("./photos/c0_p1.jpg"), QStringLiteral("./../../../../etc/passwd")); });
     },
     "leaves the dataset's folder"},
    {"absolute model path",
     [](const QString &f) { return writeEdited(f, [](QString &t) { useModel(t, QStringLiteral("/etc/passwd.ply")); }); },
     "leaves the dataset's folder"},
    {"other scheme",
     [](const QString &f) {
         // A thumbnail given as a file URL rather than a path or http address.
         return writeEdited(f, [](QString &t) { t.replace(QStringLiteral("./thumbs/c0_p2.jpg"), QStringLiteral("file:///etc/passwd")); });
     },
     "scheme other than http"},
};

TEST(HostileFiles, EachEndsInAMessageAndTheNextLoadWorks)
{
    QTemporaryDir data;
    // A two-photo dataset loaded after each hostile one shows the viewer still works.
    const QString good = testdata::writeDataset(data.filePath(QStringLiteral("good")), [] {
        testdata::DatasetPlan plan;
        plan.collections = {testdata::PhotoSet()};
        plan.collections[0].count = 2;
        return plan;
    }());
    ViewerUnderTest viewer;
    ASSERT_TRUE(viewer.start());
    for (const HostileCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // One folder per case, named after it with spaces turned into underscores.
        const QString folder = data.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        QDir().mkpath(folder);
        viewer.send(QStringLiteral("LOAD ") + c.write(folder));
        EXPECT_TRUE(viewer.waitFor(QString::fromLatin1(c.message), kMessageMs));
        // A good dataset loads after it: its default minimap is the last step.
        viewer.send(QStringLiteral("LOAD ") + good);
        EXPECT_TRUE(viewer.waitFor(QStringLiteral("minimap: loading default"), kMessageMs));
        // running() catches a crash that the messages alone could miss; the output is printed if
        // it fails.
        ASSERT_TRUE(viewer.running()) << viewer.output().toStdString();
    }
    EXPECT_TRUE(viewer.closeWithin(kCloseMs)) << viewer.output().toStdString();
}

TEST(HostileFiles, CloseIsHonouredWhileAHugeIndexLoads)
{
    QTemporaryDir data;
    // Keeps the index before the first shot and from the closing collection tag on, and puts 200
    // 000 generated shots in between.
    const QString index = writeEdited(data.path(), [](QString &t) {
        const int begin = t.indexOf(QStringLiteral("<shot "));
        const int end = t.lastIndexOf(QStringLiteral("</collection>"));
        QString shots;
        // About 340 characters per shot, reserved once so the appends do not keep reallocating.
        shots.reserve(200000 * 340);
        for (int i = 0; i < 200000; ++i)
            shots += QStringLiteral("<shot id=\"%1\" sem=\"%2\" colormap=\"./p.jpg\" thumbnail=\"./t.jpg\" projectable=\"true\" "
                                    "depth=\"5\" longitude=\"E 1d\" latitude=\"N 1d\" altitude=\"1 m\" time=\"2020:01:01 10:00:00\">"
                                    "<QVXCamera TranslationVector=\"%3 %4 -10 1\" RotationMatrix=\"%5\" FocalMm=\"5\" "
                                    "ViewportPx=\"64 48\" CenterPx=\"32 24\" PixelSizeMm=\"0.1 0.1\" LensDistortion=\"0 0\"/></shot>")
                         .arg(i).arg(i % 50).arg(i % 500).arg(i / 500).arg(kIdentity);
        t.replace(begin, end - begin, shots);
    });
    // While the index is read, and while the scene is built from it (the
    // model is its first step).
    for (const char *moment : {"", "loading model"}) {
        SCOPED_TRACE(moment);
        ViewerUnderTest viewer;
        ASSERT_TRUE(viewer.start());
        viewer.send(QStringLiteral("LOAD ") + index);
        // With an empty moment CLOSE follows a two-second wait for text that never appears, while
        // the index is still read; otherwise it follows the model-loading message.
        if (*moment)
            EXPECT_TRUE(viewer.waitFor(QString::fromLatin1(moment), kHugeLoadMs));
        else
            viewer.waitFor(QStringLiteral("never printed"), 2000);
        // A fresh viewer per moment, so each CLOSE is measured against a load in progress.
        EXPECT_TRUE(viewer.closeWithin(kCloseMs)) << viewer.output().toStdString();
    }
}

} // namespace
