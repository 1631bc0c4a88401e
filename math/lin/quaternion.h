#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_square_matrix.h"
#include "math/lin/fixed_size_vector.h"
#include "math/lin/scalar_math.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace lin {

namespace detail {
constexpr const char quaternion_file[] = "lin/quaternion";
}

// Quaternion (x, y, z, w), the scalar part last. Unit quaternions represent
// rotations of 3-space.
template <class T>
class quaternion : public fixed_size_vector_base<4, T>
{
public:
    typedef T value_t;
    typedef fixed_size_vector<1, 3, T> axis_t;
    typedef fixed_size_square_matrix<4, T> matrix_t;

    // The identity rotation.
    quaternion() { set(T(0), T(0), T(0), T(1)); }
    quaternion(T x, T y, T z, T w) { set(x, y, z, w); }

    // Rotation by `angle` radians about the unit vector `axis`.
    quaternion(const axis_t &axis, T angle)
    {
        LIN_REQUIRE(detail::quaternion_file, function_name("quaternion"), "Unit axis",
                    lin::abs(axis.two_norm_squared() - lin::one(value_t())) < static_cast<value_t>(0.001));
        assign_axis_angle(axis, angle);
    }

    T x() const { return this->data()[0]; }
    T y() const { return this->data()[1]; }
    T z() const { return this->data()[2]; }
    T w() const { return this->data()[3]; }

    void set(T x, T y, T z, T w)
    {
        T *e = this->data();
        e[0] = x;
        e[1] = y;
        e[2] = z;
        e[3] = w;
    }

    bool is_normalized() const
    {
        return lin::abs(this->two_norm_squared() - T(1)) < static_cast<T>(0.001);
    }

    void from_axis_angle(const axis_t &axis, T angle)
    {
        LIN_REQUIRE(detail::quaternion_file, function_name("from_axis_angle"), "Unit axis",
                    lin::abs(axis.two_norm_squared() - lin::one(value_t())) < static_cast<value_t>(0.001));
        assign_axis_angle(axis, angle);
        LIN_ENSURE(detail::quaternion_file, function_name("from_axis_angle"), "Unit quaternion", is_normalized());
    }

    // Sets this to the rotation held in the upper 3x3 block of m.
    void from_rotation_matrix(const matrix_t &m)
    {
        const T trace = m(0, 0) + m(1, 1) + m(2, 2);
        if (trace > T(0)) {
            T s = std::sqrt(trace + T(1));
            const T w = s * T(0.5);
            s = T(0.5) / s;
            set((m(2, 1) - m(1, 2)) * s, (m(0, 2) - m(2, 0)) * s, (m(1, 0) - m(0, 1)) * s, w);
        } else {
            std::size_t i = 0;
            if (m(1, 1) > m(0, 0))
                i = 1;
            if (m(2, 2) > m(i, i))
                i = 2;
            const std::size_t j = (i + 1) % 3;
            const std::size_t k = (j + 1) % 3;
            T s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + T(1));
            T *e = this->data();
            e[i] = s * T(0.5);
            s = T(0.5) / s;
            e[3] = (m(k, j) - m(j, k)) * s;
            e[j] = (m(j, i) + m(i, j)) * s;
            e[k] = (m(k, i) + m(i, k)) * s;
        }
        LIN_ENSURE(detail::quaternion_file, function_name("from_rotation_matrix"), "Unit quaternion",
                   is_normalized());
    }

    // Writes the rotation as a 4x4 matrix (row 3 and column 3 from the identity).
    void rotation_matrix_in(matrix_t &m) const
    {
        LIN_REQUIRE(detail::quaternion_file, function_name("rotation_matrix_in"), "Unit quaternion",
                    is_normalized());
        const T x_ = x(), y_ = y(), z_ = z(), w_ = w();
        m = T(1) - T(2) * (y_ * y_ + z_ * z_), T(2) * (x_ * y_ - w_ * z_), T(2) * (x_ * z_ + w_ * y_), T(0),
            T(2) * (x_ * y_ + w_ * z_), T(1) - T(2) * (x_ * x_ + z_ * z_), T(2) * (y_ * z_ - w_ * x_), T(0),
            T(2) * (x_ * z_ - w_ * y_), T(2) * (y_ * z_ + w_ * x_), T(1) - T(2) * (x_ * x_ + y_ * y_), T(0),
            T(0), T(0), T(0), T(1);
    }

    quaternion conjugate() const { return quaternion(-x(), -y(), -z(), w()); }

    // Rotation angle in radians, in [0, 2π].
    T angle() const { return T(2) * std::acos(lin::clamp(w(), T(-1), T(1))); }

    // Unit quaternion in the same direction; the zero quaternion gives the identity.
    quaternion normalized() const
    {
        const T n2 = this->two_norm_squared();
        if (n2 == T(0))
            return quaternion();
        return *this * reciprocal_sqrt(n2);
    }

    quaternion operator*(T s) const { return quaternion(x() * s, y() * s, z() * s, w() * s); }
    quaternion operator+(const quaternion &o) const
    {
        return quaternion(x() + o.x(), y() + o.y(), z() + o.z(), w() + o.w());
    }
    quaternion operator-() const { return quaternion(-x(), -y(), -z(), -w()); }

    static std::string type_text() { return "lin::quaternion<" + type_name_of<T>() + ">"; }

private:
    static std::string function_name(const char *op) { return type_text() + "::" + op; }

    void assign_axis_angle(const axis_t &axis, T angle)
    {
        const T s = std::sin(angle / T(2));
        set(axis.data()[0] * s, axis.data()[1] * s, axis.data()[2] * s, std::cos(angle / T(2)));
    }
};

// Hamilton product a⊗b.
template <class T>
quaternion<T> operator*(const quaternion<T> &a, const quaternion<T> &b)
{
    return quaternion<T>(a.w() * b.x() + a.x() * b.w() + a.y() * b.z() - a.z() * b.y(),
                         a.w() * b.y() - a.x() * b.z() + a.y() * b.w() + a.z() * b.x(),
                         a.w() * b.z() + a.x() * b.y() - a.y() * b.x() + a.z() * b.w(),
                         a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z());
}

template <class T>
struct type_name<quaternion<T>>
{
    static std::string get() { return quaternion<T>::type_text(); }
};

namespace detail {

// Unit rotation axis of q: its vector part normalised, or, when that part is
// zero (or too small to normalise), the unit vector along its largest component.
template <class T>
fixed_size_vector<1, 3, T> rotation_axis(const quaternion<T> &q)
{
    fixed_size_vector<1, 3, T> axis(q.x(), q.y(), q.z());
    const T n2 = axis.two_norm_squared();
    if (n2 > T(0) && std::isfinite(n2))
        return axis * (T(1) / std::sqrt(n2));
    std::size_t largest = 0;
    for (std::size_t i = 1; i < 3; ++i)
        if (lin::abs(axis.data()[i]) > lin::abs(axis.data()[largest]))
            largest = i;
    axis.to_unit(largest);
    return axis;
}

// The same rotation as q written the other way round (angle − 2π about the
// same axis), i.e. −q for a unit quaternion.
template <class T>
quaternion<T> opposite_rotation(const quaternion<T> &q)
{
    quaternion<T> r;
    r.from_axis_angle(rotation_axis(q), q.angle() - T(2) * static_cast<T>(M_PI));
    return r;
}

} // namespace detail

// Spherical linear interpolation along the shorter arc. u outside [0, 1]
// extrapolates.
template <class T>
quaternion<T> slerp(const quaternion<T> &q0, const quaternion<T> &q1_in, T u)
{
    quaternion<T> q1 = q1_in;
    const quaternion<T> q1_opposite = detail::opposite_rotation(q1);
    if ((q0.conjugate() * q1).angle() > (q0.conjugate() * q1_opposite).angle())
        q1 = q1_opposite;

    const T norms = q0.two_norm() * q1.two_norm();
    const T cos_theta = norms != T(0) ? lin::clamp(q0.dot(q1) / norms, T(-1), T(1)) : T(1);
    const T theta = std::acos(cos_theta);

    T w0 = T(1) - u;
    T w1 = u;
    if (lin::abs(theta) > std::numeric_limits<float>::epsilon()) {
        const T sin_theta = std::sin(theta);
        w0 = std::sin((T(1) - u) * theta) / sin_theta;
        w1 = std::sin(u * theta) / sin_theta;
    }
    return (q0 * w0 + q1 * w1).normalized();
}

} // namespace lin
