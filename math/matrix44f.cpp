/*
 * Implements the row-major 4x4 matrix: construction, the identity, zero and translation factories,
 * transpose, products with matrices, scalars and homogeneous points, and exact comparison. Element
 * access goes through (row, col) at index row*4 + col.
 */
#include "math/matrix44f.h"

#include <algorithm>

namespace qvx {

Matrix44f::Matrix44f()
{
    setIdentity();
}

Matrix44f::Matrix44f(const float *rowMajor)
{
    // Reads exactly sixteen floats; the caller must supply that many.
    std::copy(rowMajor, rowMajor + 16, a_);
}

Matrix44f Matrix44f::identity()
{
    return Matrix44f();
}

Matrix44f Matrix44f::zero()
{
    Matrix44f m;
    std::fill(m.a_, m.a_ + 16, 0.0f);
    return m;
}

Matrix44f Matrix44f::translation(const Point3f &t)
{
    Matrix44f m;
    // Starts from the identity, so only column 3 is written and the result maps p to p + t.
    m(0, 3) = t.x();
    m(1, 3) = t.y();
    m(2, 3) = t.z();
    return m;
}

void Matrix44f::setIdentity()
{
    // Indices 0, 5, 10 and 15 are row*4 + col with row == col, and they are the only multiples of
    // 5 in 0–15.
    for (int i = 0; i < 16; ++i)
        a_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix44f Matrix44f::transposed() const
{
    Matrix44f t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t(r, c) = (*this)(c, r);
    return t;
}

Matrix44f Matrix44f::operator*(const Matrix44f &o) const
{
    Matrix44f p = zero();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += (*this)(r, k) * o(k, c);
            p(r, c) = sum;
        }
    return p;
}

Matrix44f Matrix44f::operator*(float s) const
{
    Matrix44f p;
    for (int i = 0; i < 16; ++i)
        p.a_[i] = a_[i] * s;
    return p;
}

Point4f Matrix44f::operator*(const Point4f &p) const
{
    Point4f r;
    for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
            sum += (*this)(row, k) * p[k];
        r[row] = sum;
    }
    return r;
}

bool Matrix44f::operator==(const Matrix44f &o) const
{
    // Exact float comparison: 0 and -0 compare equal, and any NaN makes the matrices unequal.
    return std::equal(a_, a_ + 16, o.a_);
}

Point3f operator*(const Matrix44f &m, const Point3f &p)
{
    const Point4f h = m * Point4f(p.x(), p.y(), p.z(), 1.0f);
    // A w of exactly 0 is returned without division, as a direction; otherwise, for example, h =
    // (2, 4, 6, 2) gives (1, 2, 3).
    if (h.w() != 0.0f)
        return Point3f(h.x() / h.w(), h.y() / h.w(), h.z() / h.w());
    return Point3f(h.x(), h.y(), h.z());
}

} // namespace qvx
