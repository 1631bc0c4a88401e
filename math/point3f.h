/*
 * Three-float point or direction with component access, arithmetic that returns new values, exact
 * equality and the Euclidean norm. Free functions add scalar-first scaling, dot and cross products
 * and distance. Compound assignments are built on the binary operators.
 */
#pragma once

#include <cassert>
#include <cmath>

namespace qvx {

// A point or direction of 3-space in single precision.
class Point3f
{
public:
    Point3f() : v_{0.0f, 0.0f, 0.0f} {}
    Point3f(float x, float y, float z) : v_{x, y, z} {}

    float &operator[](int i)
    {
        assert(i>=0 && i<3);
        return v_[i];
    }
    const float &operator[](int i) const
    {
        assert(i>=0 && i<3);
        return v_[i];
    }

    // Non-const accessors return references, so p.x() = 1.0f writes the component.
    float &x() { return v_[0]; }
    float &y() { return v_[1]; }
    float &z() { return v_[2]; }
    float x() const { return v_[0]; }
    float y() const { return v_[1]; }
    float z() const { return v_[2]; }

    const float *data() const { return v_; }
    float *data() { return v_; }

    Point3f operator+(const Point3f &o) const { return Point3f(v_[0] + o.v_[0], v_[1] + o.v_[1], v_[2] + o.v_[2]); }
    Point3f operator-(const Point3f &o) const { return Point3f(v_[0] - o.v_[0], v_[1] - o.v_[1], v_[2] - o.v_[2]); }
    Point3f operator-() const { return Point3f(-v_[0], -v_[1], -v_[2]); }
    Point3f operator*(float s) const { return Point3f(v_[0] * s, v_[1] * s, v_[2] * s); }
    // There is no check for s == 0: IEEE division then gives infinities or NaN.
    Point3f operator/(float s) const { return Point3f(v_[0] / s, v_[1] / s, v_[2] / s); }
    Point3f &operator+=(const Point3f &o) { return *this = *this + o; }
    Point3f &operator-=(const Point3f &o) { return *this = *this - o; }
    Point3f &operator*=(float s) { return *this = *this * s; }

    // Exact comparison, so values that differ only by rounding compare unequal.
    bool operator==(const Point3f &o) const { return v_[0] == o.v_[0] && v_[1] == o.v_[1] && v_[2] == o.v_[2]; }
    bool operator!=(const Point3f &o) const { return !(*this == o); }

    float squaredNorm() const { return v_[0] * v_[0] + v_[1] * v_[1] + v_[2] * v_[2]; }
    // Square root of the sum of squares: (3, 4, 0) has norm 5.
    float norm() const { return std::sqrt(squaredNorm()); }

private:
    float v_[3];
};

inline Point3f operator*(float s, const Point3f &p) { return p * s; }

inline float dot(const Point3f &a, const Point3f &b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

inline Point3f cross(const Point3f &a, const Point3f &b)
{
    // Right-handed: cross((1, 0, 0), (0, 1, 0)) = (0·0 − 0·1, 0·0 − 1·0, 1·1 − 0·0) = (0, 0, 1).
    return Point3f(a.y() * b.z() - a.z() * b.y(),
                   a.z() * b.x() - a.x() * b.z(),
                   a.x() * b.y() - a.y() * b.x());
}

inline float distance(const Point3f &a, const Point3f &b) { return (a - b).norm(); }

} // namespace qvx
