#pragma once

// The linear-algebra library: fixed-size arrays, vectors and matrices,
// quaternions and rigid-body maps, with contract checks.

#include "math/lin/check.h"
#include "math/lin/fixed_size_array.h"
#include "math/lin/fixed_size_matrix.h"
#include "math/lin/fixed_size_square_matrix.h"
#include "math/lin/fixed_size_vector.h"
#include "math/lin/linear_map.h"
#include "math/lin/manifest_array_initializer.h"
#include "math/lin/quaternion.h"
#include "math/lin/rigid_body_map.h"
#include "math/lin/scalar_math.h"
