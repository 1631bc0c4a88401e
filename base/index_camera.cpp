/*
 * Reads an index element's camera attributes into a qvx::Shotf and then forces its rotation to be
 * rigid. firstMissingCameraAttribute lets callers reject an incomplete element first,
 * readCameraAttributes parses each text with the index_values readers, and keepRotationRigid
 * cleans the matrix afterwards.
 */
#include "base/index_camera.h"

#include "base/index_values.h"
#include "math/shot_pose.h"

#include <QDebug>

namespace sli {

const char *const cameraAttributeNames[7] = {
    "TranslationVector", "RotationMatrix", "FocalMm", "ViewportPx",
    "CenterPx", "PixelSizeMm", "LensDistortion",
};

QString firstMissingCameraAttribute(const IndexNode &element)
{
    for (const char *name : cameraAttributeNames) {
        if (!element.hasAttribute(QLatin1String(name)))
            return QLatin1String(name);
    }
    return QString();
}

namespace {

QString attribute(const IndexNode &element, const char *name)
{
    return element.attribute(QLatin1String(name));
}

} // namespace

bool readCameraAttributes(const IndexNode &element, qvx::Shotf &camera)
{
    // RotationMatrix is parsed first so that a failure returns before any field of the camera is
    // touched.
    float rotation[16];
    if (!readMatrix16(attribute(element, "RotationMatrix"), rotation))
        return false;
    camera.rotation = qvx::Matrix44f(rotation);

    float viewpoint[3];
    readFloats(attribute(element, "TranslationVector"), Separator::SingleSpace, viewpoint, 3);
    // The translation is stored negated: "1 2 3" becomes (-1, -2, -3).
    camera.translation = qvx::Point3f(-viewpoint[0], -viewpoint[1], -viewpoint[2]);

    camera.FocalMm = readFloat(attribute(element, "FocalMm"));

    int viewport[2];
    readInts(attribute(element, "ViewportPx"), Separator::SingleSpace, viewport, 2);
    camera.ViewportPx = qvx::Point2<std::int32_t>(viewport[0], viewport[1]);

    int center[2];
    readInts(attribute(element, "CenterPx"), Separator::SingleSpace, center, 2);
    // CenterPx is read as integers and only then turned into floats.
    camera.CenterPx = qvx::Point2f(float(center[0]), float(center[1]));

    float pixelSize[2];
    readFloats(attribute(element, "PixelSizeMm"), Separator::SingleSpace, pixelSize, 2);
    camera.PixelSizeMm = qvx::Point2f(pixelSize[0], pixelSize[1]);

    float distortion[2];
    readFloats(attribute(element, "LensDistortion"), Separator::SingleSpace, distortion, 2);
    camera.k[0] = distortion[0];
    camera.k[1] = distortion[1];
    return true;
}

void keepRotationRigid(qvx::Shotf &camera)
{
    // Row 3 and column 3 are reset before the repair, so the repair sees only the 3 x 3 block.
    for (int i = 0; i < 3; ++i) {
        camera.rotation(3, i) = 0.0f;
        camera.rotation(i, 3) = 0.0f;
    }
    camera.rotation(3, 3) = 1.0f;
    // Bytes of a file never reach the checks of the rotation code.
    if (qvx::repairRotation(camera))
        qWarning("index: a camera's RotationMatrix is not a rotation; the nearest rotation is used");
}

} // namespace sli
