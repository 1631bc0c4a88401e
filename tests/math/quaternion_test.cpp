// Quaternion conversions, normalisation and spherical interpolation.

#include "math/lin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

typedef lin::quaternion<float> quat;
typedef lin::fixed_size_vector<1, 3, float> vec3;
typedef lin::fixed_size_square_matrix<4, float> matrix4;

const float kPi = 3.14159265358979f;

// Scales (x, y, z) to unit length for use as a rotation axis.
vec3 unit(float x, float y, float z)
{
    const float n = std::sqrt(x * x + y * y + z * z);
    return vec3(x / n, y / n, z / n);
}

// Same rotation (q and -q are equal as rotations).
void expect_same_rotation(const quat &a, const quat &b, float tolerance = 1e-5f)
{
    // For unit quaternions, |a·b| is 1 exactly when they give the same rotation, with either sign.
    const float d = std::fabs(a.dot(b));
    EXPECT_NEAR(d, 1.0f, tolerance) << "a=(" << a.x() << "," << a.y() << "," << a.z() << "," << a.w() << ") b=("
                                    << b.x() << "," << b.y() << "," << b.z() << "," << b.w() << ")";
}

TEST(Quaternion, AxisAngleMatchesTheFormula)
{
    // The half-angle is π/4, so z and w are both sin(π/4) = cos(π/4) ≈ 0.7071.
    const quat q(unit(0, 0, 1), kPi / 2);
    EXPECT_NEAR(q.z(), std::sin(kPi / 4), 1e-6);
    EXPECT_NEAR(q.w(), std::cos(kPi / 4), 1e-6);
    EXPECT_TRUE(q.is_normalized());
    matrix4 m;
    q.rotation_matrix_in(m);
    // A quarter turn about z takes x to y.
    EXPECT_NEAR(m(0, 0), 0.0f, 1e-6);
    // Column 0 is the image of the x axis, here (0, 1, 0).
    EXPECT_NEAR(m(1, 0), 1.0f, 1e-6);
    EXPECT_NEAR(m(0, 1), -1.0f, 1e-6);
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_TRUE(m.is_affine());
}

TEST(Quaternion, FromRotationMatrixBranches)
{
    // Starting from nonzero values shows that every component gets overwritten.
    quat q(0.3f, 0.3f, 0.3f, 0.3f);
    q.from_rotation_matrix(matrix4::identity());
    EXPECT_EQ(q.x(), 0.0f);
    EXPECT_EQ(q.y(), 0.0f);
    EXPECT_EQ(q.z(), 0.0f);
    EXPECT_EQ(q.w(), 1.0f);

    // Half turn about x: trace −1, the largest diagonal element is m00.
    matrix4 halfTurnX;
    // The identity has trace 3 and takes the positive-trace path. This half turn has trace −1, so
    // the conversion must use the largest-diagonal branch.
    halfTurnX = 1, 0, 0, 0,
                0, -1, 0, 0,
                0, 0, -1, 0,
                0, 0, 0, 1;
    q.from_rotation_matrix(halfTurnX);
    EXPECT_EQ(q.x(), 1.0f);
    EXPECT_EQ(q.y(), 0.0f);
    EXPECT_EQ(q.z(), 0.0f);
    EXPECT_EQ(q.w(), 0.0f);

    // Half turns about y and z pick i = 1 and i = 2.
    matrix4 halfTurnZ;
    halfTurnZ = -1, 0, 0, 0,
                0, -1, 0, 0,
                0, 0, 1, 0,
                0, 0, 0, 1;
    // The diagonal is (−1, −1, 1), so m22 is largest and the z component comes out as 1.
    q.from_rotation_matrix(halfTurnZ);
    EXPECT_EQ(q.z(), 1.0f);
    matrix4 halfTurnY;
    halfTurnY = -1, 0, 0, 0,
                0, 1, 0, 0,
                0, 0, -1, 0,
                0, 0, 0, 1;
    // The diagonal is (−1, 1, −1), so m11 is largest and the y component comes out as 1.
    q.from_rotation_matrix(halfTurnY);
    EXPECT_EQ(q.y(), 1.0f);
}

TEST(Quaternion, MatrixRoundTripForManyRotations)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> c(-1.0f, 1.0f);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    for (int n = 0; n < 200; ++n) {
        // Angles stay within ±3.1, inside a half turn either way, and the random axis is
        // normalised before use.
        const quat q(unit(c(rng), c(rng), c(rng) + 0.01f), angle(rng));
        matrix4 m;
        q.rotation_matrix_in(m);
        quat back;
        // back may come out as −q, which expect_same_rotation accepts.
        back.from_rotation_matrix(m);
        expect_same_rotation(q, back);
    }
}

TEST(Quaternion, HamiltonProductComposesRotations)
{
    const quat a(unit(1, 2, 3), 0.7f);
    const quat b(unit(-2, 0.5f, 1), 1.9f);
    matrix4 ma, mb, mab;
    a.rotation_matrix_in(ma);
    b.rotation_matrix_in(mb);
    (a * b).rotation_matrix_in(mab);
    // The product quaternion's matrix equals ma · mb, so in a * b the rotation b acts on a point
    // first.
    const matrix4 product = ma * mb;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_NEAR(mab(i, j), product(i, j), 1e-5);
    // A unit quaternion times its conjugate is the identity (0, 0, 0, 1).
    const quat identity = a * a.conjugate();
    EXPECT_NEAR(identity.w(), 1.0f, 1e-6);
    EXPECT_NEAR(identity.x(), 0.0f, 1e-6);
}

TEST(Quaternion, NormalizationFallsBackToIdentity)
{
    const quat zero(0.0f, 0.0f, 0.0f, 0.0f);
    // A zero quaternion has no direction to keep, so normalisation yields the identity.
    const quat n = zero.normalized();
    EXPECT_EQ(n.x(), 0.0f);
    EXPECT_EQ(n.w(), 1.0f);
    // The length is √(9 + 16) = 5, so y = 0.6 and w = 0.8.
    const quat longer = quat(0.0f, 3.0f, 0.0f, 4.0f).normalized();
    EXPECT_FLOAT_EQ(longer.y(), 0.6f);
    EXPECT_FLOAT_EQ(longer.w(), 0.8f);
    EXPECT_TRUE(longer.is_normalized());
}

TEST(Slerp, EndpointsAndMidpoint)
{
    const quat q0(unit(0, 0, 1), 0.2f);
    const quat q1(unit(0, 0, 1), 1.4f);
    expect_same_rotation(lin::slerp(q0, q1, 0.0f), q0, 1e-6f);
    expect_same_rotation(lin::slerp(q0, q1, 1.0f), q1, 1e-6f);
    // Both turns share the z axis, so the midpoint angle is (0.2 + 1.4) / 2 = 0.8.
    const quat half = lin::slerp(q0, q1, 0.5f);
    EXPECT_NEAR(half.angle(), 0.8f, 1e-5);
}

TEST(Slerp, OppositeQuaternionIsTheSameRotation)
{
    const quat q(unit(1, -1, 2), 1.1f);
    for (float u : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f}) {
        // −q is the same rotation, and the result keeps q's own signs for every u, including 1.5,
        // past the end.
        const quat r = lin::slerp(q, -q, u);
        EXPECT_NEAR(r.x(), q.x(), 1e-5) << u;
        EXPECT_NEAR(r.y(), q.y(), 1e-5) << u;
        EXPECT_NEAR(r.z(), q.z(), 1e-5) << u;
        EXPECT_NEAR(r.w(), q.w(), 1e-5) << u;
    }
}

TEST(Slerp, EqualQuaternionsUseLinearWeights)
{
    const quat q(unit(0.3f, 0.2f, -1), 2.0f);
    for (float u : {-1.0f, 0.0f, 0.3f, 2.0f}) {
        // With no angle between the inputs, the weights 1 − u and u still sum to 1, so even u = −1
        // and u = 2 return q.
        const quat r = lin::slerp(q, q, u);
        EXPECT_NEAR(r.x(), q.x(), 1e-6);
        EXPECT_NEAR(r.w(), q.w(), 1e-6);
    }
}

TEST(Slerp, ExtrapolatesBeyondTheSecondRotation)
{
    const quat q0;  // identity
    const quat q1(unit(0, 1, 0), 0.6f);
    // Extrapolating to 1.5 of a 0.6 turn about y gives 0.9 about +y. At −0.5 it gives 0.3 about
    // −y.
    const quat r = lin::slerp(q0, q1, 1.5f);
    EXPECT_NEAR(r.angle(), 0.9f, 1e-5);
    EXPECT_GT(r.y(), 0.0f);
    const quat before = lin::slerp(q0, q1, -0.5f);
    EXPECT_NEAR(before.angle(), 0.3f, 1e-5);
    EXPECT_LT(before.y(), 0.0f);
}

TEST(Slerp, TakesTheShorterArc)
{
    // 350 degrees about z one way is 10 degrees the other way.
    const quat q0;
    const quat q1(unit(0, 0, 1), 350.0f * kPi / 180.0f);
    // q1 has w = cos 175° < 0, so its dot with the identity is negative and the interpolation
    // follows −q1, the −10° turn. Halfway is then −5°.
    const quat half = lin::slerp(q0, q1, 0.5f);
    const quat expected(unit(0, 0, 1), -5.0f * kPi / 180.0f);
    expect_same_rotation(half, expected);
}

TEST(Slerp, HalfTurnWithZeroVectorPartStaysFinite)
{
    // q1 = (0, 0, 0, −1) is the identity rotation written the long way round.
    const quat q0(unit(1, 0, 0), 0.4f);
    const quat q1(0.0f, 0.0f, 0.0f, -1.0f);
    // The dot with q0 is −cos 0.2 < 0, so the interpolation follows −q1, which is the identity.
    // The midpoint is therefore a 0.2 turn about x.
    const quat r = lin::slerp(q0, q1, 0.5f);
    EXPECT_TRUE(r.is_normalized());
    expect_same_rotation(r, quat(unit(1, 0, 0), 0.2f));
}

} // namespace
