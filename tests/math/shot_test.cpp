// The calibrated camera: defaults, matrices, projection and its pose as a
// rigid-body map.

#include "math/lin_conversions.h"
#include "math/shot.h"
#include "math/shot_pose.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>
#include <limits>

namespace {

using qvx::Matrix44f;
using qvx::Point2f;
using qvx::Point3f;
using qvx::Shotf;

void expect_near(const Point3f &a, const Point3f &b, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

void expect_near(const Matrix44f &a, const Matrix44f &b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << r << "," << c;
}

// Rotation whose rows are the camera axes, from a turn of `angle` about a unit axis.
Matrix44f rotation_about(const Point3f &axis, float angle)
{
    // The 3×3 block is c·I + s·[axis]× + t·axis·axisᵀ with t = 1 − c, listed row by row. Row 3 and
    // column 3 hold 0, except the 1 at (3, 3).
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float x = axis.x(), y = axis.y(), z = axis.z();
    const float rows[16] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0,
                            t * x * y + s * z, t * y * y + c,     t * y * z - s * x, 0,
                            t * x * z - s * y, t * y * z + s * x, t * z * z + c,     0,
                            0,                 0,                 0,                 1};
    // Matrix44f reads the array in row-major order, as RowMajorAndPointTransform checks.
    return Matrix44f(rows);
}

Shotf sample_camera()
{
    Shotf shot;
    // A 35 mm lens on a 4000 × 3000 image of 9 µm pixels, with the principal point at the centre
    // and one radial coefficient. The rotation axis is already unit length, since 0.6² + 0.8² = 1.
    shot.FocalMm = 35.0f;
    shot.ViewportPx = qvx::Point2i(4000, 3000);
    shot.PixelSizeMm = Point2f(0.009f, 0.009f);
    shot.CenterPx = Point2f(2000.0f, 1500.0f);
    shot.k[0] = 0.1f;
    shot.rotation = rotation_about(Point3f(0.6f, 0.0f, 0.8f), 0.7f);
    shot.translation = Point3f(10.0f, -4.0f, 2.5f);
    return shot;
}

TEST(Shotf, DefaultCamera)
{
    const Shotf shot;
    // Every field of a default camera is zero except the identity rotation.
    EXPECT_EQ(shot.FocalMm, 0.0f);
    EXPECT_EQ(shot.ViewportPx, qvx::Point2i(0, 0));
    EXPECT_EQ(shot.PixelSizeMm, Point2f(0, 0));
    EXPECT_EQ(shot.CenterPx, Point2f(0, 0));
    EXPECT_EQ(shot.DistorCenterPx, Point2f(0, 0));
    for (float k : shot.k)
        EXPECT_EQ(k, 0.0f);
    EXPECT_EQ(shot.cameraType, 0);
    EXPECT_TRUE(shot.rotation == Matrix44f::identity());
    EXPECT_EQ(shot.translation, Point3f(0, 0, 0));
}

TEST(Shotf, CopyingIntrinsicsLeavesExtrinsics)
{
    const Shotf source = sample_camera();
    Shotf target;
    target.translation = Point3f(1, 2, 3);
    // The intrinsics come over from source, while target keeps its own translation and identity
    // rotation.
    target.copyIntrinsicsFrom(source);
    EXPECT_EQ(target.FocalMm, 35.0f);
    EXPECT_EQ(target.ViewportPx, source.ViewportPx);
    EXPECT_EQ(target.k[0], 0.1f);
    EXPECT_EQ(target.translation, Point3f(1, 2, 3));
    EXPECT_TRUE(target.rotation == Matrix44f::identity());
}

TEST(Shotf, ViewAndPoseMatricesAreInverse)
{
    const Shotf shot = sample_camera();
    expect_near(shot.viewMatrix() * shot.poseMatrix(), Matrix44f::identity(), 1e-5f);
    // The pose takes the camera origin to the viewpoint and −z to the viewing direction.
    expect_near(shot.poseMatrix() * Point3f(0, 0, 0), shot.translation, 1e-6f);
    expect_near(shot.viewMatrix() * shot.translation, Point3f(0, 0, 0), 1e-5f);
    // cameraToWorld of (0, 0, −1) lands one unit along −axis(2) from the viewpoint.
    expect_near(shot.cameraToWorld(Point3f(0, 0, -1)), shot.translation - shot.axis(2), 1e-6f);
}

TEST(Shotf, ProjectionRoundTrip)
{
    const Shotf shot = sample_camera();
    // Tests the centre, a corner, a point near the top edge and a fractional pixel on the bottom
    // row. Each is unprojected to depth 12 and projected back.
    const Point2f pixels[] = {Point2f(2000, 1500), Point2f(0, 0), Point2f(3999, 12), Point2f(731.5f, 2999)};
    for (const Point2f &pixel : pixels) {
        const Point3f world = shot.unproject(pixel, 12.0f);
        // Depth is measured along the camera's −z, hence the sign.
        EXPECT_NEAR(-shot.worldToCamera(world).z(), 12.0f, 1e-4);
        const Point2f back = shot.project(world);
        // The round trip must come within 0.02 px, even with the radial coefficient k[0] = 0.1
        // set.
        EXPECT_NEAR(back.x(), pixel.x(), 2e-2);
        EXPECT_NEAR(back.y(), pixel.y(), 2e-2);
    }
    // The image centre lies on the viewing axis; image y grows downwards.
    expect_near(shot.unproject(Point2f(2000, 1500), 3.0f), shot.translation - shot.axis(2) * 3.0f, 1e-5f);
    // A point moved along axis(1) projects to a smaller y than the centre row 1500.
    EXPECT_LT(shot.project(shot.translation - shot.axis(2) + shot.axis(1) * 0.1f).y(), 1500.0f);
}

TEST(Shotf, ImageRectangleAtDepth)
{
    const Shotf shot = sample_camera();
    const Point2f half = shot.imageHalfExtentAt(2.0f);
    // The half extent is depth · viewport · pixel size / (2 · focal). Across that is 2 · 36 mm /
    // 70 ≈ 1.029, and down it is 2 · 27 mm / 70 ≈ 0.771.
    EXPECT_FLOAT_EQ(half.x(), 2.0f * 4000 * 0.009f / 70.0f);
    EXPECT_FLOAT_EQ(half.y(), 2.0f * 3000 * 0.009f / 70.0f);
    // The rectangle's corner is where the image corner pixel projects.
    const Point3f corner = shot.cameraToWorld(Point3f(half.x(), half.y(), -2.0f));
    const Point2f pixel = shot.project(corner);
    EXPECT_NEAR(pixel.x(), 4000.0f, 1e-2);
    EXPECT_NEAR(pixel.y(), 0.0f, 1e-2);
}

TEST(Matrix44f, RowMajorAndPointTransform)
{
    // In row-major order, m(0, 3) is the fourth entry and data()[6] is m(1, 2) = 7.
    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 2};
    const Matrix44f m(rows);
    EXPECT_EQ(m(0, 3), 4.0f);
    EXPECT_EQ(m.data()[1 * 4 + 2], 7.0f);
    expect_near(m * Point3f(1, 0, 0), Point3f(2.5f, 6.5f, 10.5f), 0.0f);  // (5, 13, 21) / w = 2
    // w' exactly 0: no division.
    const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, -1};
    // Row 3 is (1, 0, 0, −1), so w′ = 1 − 1 = 0 and the point comes back as (x, y, z) undivided.
    expect_near(Matrix44f(projective) * Point3f(1, 2, 3), Point3f(1, 2, 3), 0.0f);
    EXPECT_TRUE(m.transposed()(3, 0) == 4.0f);
}

TEST(GeometryTypes, IndexAssertions)
{
    Point3f p;
    qvx::Point4f h;
    Matrix44f m;
    // Each death test matches the checked condition's text in the abort output.
    EXPECT_DEATH(p[3] = 1.0f, "i>=0 && i<3");
    EXPECT_DEATH(p[-1] = 1.0f, "i>=0 && i<3");
    EXPECT_DEATH(h[4] = 1.0f, "i>=0 && i<4");
    EXPECT_DEATH(m(4, 0) = 1.0f, "row >= 0 && row < 4");
    EXPECT_DEATH(m(0, -1) = 1.0f, "col >= 0 && col < 4");
}

TEST(Shotf, LinConversionKeepsTheMathematicalMatrix)
{
    const Matrix44f m = sample_camera().poseMatrix();
    // Entry (r, c) keeps its value while storage switches to column-major. So m(0, 3) moves from
    // row-major index 3 to index 12.
    const lin::fixed_size_square_matrix<4, float> l = qvx::toLin(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(l(r, c), m(r, c));
    EXPECT_EQ(l.data()[12], m(0, 3));  // translation at storage 12, 13, 14
    EXPECT_TRUE(qvx::toMatrix44f(l) == m);
}

TEST(Shotf, PoseMapRoundTrip)
{
    const Shotf shot = sample_camera();
    const lin::rigid_body_map<3, float> pose = qvx::poseMap(shot);
    // poseMap's matrix equals poseMatrix exactly. cameraFromPose restores only the pose and leaves
    // default intrinsics.
    EXPECT_TRUE(qvx::toMatrix44f(pose.matrix()) == shot.poseMatrix());
    const Shotf back = qvx::cameraFromPose(pose);
    expect_near(back.rotation, shot.rotation, 1e-6f);
    expect_near(back.translation, shot.translation, 0.0f);
    EXPECT_EQ(back.FocalMm, 0.0f);
    EXPECT_EQ(back.ViewportPx, qvx::Point2i(0, 0));
}

TEST(Shotf, PoseMapOfUnsoundRotationsIsStillARigidMap)
{
    Shotf shot = sample_camera();
    // Row 3 of the pose would be (0, 0, 0, 2): not affine.
    shot.rotation(3, 3) = 2.0f;
    // Even from a non-affine pose, poseMap yields a map that passes invariant. The translation is
    // kept exactly and the rotation is normalised.
    lin::rigid_body_map<3, float> pose = qvx::poseMap(shot);
    EXPECT_TRUE(pose.invariant());
    expect_near(qvx::toPoint3f(pose.translation()), shot.translation, 0.0f);
    EXPECT_TRUE(pose.rotation().is_normalized());

    // Scaled, reflected, degenerate and non-numeric rotation blocks.
    Shotf scaled = sample_camera();
    // Scaling multiplies (3, 3) by 3 as well, so it is reset to 1. The round trip drops the scale
    // and recovers the original rotation within 1e-5.
    scaled.rotation = scaled.rotation * 3.0f;
    scaled.rotation(3, 3) = 1.0f;
    expect_near(qvx::cameraFromPose(qvx::poseMap(scaled)).rotation, sample_camera().rotation, 1e-5f);

    Shotf mirrored = sample_camera();
    // Negating one row reverses handedness. Here the round trip still yields the original rotation
    // within 1e-5.
    for (int c = 0; c < 3; ++c)
        mirrored.rotation(2, c) = -mirrored.rotation(2, c);
    EXPECT_TRUE(qvx::poseMap(mirrored).rotation().is_normalized());
    expect_near(qvx::cameraFromPose(qvx::poseMap(mirrored)).rotation, sample_camera().rotation, 1e-5f);

    Shotf zero;
    // An all-zero block comes back as the identity rotation.
    zero.rotation = Matrix44f::zero();
    EXPECT_TRUE(qvx::cameraFromPose(qvx::poseMap(zero)).rotation == Matrix44f::identity());

    Shotf nan = sample_camera();
    // A NaN element still yields a normalised rotation quaternion.
    nan.rotation(1, 1) = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(qvx::poseMap(nan).rotation().is_normalized());
}

TEST(Shotf, RigidMotionMovesTheCamera)
{
    Shotf shot = sample_camera();
    const Shotf original = shot;
    // Move by a turn about z plus a shift; the camera's pose becomes M · pose.
    Shotf motion;
    motion.rotation = rotation_about(Point3f(0, 0, 1), 0.5f);
    motion.translation = Point3f(1, 1, 0);
    // m is the pose of motion: a 0.5 rad turn about z plus a shift of (1, 1, 0).
    const Matrix44f m = motion.poseMatrix();
    shot.applyRigidMotion(m);
    expect_near(shot.poseMatrix(), m * original.poseMatrix(), 1e-5f);
}

TEST(Shotf, SimilarityPlacesTheCameraInTheFrame)
{
    Shotf shot = sample_camera();
    const Shotf original = shot;
    // Frame: scale 2, a turn about y, then a shift.
    const Matrix44f turn = rotation_about(Point3f(0, 1, 0), 0.3f);
    // Scaling the turn by 2 also doubles (3, 3), so it is set back to 1 after the translation
    // column is filled.
    Matrix44f frame = turn * 2.0f;
    frame(0, 3) = 5.0f;
    frame(1, 3) = -1.0f;
    frame(2, 3) = 0.5f;
    frame(3, 3) = 1.0f;
    shot.applySimilarity(frame);
    // The viewpoint goes through the whole frame, scale included. The rotation loses the scale and
    // turns by the transpose of turn.
    expect_near(shot.translation, frame * original.translation, 1e-5f);
    // Still a rotation (row 3 and column 3 untouched), turned with the frame.
    expect_near(shot.rotation, original.rotation * turn.transposed(), 1e-5f);
    // The resulting pose matrix keeps its affine form.
    EXPECT_TRUE(qvx::toLin(shot.poseMatrix()).is_affine());

    Shotf unchanged = sample_camera();
    // The identity frame leaves rotation and translation exactly as they were.
    unchanged.applySimilarity(Matrix44f::identity());
    expect_near(unchanged.rotation, original.rotation, 0.0f);
    expect_near(unchanged.translation, original.translation, 0.0f);

    // A degenerate frame must not fill the camera with non-numbers.
    Shotf degenerate = sample_camera();
    degenerate.applySimilarity(Matrix44f::zero());
    // All 16 rotation elements are checked for finiteness; no particular rotation is required.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(degenerate.rotation(r, c)));
}

TEST(Shotf, TravelsInAVariant)
{
    // QMetaType::type returns 0 for a name that is not registered, so Shotf must be registered as
    // "qvx::Shotf" before it can travel in a QVariant.
    EXPECT_NE(QMetaType::type("qvx::Shotf"), 0);
    const Shotf shot = sample_camera();
    const QVariant v = QVariant::fromValue(shot);
    const Shotf back = v.value<Shotf>();
    EXPECT_EQ(back.FocalMm, shot.FocalMm);
    EXPECT_TRUE(back.rotation == shot.rotation);
}

} // namespace
