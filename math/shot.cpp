/*
 * Implements the camera's geometry: view and pose matrices, world/camera conversions, projection
 * to pixels and back, and moving the camera by rigid or similarity transforms. Every method reads
 * the rows of rotation as the camera axes in world coordinates and translation as the projection
 * centre. The meta-type registration runs at application start-up.
 */
#include "math/shot.h"

#include <QCoreApplication>

#include <cmath>

namespace qvx {

void Shotf::copyIntrinsicsFrom(const Shotf &other)
{
    FocalMm = other.FocalMm;
    ViewportPx = other.ViewportPx;
    PixelSizeMm = other.PixelSizeMm;
    CenterPx = other.CenterPx;
    DistorCenterPx = other.DistorCenterPx;
    for (int i = 0; i < 4; ++i)
        k[i] = other.k[i];
    cameraType = other.cameraType;
}

Matrix44f Shotf::viewMatrix() const
{
    // Moves the centre to the origin, then expresses the offset in the camera axes, matching
    // worldToCamera for points with w = 1.
    return rotation * Matrix44f::translation(-translation);
}

Matrix44f Shotf::poseMatrix() const
{
    // This is the inverse of viewMatrix when the upper rotation block is orthonormal and its row
    // and column 3 are those of the identity.
    return Matrix44f::translation(translation) * rotation.transposed();
}

Point3f Shotf::axis(int i) const
{
    return Point3f(rotation(i, 0), rotation(i, 1), rotation(i, 2));
}

Point3f Shotf::worldToCamera(const Point3f &world) const
{
    const Point3f d = world - translation;
    return Point3f(dot(axis(0), d), dot(axis(1), d), dot(axis(2), d));
}

Point3f Shotf::cameraToWorld(const Point3f &camera) const
{
    // Rᵀ c + t: each camera component weights the matching world axis.
    return axis(0) * camera.x() + axis(1) * camera.y() + axis(2) * camera.z() + translation;
}

Point2f Shotf::imageHalfExtentAt(float depth) const
{
    // Sensor size in mm over twice the focal length, times depth: 1000 px × 0.01 mm at a 20 mm
    // focal length and depth 4 gives 4·10/40 = 1.
    return Point2f(depth * (ViewportPx.x() * PixelSizeMm.x()) / (2.0f * FocalMm),
                   depth * (ViewportPx.y() * PixelSizeMm.y()) / (2.0f * FocalMm));
}

Point2f Shotf::project(const Point3f &world) const
{
    const Point3f c = worldToCamera(world);
    // Dividing by −z makes points in front of the camera (z < 0) project forwards; z = 0 divides
    // by zero.
    const float xMm = FocalMm * c.x() / -c.z();
    const float yMm = FocalMm * c.y() / -c.z();
    // The image y axis points down, so the vertical offset is subtracted from the centre.
    return Point2f(ViewportPx.x() * 0.5f + xMm / PixelSizeMm.x(),
                   ViewportPx.y() * 0.5f - yMm / PixelSizeMm.y());
}

Point3f Shotf::unproject(const Point2f &pixel, float depth) const
{
    const float xMm = (pixel.x() - ViewportPx.x() * 0.5f) * PixelSizeMm.x();
    const float yMm = (ViewportPx.y() * 0.5f - pixel.y()) * PixelSizeMm.y();
    // Inverse of project for a point at camera z = −depth.
    return cameraToWorld(Point3f(xMm * depth / FocalMm, yMm * depth / FocalMm, -depth));
}

void Shotf::applyRigidMotion(const Matrix44f &m)
{
    translation = m * translation;
    // mᵀ carries m's translation in row 3, so when rotation's row 3 is (0, 0, 0, 1) the product's
    // row 3 becomes (tx, ty, tz, 1); the next lines reset it.
    Matrix44f r = rotation * m.transposed();
    r(3, 0) = 0.0f;
    r(3, 1) = 0.0f;
    r(3, 2) = 0.0f;
    rotation = r;
}

void Shotf::applySimilarity(const Matrix44f &m)
{
    translation = m * translation;
    Matrix44f linear = m;
    linear(0, 3) = 0.0f;
    linear(1, 3) = 0.0f;
    linear(2, 3) = 0.0f;
    // Scale is the length of row 0: a uniform scale of 2 times a rotation gives 2, so s = 0.5.
    const float scale = std::sqrt(linear(0, 0) * linear(0, 0) + linear(0, 1) * linear(0, 1)
                                  + linear(0, 2) * linear(0, 2));
    // A degenerate frame has no scale to undo; dividing by 0 would only fill the
    // rotation with non-numbers.
    const float s = scale != 0.0f ? 1.0f / scale : 1.0f;
    // Column 3 was cleared, so row 3 of linearᵀ is (0, 0, 0, m(3,3)) and no translation leaks into
    // the product.
    Matrix44f r = rotation * linear.transposed();
    // Only the rotation block is rescaled: scaling (3,3) as well would make
    // the camera's matrices non-affine.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r(row, col) *= s;
    rotation = r;
}

void registerShotMetaType()
{
    // Registered under both the qualified and the unqualified name, so either spelling resolves in
    // a queued connection.
    qRegisterMetaType<Shotf>("qvx::Shotf");
    qRegisterMetaType<Shotf>("Shotf");
}

} // namespace qvx

namespace {
void registerShotMetaTypeAtStartup()
{
    qvx::registerShotMetaType();
}
} // namespace

// Runs the registration when the QCoreApplication object is constructed.
Q_COREAPP_STARTUP_FUNCTION(registerShotMetaTypeAtStartup)
