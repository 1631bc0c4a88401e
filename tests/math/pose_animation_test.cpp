// Camera flights on a clock the test controls.

#include "tests/math/fake_clock.h"

#include "math/lin_conversions.h"
#include "math/pose_animation.h"
#include "math/shot_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using qvx::Matrix44f;
using qvx::Point3f;
using qvx::Shotf;
typedef lin::rigid_body_map<3, float> map3;

// Writes a turn of yaw about the y axis into rows and columns 0 and 2 of the default identity
// rotation, leaves the other entries untouched, and places the camera at position.
Shotf camera_at(const Point3f &position, float yaw)
{
    Shotf shot;
    const float c = std::cos(yaw), s = std::sin(yaw);
    shot.rotation(0, 0) = c;
    shot.rotation(0, 2) = -s;
    shot.rotation(2, 0) = s;
    shot.rotation(2, 2) = c;
    shot.translation = position;
    return shot;
}

// Compares the two maps' 4×4 matrices element by element in storage order.
void expect_near(const map3 &a, const map3 &b, float tolerance)
{
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_NEAR(a.matrix().data()[k], b.matrix().data()[k], tolerance) << "element " << k;
}

class PoseAnimation : public testing::Test
{
protected:
    // The animation owns the fake clock through the unique_ptr, and clock_ is a non-owning pointer
    // kept so tests can read the restart count. The clock reads now_us_ through its address, so
    // at_ms moves the time the animation sees.
    PoseAnimation()
        : clock_(new mathtest::fake_clock(&now_us_)),
          animation_(std::unique_ptr<lin::clock>(clock_)),
          from_(camera_at(Point3f(0, 0, 0), 0.0f)),
          to_(camera_at(Point3f(10, 2, -4), 1.2f))
    {
    }

    // Truncates to whole microseconds, so 299.999 ms becomes 299999 µs.
    void at_ms(double ms) { now_us_ = static_cast<std::int64_t>(ms * 1000.0); }

    std::int64_t now_us_ = 0;
    mathtest::fake_clock *clock_;
    lin::pose_animation animation_;
    Shotf from_;
    Shotf to_;
};

TEST_F(PoseAnimation, IdleUntilStarted)
{
    EXPECT_FALSE(animation_.is_animating());
    animation_.set_flight(from_, to_, 1000.0);
    // Setting a flight does not start it. Until start, current_pose is the flight's first pose.
    EXPECT_FALSE(animation_.is_animating());
    expect_near(animation_.current_pose(), qvx::poseMap(from_), 1e-6f);
}

TEST_F(PoseAnimation, NoFlightGivesTheIdentityPose)
{
    // Starting with no flight set leaves the animation idle, with the identity pose and an
    // identity camera rotation.
    animation_.start();
    EXPECT_FALSE(animation_.is_animating());
    expect_near(animation_.current_pose(), map3(), 0.0f);
    EXPECT_TRUE(animation_.current_camera().rotation == Matrix44f::identity());
}

TEST_F(PoseAnimation, FlightKeys)
{
    animation_.set_flight(from_, to_, 2000.0);
    const lin::pose_animation::track_t &track = animation_.track();
    // Three keys: the start, a middle key at 0.69 of the duration, and the end. With 2000 ms the
    // middle key sits at 1380 ms.
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track.degree(), 1);
    EXPECT_EQ(track.key_time(0), 0.0);
    EXPECT_EQ(track.key_time(1), 2000.0 * 0.69);
    EXPECT_EQ(track.key_time(2), 2000.0);
    const map3 a = qvx::poseMap(from_);
    const map3 b = qvx::poseMap(to_);
    // The middle key's value is the rigid-body interpolation 0.89 of the way from a to b, compared
    // bit for bit.
    EXPECT_TRUE(track.key_value(1).matrix() == lin::interpolate(a, b, 0.89f).matrix());
}

TEST_F(PoseAnimation, PosesAlongTheFlight)
{
    const double T = 1000.0;
    animation_.set_flight(from_, to_, T);
    animation_.start();
    const map3 a = qvx::poseMap(from_);
    const map3 b = qvx::poseMap(to_);

    at_ms(0);
    expect_near(animation_.current_pose(), a, 1e-6f);
    // At the middle key's time the pose equals that key's value. At T and any time past it, the
    // pose stays at b.
    at_ms(0.69 * T);
    expect_near(animation_.current_pose(), lin::interpolate(a, b, 0.89f), 1e-5f);
    at_ms(T);
    expect_near(animation_.current_pose(), b, 1e-6f);
    at_ms(5 * T);
    expect_near(animation_.current_pose(), b, 1e-6f);

    // Monotonic progress along the translation.
    double previous = -1.0;
    // Sampled every 50 ms, the x translation goes from 0 to 10 and must never step back by more
    // than 1e-5.
    for (int ms = 0; ms <= 1000; ms += 50) {
        at_ms(ms);
        const double x = animation_.current_pose().translation()[0];
        EXPECT_GE(x, previous - 1e-5) << ms;
        previous = x;
    }
    // The translation follows the quadratic through (0, 0), (0.69, 0.89) and
    // (1, 1) of the way: eased out, ahead of the clock.
    const double keysT[] = {0.0, 0.69, 1.0};
    const double keysP[] = {0.0, 0.89, 1.0};
    // Lagrange form of the curve through the three keys. For f = 0.5 the terms are 0, then
    // 0.89·(0.5/0.69)·(−0.5/−0.31) ≈ 1.040, then 0.5·(−0.19/0.31) ≈ −0.306. So progress ≈ 0.734
    // and x ≈ 7.34.
    for (double f : {0.1, 0.25, 0.5, 0.8, 0.95}) {
        double progress = 0.0;
        for (int i = 0; i < 3; ++i) {
            double term = keysP[i];
            for (int j = 0; j < 3; ++j)
                if (j != i)
                    term *= (f - keysT[j]) / (keysT[i] - keysT[j]);
            progress += term;
        }
        at_ms(f * T);
        EXPECT_GT(progress, f);
        // The flight moves from (0, 0, 0) to (10, 2, −4), so x and z are 10 and −4 times the
        // progress.
        EXPECT_NEAR(animation_.current_pose().translation()[0], 10.0 * progress, 1e-4) << f;
        EXPECT_NEAR(animation_.current_pose().translation()[2], -4.0 * progress, 1e-4) << f;
    }
}

TEST_F(PoseAnimation, CurrentCameraHasDefaultIntrinsics)
{
    // The target's focal length is set to show that current_camera carries only the pose; its
    // intrinsics stay at the defaults.
    to_.FocalMm = 50.0f;
    animation_.set_flight(from_, to_, 400.0);
    animation_.start();
    at_ms(400);
    const Shotf camera = animation_.current_camera();
    EXPECT_EQ(camera.FocalMm, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(camera.translation[i], to_.translation[i], 1e-5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(camera.rotation(r, c), to_.rotation(r, c), 1e-5);
}

TEST_F(PoseAnimation, AnimatingUntilTheEndTime)
{
    animation_.set_flight(from_, to_, 300.0);
    animation_.start();
    // Each call to start restarts the clock once.
    EXPECT_EQ(clock_->restarts, 1);
    at_ms(0);
    EXPECT_TRUE(animation_.is_animating());
    at_ms(299.999);  // 299 whole milliseconds
    EXPECT_TRUE(animation_.is_animating());
    at_ms(300);
    EXPECT_FALSE(animation_.is_animating());
    // Once ended it stays ended, even if the clock were to go back.
    at_ms(10);
    EXPECT_FALSE(animation_.is_animating());
}

TEST_F(PoseAnimation, NewFlightRestartsTheClock)
{
    animation_.set_flight(from_, to_, 500.0);
    animation_.start();
    at_ms(400);
    EXPECT_TRUE(animation_.is_animating());
    animation_.set_flight(to_, from_, 500.0);
    animation_.start();
    // The second start restarts the clock at 400 ms, so 900 ms is the 500 ms end of the reverse
    // flight, which lands on from_.
    EXPECT_EQ(clock_->restarts, 2);
    at_ms(800);  // 400 ms into the new flight
    EXPECT_TRUE(animation_.is_animating());
    at_ms(900);
    EXPECT_FALSE(animation_.is_animating());
    expect_near(animation_.current_pose(), qvx::poseMap(from_), 1e-6f);
}

TEST_F(PoseAnimation, HalfTurnFlightTakesTheShorterArcThroughout)
{
    // Cameras facing opposite ways: the yaw must sweep monotonically through
    // one half turn, never the long way round.
    to_ = camera_at(Point3f(0, 0, 0), 3.14159265f - 0.2f);
    // The target faces π − 0.2 ≈ 2.94 rad, just short of a half turn, so only one arc is the
    // shorter.
    animation_.set_flight(from_, to_, 1000.0);
    animation_.start();
    double previous = 0.0;
    for (int ms = 0; ms <= 1000; ms += 25) {
        at_ms(ms);
        const lin::quaternion<float> q = animation_.current_pose().rotation();
        // Folds angles above π back into [0, π], so a rotation written the long way round still
        // compares with the half-turn bound.
        const double angle = q.angle() <= 3.14159265 ? q.angle() : 2 * 3.14159265 - q.angle();
        EXPECT_LE(angle, 3.14159265 - 0.2 + 1e-4) << ms;
        EXPECT_GE(angle, previous - 1e-4) << ms;
        previous = angle;
    }
}

TEST(PoseAnimationClock, RealClockStartsIdle)
{
    lin::pose_animation animation;
    EXPECT_FALSE(animation.is_animating());
    // Uses a real clock and a flight of 1e9 ms, so the flight is still running right after start.
    animation.set_flight(Shotf(), camera_at(Point3f(1, 0, 0), 0.0f), 1e9);
    animation.start();
    EXPECT_TRUE(animation.is_animating());
}

} // namespace
