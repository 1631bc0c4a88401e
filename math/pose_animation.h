#pragma once

// A timed camera flight: three pose keys and a clock.

#include "math/clock.h"
#include "math/interpolation_track.h"
#include "math/lin/rigid_body_map.h"
#include "math/shot.h"

#include <memory>

namespace lin {

class pose_animation
{
public:
    typedef interpolation_track<double, rigid_body_map<3, float>> track_t;

    // Runs on the real-time clock.
    pose_animation();
    // Runs on the given clock (a controllable time source for tests).
    explicit pose_animation(std::unique_ptr<clock> time_source);
    ~pose_animation();

    pose_animation(const pose_animation &) = delete;
    pose_animation &operator=(const pose_animation &) = delete;

    // Keys at 0 (from), 0.69·T (89 % of the way) and T (to); T in milliseconds.
    void set_flight(const qvx::Shotf &from, const qvx::Shotf &to, double duration_ms);
    // Restarts the clock and marks the flight as running.
    void start();

    // True while the elapsed time is below the last key's time; the first
    // query at or after it ends the flight.
    bool is_animating();

    // The pose at the elapsed time, clamped to the flight; the identity when
    // no flight was ever set.
    rigid_body_map<3, float> current_pose() const;
    // A default camera placed at the current pose.
    qvx::Shotf current_camera() const;

    const track_t &track() const { return *track_; }

private:
    double elapsed_ms() const;
    double end_time_or_zero() const;

    std::unique_ptr<track_t> track_;
    std::unique_ptr<clock> clock_;
    bool animating_ = false;
};

} // namespace lin
