// Track evaluation: end keys, Neville and blending levels, replacement of keys.

#include "math/interpolation_track.h"
#include "math/lin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scalar {

// A plain number as track value: its pairwise interpolation is the straight
// line, so the track reproduces the classic polynomial constructions.
struct value
{
    double v = 0.0;
};

value interpolate(const value &a, const value &b, double u)
{
    return value{a.v + (b.v - a.v) * u};
}

} // namespace scalar

namespace {

typedef lin::interpolation_track<double, scalar::value> scalar_track;
typedef lin::interpolation_track<double, lin::rigid_body_map<3, float>> pose_track;
typedef lin::rigid_body_map<3, float> map3;
typedef lin::quaternion<float> quat;
typedef lin::fixed_size_vector<1, 3, float> vec3;

// Lagrange polynomial through three points.
double quadratic(const double t[3], const double v[3], double x)
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        double term = v[i];
        for (int j = 0; j < 3; ++j)
            if (j != i)
                term *= (x - t[j]) / (t[i] - t[j]);
        sum += term;
    }
    return sum;
}

scalar_track make_scalar_track(const double *t, const double *v, int n, int degree)
{
    scalar_track track;
    track.set_degree(degree);
    for (int i = n - 1; i >= 0; --i)  // out of order on purpose
        track.set_key(t[i], scalar::value{v[i]});
    return track;
}

TEST(InterpolationTrack, KeysAreOrderedAndReplaced)
{
    scalar_track track;
    EXPECT_EQ(track.degree(), 2);
    EXPECT_TRUE(track.empty());
    track.set_key(5.0, scalar::value{1});
    track.set_key(-1.0, scalar::value{2});
    track.set_key(5.0, scalar::value{3});
    EXPECT_EQ(track.size(), 2u);
    EXPECT_EQ(track.start_time(), -1.0);
    EXPECT_EQ(track.end_time(), 5.0);
    EXPECT_EQ(track.key_value(1).v, 3.0);
    track.clear();
    EXPECT_TRUE(track.empty());
}

TEST(InterpolationTrack, OutsideTheKeysGivesTheEndKeys)
{
    const double t[] = {0, 10};
    const double v[] = {4, 8};
    const scalar_track track = make_scalar_track(t, v, 2, 1);
    EXPECT_EQ(track.value_at(-5).v, 4.0);
    EXPECT_EQ(track.value_at(0).v, 4.0);
    EXPECT_EQ(track.value_at(10).v, 8.0);
    EXPECT_EQ(track.value_at(99).v, 8.0);
    // Two keys: the single interpolation between them.
    EXPECT_DOUBLE_EQ(track.value_at(2.5).v, 5.0);

    scalar_track single;
    single.set_key(3.0, scalar::value{7});
    EXPECT_EQ(single.value_at(-1).v, 7.0);
    EXPECT_EQ(single.value_at(3).v, 7.0);
    EXPECT_EQ(single.value_at(8).v, 7.0);
}

TEST(InterpolationTrack, ThreeKeysGiveTheQuadraticThroughThem)
{
    const double t[] = {0, 690, 1000};
    const double v[] = {0, 0.89, 1};
    const scalar_track track = make_scalar_track(t, v, 3, 1);
    for (double x : {1.0, 100.0, 345.0, 689.0, 690.0, 691.0, 900.0, 999.0})
        EXPECT_NEAR(track.value_at(x).v, quadratic(t, v, x), 1e-12) << x;
}

TEST(InterpolationTrack, FourKeysBlendTwoQuadraticsInTheMiddle)
{
    const double t[] = {0, 1, 3, 4};
    const double v[] = {0, 2, 1, 5};
    const scalar_track track = make_scalar_track(t, v, 4, 1);
    for (double x : {1.2, 2.0, 2.9}) {
        const double left = quadratic(t, v, x);
        const double right = quadratic(t + 1, v + 1, x);
        const double u = (x - t[1]) / (t[2] - t[1]);
        EXPECT_NEAR(track.value_at(x).v, left * (1 - u) + right * u, 1e-12) << x;
    }
    // First and last intervals: the quadratic through the three nearest keys.
    EXPECT_NEAR(track.value_at(0.5).v, quadratic(t, v, 0.5), 1e-12);
    EXPECT_NEAR(track.value_at(3.5).v, quadratic(t + 1, v + 1, 3.5), 1e-12);
    // Every key is met.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(track.value_at(t[i]).v, v[i], 1e-12);
}

TEST(InterpolationTrack, HigherDegreeStaysOnLongTracks)
{
    // Degree 2 on six uneven keys along a straight line: every window, cut at
    // one or both ends, must reproduce the line.
    const double t[] = {0, 1, 2, 4, 5, 7};
    double v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = 3.0 * t[i] - 1.0;
    const scalar_track track = make_scalar_track(t, v, 6, 2);
    for (double x = 0.25; x < 7.0; x += 0.5)
        EXPECT_NEAR(track.value_at(x).v, 3.0 * x - 1.0, 1e-9) << x;
}

TEST(InterpolationTrack, PosesAtKeysAndBetween)
{
    const map3 k0(quat(), vec3(0, 0, 0));
    const map3 k1(quat(vec3(0, 0, 1), 0.5f), vec3(2, 0, 0));
    const map3 k2(quat(vec3(0, 0, 1), 0.9f), vec3(3, 1, 0));
    const map3 k3(quat(vec3(0, 0, 1), 1.6f), vec3(3, 4, 1));
    pose_track track;
    track.set_degree(1);
    track.set_key(0, k0);
    track.set_key(10, k1);
    track.set_key(20, k2);

    // The middle key of three is met.
    const map3 atMiddle = track.value_at(10);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_NEAR(atMiddle.matrix().data()[k], k1.matrix().data()[k], 1e-5);

    // With four keys the middle interval differs from the plain interpolation
    // inside but meets it at both ends.
    track.set_key(30, k3);
    const map3 inside = track.value_at(15);
    const map3 plain = lin::interpolate(k1, k2, 0.5f);
    EXPECT_GT(std::fabs(inside.translation()[0] - plain.translation()[0])
                  + std::fabs(inside.translation()[1] - plain.translation()[1]),
              1e-3);
    for (double end : {10.0 + 1e-9, 20.0 - 1e-9}) {
        const map3 a = track.value_at(end);
        const map3 b = lin::interpolate(k1, k2, static_cast<float>((end - 10) / 10));
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_NEAR(a.matrix().data()[k], b.matrix().data()[k], 1e-5) << end;
    }
}

} // namespace
