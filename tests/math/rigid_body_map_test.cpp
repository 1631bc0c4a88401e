// Rigid-body maps: construction, decomposition and interpolation.

#include "math/lin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

typedef lin::rigid_body_map<3, float> map3;
typedef lin::quaternion<float> quat;
typedef lin::fixed_size_vector<1, 3, float> vec3;
typedef lin::fixed_size_square_matrix<4, float> matrix4;

vec3 unit(float x, float y, float z)
{
    const float n = std::sqrt(x * x + y * y + z * z);
    return vec3(x / n, y / n, z / n);
}

// Compares three components within the tolerance and names any component that fails.
void expect_near(const vec3 &a, const vec3 &b, float tolerance)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST(RigidBodyMap, DefaultIsIdentity)
{
    const map3 m;
    EXPECT_TRUE(m.matrix() == matrix4::identity());
    EXPECT_TRUE(m.invariant());
}

TEST(RigidBodyMap, FromRotationAndTranslation)
{
    const quat q(unit(0, 0, 1), 3.14159265f / 2);
    const map3 m(q, vec3(1, 2, 3));
    // The translation sits in column 3 of the matrix.
    EXPECT_EQ(m.matrix()(0, 3), 1.0f);
    EXPECT_EQ(m.matrix()(1, 3), 2.0f);
    EXPECT_EQ(m.matrix()(2, 3), 3.0f);
    EXPECT_TRUE(m.matrix().is_affine());
    // R x + t: x axis turns to y, then moves by t.
    expect_near(m * vec3(1, 0, 0), vec3(1, 3, 3), 1e-6f);
}

TEST(RigidBodyMap, DecomposesIntoItsParts)
{
    const quat q(unit(1, 2, -1), 2.2f);
    const vec3 t(-4, 0.5f, 9);
    const map3 m(q, t);
    // With tolerance 0, translation must return the stored column exactly.
    expect_near(m.translation(), t, 0.0f);
    const quat back = m.rotation();
    // The absolute value is taken because rotation may return −q.
    EXPECT_NEAR(std::fabs(back.dot(q)), 1.0f, 1e-5);
}

TEST(RigidBodyMap, FromAffineMatrixKeepsIt)
{
    matrix4 m;
    // The rows of a quarter turn about z with translation (5, 6, 7). Row 3 gives the matrix affine
    // form.
    m = 0, -1, 0, 5,
        1, 0, 0, 6,
        0, 0, 1, 7,
        0, 0, 0, 1;
    const map3 map(m);
    EXPECT_TRUE(map.matrix() == m);
    // A non-orthonormal block is accepted: only the affine form is required.
    m(0, 0) = 3.0f;
    EXPECT_TRUE(map3(m).matrix() == m);
}

TEST(RigidBodyMap, CompositionAppliesRightOperandFirst)
{
    const map3 turn(quat(unit(0, 0, 1), 3.14159265f / 2), vec3(0, 0, 0));
    const map3 shift(quat(), vec3(1, 0, 0));
    // turn * shift first moves the origin to (1, 0, 0), then turns it to (0, 1, 0). shift * turn
    // leaves the origin in place, then shifts it to (1, 0, 0).
    expect_near((turn * shift) * vec3(0, 0, 0), vec3(0, 1, 0), 1e-6f);
    expect_near((shift * turn) * vec3(0, 0, 0), vec3(1, 0, 0), 1e-6f);
}

TEST(RigidBodyInterpolation, EndsMiddleAndExtrapolation)
{
    const map3 a(quat(unit(0, 1, 0), 0.2f), vec3(0, 0, 0));
    const map3 b(quat(unit(0, 1, 0), 1.0f), vec3(10, -2, 4));

    const map3 at0 = lin::interpolate(a, b, 0.0f);
    const map3 at1 = lin::interpolate(a, b, 1.0f);
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(at0.matrix().data()[k], a.matrix().data()[k], 1e-6);
        // The u = 1 end is allowed a looser tolerance than the u = 0 end.
        EXPECT_NEAR(at1.matrix().data()[k], b.matrix().data()[k], 1e-5);
    }

    const map3 mid = lin::interpolate(a, b, 0.5f);
    // Translation is interpolated linearly, so the middle is half of (10, −2, 4). The angle is 0.2
    // + 0.5·0.8 = 0.6.
    expect_near(mid.translation(), vec3(5, -1, 2), 1e-6f);
    EXPECT_NEAR(mid.rotation().angle(), 0.6f, 1e-5);

    const map3 beyond = lin::interpolate(a, b, 1.5f);
    // At 1.5 the translation is (15, −3, 6) and the angle is 0.2 + 1.5·0.8 = 1.4.
    expect_near(beyond.translation(), vec3(15, -3, 6), 1e-5f);
    EXPECT_NEAR(beyond.rotation().angle(), 1.4f, 1e-5);
}

TEST(RigidBodyInterpolation, HalfTurnApartTakesAConsistentArc)
{
    // Orientations half a turn apart about z; the interpolated rotation must
    // stay about z and be a quarter turn at the middle.
    const map3 a(quat(), vec3(0, 0, 0));
    const map3 b(quat(unit(0, 0, 1), 3.14159265f), vec3(0, 0, 0));
    const map3 mid = lin::interpolate(a, b, 0.5f);
    const quat r = mid.rotation();
    EXPECT_NEAR(r.angle(), 3.14159265f / 2, 1e-5);
    // Either sign of z is accepted, since the interpolated quaternion may carry either sign.
    EXPECT_NEAR(std::fabs(r.z()), std::sin(3.14159265f / 4), 1e-5);
}

} // namespace
