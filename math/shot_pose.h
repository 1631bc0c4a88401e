#pragma once

// The camera's pose as a rigid-body map of the linear-algebra library, and back.

#include "math/lin/rigid_body_map.h"
#include "math/shot.h"

namespace qvx {

// The camera-to-world map Translate(translation) · rotationᵀ. A camera whose
// rotation is not a proper rotation (data from a file may hold anything) is
// mapped with the nearest sound frame instead: its rotation rows are
// orthonormalised into a right-handed frame, or replaced by the identity when
// they are degenerate, and row 3 of the map is (0, 0, 0, 1). So every camera
// gives a valid map.
lin::rigid_body_map<3, float> poseMap(const Shotf &camera);

// Replaces the upper 3 x 3 block of the camera's rotation by the nearest
// sound frame, as poseMap does, when it is not a proper rotation. True when
// it changed anything.
bool repairRotation(Shotf &camera);

// A default camera (all intrinsics 0) whose extrinsics are those of the pose.
Shotf cameraFromPose(const lin::rigid_body_map<3, float> &pose);

} // namespace qvx
