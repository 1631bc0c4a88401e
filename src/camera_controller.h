#pragma once
// Holds the camera of the 3D view. Subclasses add the ways to change it.
#include "math/shot.h"

class camera_controller
{
public:
    // Copies the camera pointed to (intrinsics and extrinsics).
    explicit camera_controller(const qvx::Shotf *camera);
    virtual ~camera_controller() = default;

    // Replaces the held camera.
    virtual void set_camera(qvx::Shotf camera);

    // A copy of the held camera.
    qvx::Shotf camera() const { return _camera; }

protected:
    qvx::Shotf _camera;
};
