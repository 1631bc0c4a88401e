// The viewer's camera controllers: jumps, flights and their durations, moves
// and turns driven by input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "math/clock.h"
#include "src/touch_camera_controller.h"

namespace {

// A clock the test moves by hand.
class ManualClock : public lin::clock
{
public:
    // Reads the test's counter through the pointer, so advancing the counter moves the clock.
    // restart makes the current value the origin that elapsed measures from.
    explicit ManualClock(std::int64_t *now) : now_(now) {}
    void restart() override { origin_ = *now_; }
    std::int64_t elapsed() const override { return *now_ - origin_; }

private:
    std::int64_t *now_;
    std::int64_t origin_ = 0;
};

qvx::Shotf cameraAt(float x, float y, float z)
{
    qvx::Shotf camera;
    camera.FocalMm = 35.0f;
    camera.ViewportPx = qvx::Point2<std::int32_t>(640, 480);
    camera.translation = qvx::Point3f(x, y, z);
    return camera;
}

// A camera turned by 90 degrees about the world y axis: its right axis is
// world -z, its forward direction (-z axis) world -x.
qvx::Shotf turnedCamera()
{
    qvx::Shotf camera = cameraAt(1, 2, 3);
    // Rows hold the camera axes in world coordinates: row 0 right, row 1 up, row 2 back. right x
    // up = (0,0,-1) x (0,1,0) = (1,0,0) = back, so this is a proper rotation.
    camera.rotation = qvx::Matrix44f::zero();
    camera.rotation(0, 2) = -1.0f; // right = (0, 0, -1)
    camera.rotation(1, 1) = 1.0f;  // up = (0, 1, 0)
    camera.rotation(2, 0) = 1.0f;  // back = (1, 0, 0)
    camera.rotation(3, 3) = 1.0f;
    return camera;
}

void expectNear(const qvx::Point3f &actual, const qvx::Point3f &expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

qvx::Point3f forwardOf(const qvx::Shotf &camera)
{
    // The camera looks along its negative third axis.
    return -camera.axis(2);
}

class FlightTest : public ::testing::Test
{
protected:
    FlightTest()
        : start_(cameraAt(0, 0, 0))
        , controller_(&start_, 0.01f, std::make_unique<ManualClock>(&now_))
    {
    }

    // The clock counts in thousandths of a millisecond, so 1 ms adds 1000.
    void advanceMs(std::int64_t ms) { now_ += ms * 1000; }

    std::int64_t now_ = 1000000;
    qvx::Shotf start_;
    touch_camera_controller controller_;
};

TEST(FlightDuration, ScalesWithTheDistanceBetweenTwoLimits)
{
    // With scene size 10, these values fit 3000 * d / size clamped to [200, 3000]: d = 5 gives
    // 1500, d = 20 hits the cap, and d = 0 or 0.5 rise to the floor.
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(5.0f, 10.0f), 1500.0);
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(20.0f, 10.0f), 3000.0);
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(0.0f, 10.0f), 200.0);
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(0.5f, 10.0f), 200.0);
}

TEST(FlightDuration, SceneOfNoSizeStillGivesALimitedFlight)
{
    // One photo only: the scene's size is 0.
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(0.0f, 0.0f), 200.0);
    // With size 0, any positive distance reaches the 3000 ms cap and distance 0 the 200 ms floor.
    EXPECT_DOUBLE_EQ(touch_camera_controller::flight_duration(3.0f, 0.0f), 3000.0);
}

TEST_F(FlightTest, FlightKeysSpanTheDurationForTheDistance)
{
    // end_time is in milliseconds: 1500 for d = 5 in a scene of size 10.
    controller_.fly_to(cameraAt(3, 4, 0), 10.0f); // d = 5
    EXPECT_DOUBLE_EQ(controller_.flight().track().end_time(), 1500.0);
    controller_.fly_to(controller_.camera(), 10.0f); // to where it is
    EXPECT_DOUBLE_EQ(controller_.flight().track().end_time(), 200.0);
}

TEST_F(FlightTest, FollowsTheFlightAndLandsExactlyOnTheDestination)
{
    const qvx::Shotf destination = cameraAt(3, 4, 0);
    controller_.fly_to(destination, 10.0f);
    EXPECT_TRUE(controller_.is_animating());

    // 1035 of 1500 ms is 0.69 of the flight, yet 0.89 of the distance, so the motion is eased
    // rather than linear; the expected point is (2.67, 3.56, 0).
    advanceMs(1035); // 0.69 of the flight: 89 % of the way
    controller_.update();
    expectNear(controller_.camera().translation, qvx::Point3f(3 * 0.89f, 4 * 0.89f, 0), 1e-4f);
    EXPECT_TRUE(controller_.is_animating());

    // 1835 ms have passed, beyond 1500. is_animating turns false from the clock alone, before
    // update runs, and that update still lands exactly on the destination.
    advanceMs(800); // past the end: the frame after it takes the final pose
    EXPECT_FALSE(controller_.is_animating());
    controller_.update();
    expectNear(controller_.camera().translation, destination.translation);
    // The flight moves the camera only: its calibration stays.
    EXPECT_FLOAT_EQ(controller_.camera().FocalMm, 35.0f);
    EXPECT_EQ(controller_.camera().ViewportPx, (qvx::Point2<std::int32_t>(640, 480)));

    // Idle again: later updates leave a jumped-to camera alone.
    controller_.set_camera(cameraAt(9, 9, 9));
    controller_.update();
    expectNear(controller_.camera().translation, qvx::Point3f(9, 9, 9));
}

TEST_F(FlightTest, NewFlightStartsFromTheCameraReachedSoFar)
{
    // Distance 10 in a scene of size 10 gives the 3000 ms cap, so after 1000 ms the camera is
    // partway.
    controller_.fly_to(cameraAt(10, 0, 0), 10.0f); // 3000 ms
    advanceMs(1000);
    controller_.update();
    const qvx::Point3f reached = controller_.camera().translation;
    EXPECT_GT(reached.x(), 0.0f);
    EXPECT_LT(reached.x(), 10.0f);

    controller_.fly_to(cameraAt(0, 0, 0), 10.0f);
    // With no time advanced, the new flight's first frame must reproduce the reached position, so
    // a redirected flight does not jump.
    controller_.update(); // at the new flight's start
    expectNear(controller_.camera().translation, reached, 1e-4f);
}

TEST(CameraController, HoldsACopyAndJumpsSetTheReferenceToo)
{
    qvx::Shotf start = cameraAt(1, 2, 3);
    // The controller keeps a copy: moving start afterwards does not move the camera. The reference
    // camera stays at the origin until set_camera replaces it.
    touch_camera_controller controller(&start, 0.01f);
    start.translation = qvx::Point3f(7, 7, 7);
    expectNear(controller.camera().translation, qvx::Point3f(1, 2, 3));
    expectNear(controller.reference_camera().translation, qvx::Point3f(0, 0, 0));
    EXPECT_FALSE(controller.is_animating());

    controller.set_camera(cameraAt(4, 5, 6));
    expectNear(controller.camera().translation, qvx::Point3f(4, 5, 6));
    expectNear(controller.reference_camera().translation, qvx::Point3f(4, 5, 6));
    EXPECT_FLOAT_EQ(controller.reference_camera().FocalMm, 35.0f);
}

TEST(CameraMove, TranslatesAlongTheCamerasOwnAxes)
{
    const qvx::Shotf start = turnedCamera();
    touch_camera_controller controller(&start, 0.5f);

    // Mode 0 moves along the camera's own axes, with input scaled by 0.5. From (1,2,3): right 1 is
    // world -z to (1,2,2), forward 1 is world -x to (0,2,2), down 2 gives (0,0,2). The rotation
    // stays unchanged.
    controller.move(0, 0.0f, 0.0f, 0.0f);
    expectNear(controller.camera().translation, start.translation);

    controller.move(0, 2.0f, 0.0f, 0.0f); // right by 1 = world -z
    expectNear(controller.camera().translation, qvx::Point3f(1, 2, 2));
    controller.move(0, 0.0f, 2.0f, 0.0f); // forward by 1 = world -x
    expectNear(controller.camera().translation, qvx::Point3f(0, 2, 2));
    controller.move(0, 0.0f, 0.0f, -4.0f); // down by 2
    expectNear(controller.camera().translation, qvx::Point3f(0, 0, 2));
    EXPECT_EQ(controller.camera().rotation, start.rotation);
}

TEST(CameraMove, YawTurnsAboutTheUpAxis)
{
    const qvx::Shotf start = cameraAt(1, 2, 3);
    touch_camera_controller controller(&start, 0.01f);
    // Mode 1 turns: 450 units of horizontal input give 90 degrees of yaw, 0.2 degrees per unit.
    controller.move(1, 450.0f, 0.0f, 0.0f); // 90 degrees
    const qvx::Shotf turned = controller.camera();
    expectNear(turned.axis(1), qvx::Point3f(0, 1, 0));
    // Positive input turns to the right: the view now looks along world +x.
    expectNear(forwardOf(turned), qvx::Point3f(1, 0, 0));
    expectNear(turned.translation, start.translation);
}

TEST(CameraMove, PitchOnlyWithoutHorizontalInput)
{
    const qvx::Shotf start = cameraAt(0, 0, 0);
    touch_camera_controller both(&start, 0.01f);
    touch_camera_controller yawOnly(&start, 0.01f);
    // With horizontal input present, vertical input is ignored, so both controllers end with
    // exactly the same rotation.
    both.move(1, 100.0f, 300.0f, 0.0f);
    yawOnly.move(1, 100.0f, 0.0f, 0.0f);
    EXPECT_EQ(both.camera().rotation, yawOnly.camera().rotation);

    touch_camera_controller pitch(&start, 0.01f);
    // 1800 units of vertical input give 90 degrees of pitch, 0.05 degrees per unit. The right axis
    // is unchanged and forward then points along world +y.
    pitch.move(1, 0.0f, 1800.0f, 0.0f); // 90 degrees, upwards
    expectNear(pitch.camera().axis(0), qvx::Point3f(1, 0, 0));
    expectNear(forwardOf(pitch.camera()), qvx::Point3f(0, 1, 0));
}

TEST(CameraMove, TurnsKeepTheRotationOrthonormal)
{
    const qvx::Shotf start = turnedCamera();
    touch_camera_controller controller(&start, 0.01f);
    // 400 alternating small turns must leave the axes unit length, perpendicular within 1e-4 and
    // right-handed: (right x up) . back = 1.
    for (int i = 0; i < 200; ++i) {
        controller.move(1, 13.0f, 0.0f, 0.0f);
        controller.move(1, 0.0f, -37.0f, 0.0f);
    }
    const qvx::Shotf camera = controller.camera();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(camera.axis(i).norm(), 1.0f, 1e-4f);
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(qvx::dot(camera.axis(i), camera.axis(j)), 0.0f, 1e-4f);
    }
    EXPECT_NEAR(qvx::dot(qvx::cross(camera.axis(0), camera.axis(1)), camera.axis(2)), 1.0f, 1e-4f);
}

TEST(CameraMove, OtherModesDoNothing)
{
    const qvx::Shotf start = turnedCamera();
    touch_camera_controller controller(&start, 1.0f);
    // Modes 2 and -1 leave both position and rotation exactly as they were.
    controller.move(2, 5.0f, 5.0f, 5.0f);
    controller.move(-1, 5.0f, 5.0f, 5.0f);
    expectNear(controller.camera().translation, start.translation);
    EXPECT_EQ(controller.camera().rotation, start.rotation);
}

} // namespace
