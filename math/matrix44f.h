#pragma once

#include "math/point3f.h"
#include "math/point4f.h"

#include <cassert>

namespace qvx {

// 4x4 single-precision matrix stored row-major: element (row, col) lives at
// index row*4 + col. OpenGL expects column-major data, so a Matrix44f goes to
// glMultMatrixf / glLoadMatrixf as its transpose.
// A default-constructed matrix is the identity (never uninitialised memory).
class Matrix44f
{
public:
    Matrix44f();
    // Sixteen values in row-major order.
    explicit Matrix44f(const float *rowMajor);

    static Matrix44f identity();
    static Matrix44f zero();
    static Matrix44f translation(const Point3f &t);

    float &operator()(int row, int col)
    {
        assert(row >= 0 && row < 4);
        assert(col >= 0 && col < 4);
        return a_[row * 4 + col];
    }
    float operator()(int row, int col) const
    {
        assert(row >= 0 && row < 4);
        assert(col >= 0 && col < 4);
        return a_[row * 4 + col];
    }

    const float *data() const { return a_; }
    float *data() { return a_; }

    void setIdentity();
    Matrix44f transposed() const;

    Matrix44f operator*(const Matrix44f &o) const;
    Matrix44f operator*(float s) const;
    Point4f operator*(const Point4f &p) const;

    bool operator==(const Matrix44f &o) const;
    bool operator!=(const Matrix44f &o) const { return !(*this == o); }

private:
    float a_[16];
};

// M·(p, 1); x, y, z are divided by the resulting w unless it is exactly 0.
Point3f operator*(const Matrix44f &m, const Point3f &p);

} // namespace qvx
