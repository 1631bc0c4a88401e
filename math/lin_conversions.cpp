/*
 * Copies matrices and points between the camera's types and the lin library element by element
 * through the (row, col) and index accessors. Neither side's storage order affects the result, and
 * the mathematical matrix is kept.
 */
#include "math/lin_conversions.h"

namespace qvx {

lin::fixed_size_square_matrix<4, float> toLin(const Matrix44f &m)
{
    lin::fixed_size_square_matrix<4, float> r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r(row, col) = m(row, col);
    return r;
}

Matrix44f toMatrix44f(const lin::fixed_size_square_matrix<4, float> &m)
{
    Matrix44f r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r(row, col) = m(row, col);
    return r;
}

lin::fixed_size_vector<1, 3, float> toLin(const Point3f &p)
{
    return lin::fixed_size_vector<1, 3, float>(p.x(), p.y(), p.z());
}

Point3f toPoint3f(const lin::fixed_size_vector<1, 3, float> &v)
{
    return Point3f(v[0], v[1], v[2]);
}

} // namespace qvx
