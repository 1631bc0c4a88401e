/*
 * Plays a camera flight stored as timed rigid-body keys on an interpolation track, reading time
 * from an owned clock. set_flight fills the track and start restarts the clock. current_pose
 * clamps the elapsed time to the track's span and evaluates the track there, and is_animating
 * clears the running flag once that span has passed.
 */
#include "math/pose_animation.h"

#include "math/lin/scalar_math.h"
#include "math/real_time_clock.h"
#include "math/shot_pose.h"

namespace lin {

pose_animation::pose_animation() : pose_animation(std::unique_ptr<clock>(new real_time_clock))
{
}

pose_animation::pose_animation(std::unique_ptr<clock> time_source)
    : track_(new track_t), clock_(std::move(time_source))
{
    track_->set_degree(1);
}

pose_animation::~pose_animation()
{
    track_->clear();
}

void pose_animation::set_flight(const qvx::Shotf &from, const qvx::Shotf &to, double duration_ms)
{
    const rigid_body_map<3, float> a = qvx::poseMap(from);
    const rigid_body_map<3, float> b = qvx::poseMap(to);
    track_->clear();
    track_->set_key(duration_ms * 0.0, a);
    // Middle key: the pose 89 % of the way from a to b, reached after 69 % of the duration.
    track_->set_key(duration_ms * 0.69, interpolate(a, b, 0.89f));
    track_->set_key(duration_ms, b);
}

void pose_animation::start()
{
    clock_->restart();
    animating_ = true;
}

bool pose_animation::is_animating()
{
    if (!animating_)
        return false;
    // With no keys the end time is 0, so any non-negative elapsed time ends the flight at once.
    if (end_time_or_zero() > elapsed_ms())
        return true;
    animating_ = false;
    return false;
}

rigid_body_map<3, float> pose_animation::current_pose() const
{
    // Without keys there is nothing to evaluate; stay where the world is.
    if (track_->empty())
        return rigid_body_map<3, float>();
    // median(elapsed, 0, end) clamps the time: before 0 it gives 0, and past the end it gives the
    // end.
    return track_->value_at(median(elapsed_ms(), 0.0, end_time_or_zero()));
}

qvx::Shotf pose_animation::current_camera() const
{
    return qvx::cameraFromPose(current_pose());
}

double pose_animation::elapsed_ms() const
{
    // Integer division by 1000 happens before the conversion and drops the remainder; with
    // real_time_clock, which counts microseconds, this yields whole milliseconds.
    return static_cast<double>(clock_->elapsed() / 1000);
}

double pose_animation::end_time_or_zero() const
{
    return track_->empty() ? 0.0 : track_->end_time();
}

} // namespace lin
