// libFuzzer target: the camera values of an index. The input's lines are the
// seven camera attributes (TranslationVector, RotationMatrix, FocalMm,
// ViewportPx, CenterPx, PixelSizeMm, LensDistortion), set on the start camera
// and on a shot's camera of an otherwise valid document read as the viewer
// reads it; a camera it accepts is then used as the viewer uses one.
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QList>

#include "base/index_camera.h"
#include "base/sightline_index_read.h"
#include "math/shot_pose.h"

namespace {

// Text fit for an attribute value: markup escaped, characters that XML does
// not allow at all left out (they only make the document unreadable).
QByteArray attributeText(const QByteArray &raw)
{
    QByteArray text;
    for (const char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t')
            continue;
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '"')
            text += "&quot;";
        else
            text += c;
    }
    return text;
}

QByteArray cameraElement(const char *tag, const QList<QByteArray> &values)
{
    QByteArray element = QByteArray("<") + tag;
    for (int a = 0; a < 7; ++a) {
        if (a < values.size())
            element += QByteArray(" ") + sli::cameraAttributeNames[a] + "=\"" + attributeText(values[a]) + '"';
    }
    return element + "/>";
}

void useCamera(const qvx::Shotf &camera)
{
    volatile float sink = 0.0f;
    const qvx::Matrix44f view = camera.viewMatrix();
    const qvx::Matrix44f pose = camera.poseMatrix();
    const qvx::Point2f pixel = camera.project(qvx::Point3f(1.0f, 2.0f, 3.0f));
    const qvx::Point3f back = camera.unproject(pixel, 2.0f);
    const qvx::Point2f half = camera.imageHalfExtentAt(1.0f);
    // Flights run between the poses of cameras.
    const qvx::Shotf flown = qvx::cameraFromPose(qvx::poseMap(camera));
    sink = sink + view(0, 0) + pose(3, 3) + pixel[0] + back[2] + half[1] + camera.axis(2)[0] + flown.rotation(2, 2);
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QList<QByteArray> values = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
    QByteArray document = "<scene><model filename=\"./m.ply\"/><camera>" + cameraElement("StartCam", values)
                          + "</camera><collection name=\"c\" thumbnailBar=\"bottom\" shotColor=\"1 1 1\">"
                            "<shot id=\"0\" sem=\"0\" colormap=\"./p.jpg\" thumbnail=\"./t.jpg\" projectable=\"true\" "
                            "depth=\"5\" longitude=\"E 1d\" latitude=\"N 1d\" altitude=\"1 m\" time=\"2020:01:01 10:00:00\">"
                          + cameraElement("QVXCamera", values) + "</shot></collection></scene>";
    // The reader takes ownership of an array-new buffer, as from a source.
    char *bytes = new char[size_t(document.size())];
    std::memcpy(bytes, document.constData(), size_t(document.size()));
    sightlineIndexRead reader;
    reader.deferSettings();
    if (!reader.read(bytes, document.size(), QStringLiteral("/fuzz/data/index.sli")))
        return 0;
    useCamera(reader.startCamera());
    for (int c = 0; c < reader.collectionCount(); ++c) {
        for (int k = 0; k < reader.collection(c).cameraCount(); ++k)
            useCamera(reader.collection(c).camera(k));
    }
    return 0;
}
