#pragma once

// Conversions between the camera model's matrices and the linear-algebra
// library. Both keep the mathematical matrix; only the storage order differs
// (Matrix44f is row-major, lin matrices are column-major).

#include "math/lin/fixed_size_square_matrix.h"
#include "math/lin/fixed_size_vector.h"
#include "math/matrix44f.h"
#include "math/point3f.h"

namespace qvx {

lin::fixed_size_square_matrix<4, float> toLin(const Matrix44f &m);
Matrix44f toMatrix44f(const lin::fixed_size_square_matrix<4, float> &m);

lin::fixed_size_vector<1, 3, float> toLin(const Point3f &p);
Point3f toPoint3f(const lin::fixed_size_vector<1, 3, float> &v);

} // namespace qvx
