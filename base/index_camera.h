#pragma once
// The camera attribute set shared by the dataset index (StartCam and the
// camera element of a shot) and the project import (QVXCamera).
#include "base/index_document.h"
#include <QString>

#include "math/shot.h"

namespace sli {

// The seven attribute names, in the order they are checked.
extern const char *const cameraAttributeNames[7];

// The first of the seven attributes the element lacks, or a null string when
// all are there. A null element lacks them all.
QString firstMissingCameraAttribute(const IndexNode &element);

// Overwrites the fields the seven attributes set (a missing attribute reads
// as empty text, that is 0). Returns false, changing nothing, when
// RotationMatrix holds fewer than sixteen numbers.
bool readCameraAttributes(const IndexNode &element, qvx::Shotf &camera);

// A rotation has no translation and no projective part: row 3 and column 3
// are set to (0, 0, 0, 1), whatever the document wrote there, so the camera's
// view and pose matrices stay rigid-body maps. An upper 3 x 3 block that is
// not a rotation is replaced by the nearest one (with a warning).
void keepRotationRigid(qvx::Shotf &camera);

} // namespace sli
