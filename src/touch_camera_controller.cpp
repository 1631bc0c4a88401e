#include "src/touch_camera_controller.h"

#include <cmath>

namespace {

const float kPi = 3.14159265358979f;
const float kYawDegreesPerUnit = 0.2f;
const float kPitchDegreesPerUnit = 0.05f;

// The rotation matrix of the unit quaternion for (axis, angle), axis of unit
// length, all in single precision.
qvx::Matrix44f axis_angle_matrix(const qvx::Point3f &axis, float radians)
{
    const float s = std::sin(radians / 2.0f);
    const float w = std::cos(radians / 2.0f);
    const float x = axis.x() * s;
    const float y = axis.y() * s;
    const float z = axis.z() * s;
    qvx::Matrix44f m;
    m(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m(0, 1) = 2.0f * (x * y - w * z);
    m(0, 2) = 2.0f * (x * z + w * y);
    m(1, 0) = 2.0f * (x * y + w * z);
    m(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m(1, 2) = 2.0f * (y * z - w * x);
    m(2, 0) = 2.0f * (x * z - w * y);
    m(2, 1) = 2.0f * (y * z + w * x);
    m(2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

} // namespace

touch_camera_controller::touch_camera_controller(const qvx::Shotf *camera, float speed)
    : camera_controller(camera)
    , _speed(speed)
{
}

touch_camera_controller::touch_camera_controller(const qvx::Shotf *camera, float speed,
                                                 std::unique_ptr<lin::clock> time_source)
    : camera_controller(camera)
    , _speed(speed)
    , _flight(std::move(time_source))
{
}

void touch_camera_controller::set_camera(qvx::Shotf camera)
{
    _camera = camera;
    _reference = camera;
}

double touch_camera_controller::flight_duration(float distance, float scale)
{
    double ms = 3000.0 * double(distance) / double(scale);
    // A scene of one photo has size 0: 0 / 0 must not give a NaN duration.
    if (!(ms >= min_flight_ms))
        ms = min_flight_ms;
    if (ms > max_flight_ms)
        ms = max_flight_ms;
    return ms;
}

void touch_camera_controller::fly_to(const qvx::Shotf &destination, float scale)
{
    const float d = qvx::distance(_camera.translation, destination.translation);
    _flight.set_flight(_camera, destination, flight_duration(d, scale));
    _flight.start();
    _flying = true;
}

void touch_camera_controller::update()
{
    if (!_flying)
        return;
    // The pose is clamped to the flight's end, so the frame after the end
    // lands exactly on the destination rather than wherever the last frame
    // inside the flight happened to be.
    if (!_flight.is_animating())
        _flying = false;
    // The flight carries poses only: its cameras have zero intrinsics, so
    // the held camera keeps its own calibration.
    const qvx::Shotf pose = _flight.current_camera();
    _camera.rotation = pose.rotation;
    _camera.translation = pose.translation;
}

bool touch_camera_controller::is_animating()
{
    return _flight.is_animating();
}

void touch_camera_controller::move(int mode, float a, float b, float c)
{
    if (mode == 0)
        translate(a, b, c);
    else if (mode == 1)
        rotate(a, b);
}

void touch_camera_controller::translate(float a, float b, float c)
{
    // Camera frame with z growing in front of the camera.
    qvx::Point3f p = _camera.worldToCamera(_camera.translation);
    p.z() = -p.z();
    p += qvx::Point3f(_speed * a, _speed * c, _speed * b);
    p.z() = -p.z();
    _camera.translation = _camera.cameraToWorld(p);
}

void touch_camera_controller::rotate(float a, float b)
{
    if (a != 0.0f)
        turn_about(_camera.axis(1), a * kYawDegreesPerUnit);
    else
        turn_about(_camera.axis(0), -b * kPitchDegreesPerUnit);
}

void touch_camera_controller::turn_about(const qvx::Point3f &axis, float degrees)
{
    const float length = axis.norm();
    if (!(length > 0.0f) || degrees == 0.0f)
        return;
    const qvx::Matrix44f turn = axis_angle_matrix(axis / length, degrees * kPi / 180.0f);
    _camera.rotation = _camera.rotation * turn;
}
