#pragma once

// The calibrated camera and the geometry types it is built from.

#include "math/matrix44f.h"
#include "math/point2.h"
#include "math/point3f.h"
#include "math/point4f.h"

#include <QMetaType>

#include <cstdint>

namespace qvx {

// A calibrated camera: intrinsics (the first seven fields) and extrinsics.
// The rows of `rotation` are the camera's x (right), y (up) and z axes in
// world coordinates; the camera looks along its -z axis. `translation` is the
// centre of projection in world coordinates.
class Shotf
{
public:
    float FocalMm = 0.0f;
    Point2<std::int32_t> ViewportPx;
    Point2f PixelSizeMm;
    Point2f CenterPx;
    Point2f DistorCenterPx;
    float k[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t cameraType = 0;

    Matrix44f rotation;
    Point3f translation;

    // Takes over the seven intrinsic fields; the extrinsics stay as they are.
    void copyIntrinsicsFrom(const Shotf &other);

    // World to camera: rotation · Translate(-translation).
    Matrix44f viewMatrix() const;
    // Camera to world: Translate(translation) · rotationᵀ.
    Matrix44f poseMatrix() const;

    // Row i (0 right, 1 up, 2 backwards) of the rotation as a world vector.
    Point3f axis(int i) const;

    // p' = R (p - t) and its inverse, with R the upper 3x3 block of `rotation`.
    Point3f worldToCamera(const Point3f &world) const;
    Point3f cameraToWorld(const Point3f &camera) const;

    // Half width and half height of the image rectangle placed at distance
    // `depth` in front of the camera (the principal point is the image centre).
    Point2f imageHalfExtentAt(float depth) const;

    // Pixel coordinates (origin top-left, y downwards) of a world point in
    // front of the camera; lens distortion is not applied.
    Point2f project(const Point3f &world) const;
    // The world point seen at `pixel` at distance `depth` in front of the camera.
    Point3f unproject(const Point2f &pixel, float depth) const;

    // Moves the camera by the rigid motion M: translation becomes M·translation,
    // rotation becomes rotation·Mᵀ with the translation part of that product
    // cleared. Turns an animated pose back into a camera.
    void applyRigidMotion(const Matrix44f &m);

    // Places the camera in the frame M (a similarity: rotation, uniform scale,
    // translation): translation becomes M·translation, rotation becomes
    // rotation·M'ᵀ·s with M' the linear part of M and s the inverse of its scale.
    void applySimilarity(const Matrix44f &m);
};

// Queued signal connections need the type registered at run time; this is
// done automatically when the application object is created, and may be
// called again safely.
void registerShotMetaType();

} // namespace qvx

Q_DECLARE_METATYPE(qvx::Shotf)
