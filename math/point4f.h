/*
 * Homogeneous four-float point with bounds-asserted indexing, named access to x, y, z and w, and
 * exact equality.
 */
#pragma once

#include <cassert>

namespace qvx {

// A homogeneous point (x, y, z, w) in single precision.
class Point4f
{
public:
    // The default has w = 0, making it a direction rather than the point (0, 0, 0, 1); a point
    // needs w passed explicitly.
    Point4f() : v_{0.0f, 0.0f, 0.0f, 0.0f} {}
    Point4f(float x, float y, float z, float w) : v_{x, y, z, w} {}

    float &operator[](int i)
    {
        // Checked only when NDEBUG is not defined.
        assert(i>=0 && i<4);
        return v_[i];
    }
    const float &operator[](int i) const
    {
        assert(i>=0 && i<4);
        return v_[i];
    }

    float &x() { return v_[0]; }
    float &y() { return v_[1]; }
    float &z() { return v_[2]; }
    float &w() { return v_[3]; }
    float x() const { return v_[0]; }
    float y() const { return v_[1]; }
    float z() const { return v_[2]; }
    float w() const { return v_[3]; }

    const float *data() const { return v_; }
    float *data() { return v_; }

    bool operator==(const Point4f &o) const
    {
        return v_[0] == o.v_[0] && v_[1] == o.v_[1] && v_[2] == o.v_[2] && v_[3] == o.v_[3];
    }
    bool operator!=(const Point4f &o) const { return !(*this == o); }

private:
    float v_[4];
};

} // namespace qvx
