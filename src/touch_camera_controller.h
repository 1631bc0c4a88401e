#pragma once
// The viewer's camera controller: instant jumps, incremental moves and turns
// driven by input, and timed flights to a destination camera.
#include <memory>

#include "math/pose_animation.h"
#include "src/camera_controller.h"

class touch_camera_controller : public camera_controller
{
public:
    // Flight durations, in milliseconds.
    static constexpr double min_flight_ms = 200.0;
    static constexpr double max_flight_ms = 3000.0;

    // speed: translation per unit of move input.
    touch_camera_controller(const qvx::Shotf *camera, float speed);
    // Flights timed by the given clock instead of the real-time one.
    touch_camera_controller(const qvx::Shotf *camera, float speed, std::unique_ptr<lin::clock> time_source);

    // Jumps to camera; it also becomes the reference camera.
    void set_camera(qvx::Shotf camera) override;
    qvx::Shotf reference_camera() const { return _reference; }

    // Starts a flight from the held camera to destination; scale is the size
    // of the scene, which a flight across takes the longest time.
    void fly_to(const qvx::Shotf &destination, float scale);
    // Follows a running flight: the held camera becomes its current pose.
    void update();
    bool is_animating();

    // mode 0 translates by (a right, b forward, c up) times the speed;
    // mode 1 yaws by a x 0.2 degrees or, when a is 0, pitches by b x 0.05
    // degrees. Other modes do nothing.
    void move(int mode, float a, float b, float c);

    // Flight time in milliseconds for a distance over a scene of size scale:
    // 3 s across the whole scene, never shorter than 0.2 s.
    static double flight_duration(float distance, float scale);

    float speed() const { return _speed; }
    const lin::pose_animation &flight() const { return _flight; }

private:
    void translate(float a, float b, float c);
    void rotate(float a, float b);
    void turn_about(const qvx::Point3f &axis, float degrees);

    float _speed;
    qvx::Shotf _reference;
    lin::pose_animation _flight;
    // A flight was started and its final pose has not been taken yet.
    bool _flying = false;
};
