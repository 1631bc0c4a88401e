/*
 * Stores a copy of the camera, which set_camera overwrites.
 */
#include "src/camera_controller.h"

camera_controller::camera_controller(const qvx::Shotf *camera)
    : _camera(*camera)
{
}

void camera_controller::set_camera(qvx::Shotf camera)
{
    _camera = camera;
}
