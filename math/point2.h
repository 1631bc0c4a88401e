/*
 * Fixed pair of T values with bounds-asserted indexing, named x/y access and exact equality;
 * defaults to (0, 0).
 */
#pragma once

#include <cassert>

namespace qvx {

// Two-component value used by the camera for pixel sizes, viewports and centres.
template <class T>
class Point2
{
public:
    Point2() : v_{T(0), T(0)} {}
    Point2(T x, T y) : v_{x, y} {}

    T &operator[](int i)
    {
        // The check exists only in builds without NDEBUG; otherwise an index outside 0–1 reads
        // past the array.
        assert(i>=0 && i<2);
        return v_[i];
    }
    const T &operator[](int i) const
    {
        assert(i>=0 && i<2);
        return v_[i];
    }

    T &x() { return v_[0]; }
    T &y() { return v_[1]; }
    T x() const { return v_[0]; }
    T y() const { return v_[1]; }

    bool operator==(const Point2 &o) const { return v_[0] == o.v_[0] && v_[1] == o.v_[1]; }
    bool operator!=(const Point2 &o) const { return !(*this == o); }

private:
    T v_[2];
};

typedef Point2<float> Point2f;
typedef Point2<int> Point2i;

} // namespace qvx
