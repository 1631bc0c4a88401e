#pragma once
// Where a photo's frame can land in the window, worked out on the processor
// so that only the frames that may reach a region go to GL: with tens of
// thousands of photos, drawing every frame to read back one pixel costs far
// more than the few that can lie under it.
#include "math/matrix44f.h"

// A rectangle of window pixels, y upwards, edges included.
struct WindowRegion
{
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
};

class FrameFootprint
{
public:
    FrameFootprint() = default;
    // The current GL projection, modelview and viewport.
    static FrameFootprint fromCurrentGL();
    // Row-major matrices; viewport as x, y, width, height.
    FrameFootprint(const qvx::Matrix44f &projection, const qvx::Matrix44f &modelview, const int viewport[4]);

    // Whether the frame quad (corners (±1, ±1, -1)) placed by `frame` (frame to
    // world, row-major) may cover a pixel of `region` grown by `margin` pixels.
    // A corner at or behind the eye's plane makes the frame reach anywhere.
    bool mayReach(const qvx::Matrix44f &frame, const WindowRegion &region, float margin) const;
    // The window box of the frame's corners, which mayReach tests; false
    // when the frame may reach anywhere.
    bool windowBox(const qvx::Matrix44f &frame, WindowRegion &box) const;
    // Whether a frame with that window box may reach `region` grown by `margin`.
    static bool boxReaches(const WindowRegion &box, const WindowRegion &region, float margin);
    // An upper bound on the texels that one pixel step crosses anywhere over
    // the frame quad with a `width` x `height` texture spread over it, whatever
    // measure of the step GL takes; infinite when a corner is at or behind
    // the eye's plane or the quad is seen edge-on.
    float largestTexelStep(const qvx::Matrix44f &frame, int width, int height) const;
    // Same projection, camera and viewport.
    bool operator==(const FrameFootprint &o) const;
    const float *viewport() const { return _viewport; }

private:
    qvx::Matrix44f _worldToClip;
    float _viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
