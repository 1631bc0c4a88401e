/*
 * Stores a rigid motion of 3-space as a 4x4 matrix in the base class and converts between it and a
 * rotation quaternion plus a translation vector. Building from a quaternion multiplies a
 * translation matrix by the quaternion's rotation matrix. Reading back takes column 3 as the
 * translation and rebuilds the quaternion from the upper 3x3 block. Points are mapped and maps
 * composed directly on the matrix. interpolate splits two maps into translations, blended
 * linearly, and rotations, blended with slerp, then builds a new map from the results.
 */
#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_square_matrix.h"
#include "math/lin/fixed_size_vector.h"
#include "math/lin/linear_map.h"
#include "math/lin/quaternion.h"

#include <cstddef>

namespace lin {

namespace detail {
constexpr const char rigid_body_map_file[] = "lin/rigid_body_map";
}

// Rigid motion x ↦ R x + t of 3-space: R in the upper-left 3x3 block of the
// matrix, t in column 3.
template <std::size_t N, class T>
class rigid_body_map : public linear_map_base<rigid_body_tag, N, T>
{
    // N is a template parameter only so the type fits linear_map_base; any value other than 3
    // stops compilation.
    static_assert(N == 3, "rigid-body maps are defined for 3-space");
    typedef linear_map_base<rigid_body_tag, N, T> base_t;

public:
    typedef T value_t;
    typedef typename base_t::matrix_t matrix_t;
    typedef fixed_size_vector<1, 3, T> vector_t;
    typedef quaternion<T> quaternion_t;

    // The identity map.
    rigid_body_map() = default;

    explicit rigid_body_map(const matrix_t &m) : base_t(m)
    {
        LIN_REQUIRE(detail::rigid_body_map_file, function_name(), "Compatible matrix", this->is_compatible(m));
        LIN_INVARIANT(detail::rigid_body_map_file, function_name(), "INV", this->invariant());
    }

    // Translate(t) · R(q).
    rigid_body_map(const quaternion_t &q, const vector_t &t)
    {
        matrix_t rotation;
        // rotation_matrix_in requires a unit quaternion, so q must already be normalised; its row
        // and column 3 come from the identity, which leaves column 3 free for the translation.
        q.rotation_matrix_in(rotation);
        matrix_t translate = matrix_t::identity();
        translate(0, 3) = t[0];
        translate(1, 3) = t[1];
        translate(2, 3) = t[2];
        // Rotation first, then translation: the product keeps R in the upper block and puts t
        // unchanged in column 3, e.g. t = (1, 2, 3) gives column 3 = (1, 2, 3, 1).
        this->matrix_ = translate * rotation;
        LIN_INVARIANT(detail::rigid_body_map_file, function_name(), "INV", this->invariant());
    }

    vector_t translation() const { return vector_t(this->matrix_(0, 3), this->matrix_(1, 3), this->matrix_(2, 3)); }

    quaternion_t rotation() const
    {
        quaternion_t q;
        q.from_rotation_matrix(this->matrix_);
        return q;
    }

    // R x + t.
    vector_t operator*(const vector_t &x) const
    {
        vector_t r;
        // Row 3 of the matrix is never read: the result is R x + t with no homogeneous division.
        for (std::size_t i = 0; i < 3; ++i)
            r[i] = this->matrix_(i, 0) * x[0] + this->matrix_(i, 1) * x[1] + this->matrix_(i, 2) * x[2]
                   + this->matrix_(i, 3);
        return r;
    }

    // The map that applies `other` first, then this.
    rigid_body_map operator*(const rigid_body_map &other) const
    {
        // The explicit constructor checks compatibility and the invariant again on the product.
        return rigid_body_map(this->matrix_ * other.matrix_);
    }

    static std::string type_text() { return "lin::rigid_body_map<" + number_text(N) + "," + type_name_of<T>() + ">"; }

private:
    static std::string function_name() { return type_text() + "::rigid_body_map"; }
};

template <std::size_t N, class T>
struct type_name<rigid_body_map<N, T>>
{
    static std::string get() { return rigid_body_map<N, T>::type_text(); }
};

// Interpolates rotation along the shorter great arc and translation along a
// straight line; u outside [0, 1] extrapolates.
template <std::size_t N, class T>
rigid_body_map<N, T> interpolate(const rigid_body_map<N, T> &a, const rigid_body_map<N, T> &b,
                                 typename rigid_body_map<N, T>::value_t u)
{
    const typename rigid_body_map<N, T>::vector_t ta = a.translation();
    const typename rigid_body_map<N, T>::vector_t tb = b.translation();
    typename rigid_body_map<N, T>::vector_t t;
    // Straight-line blend per component: ta = 0, tb = 10, u = 0.25 gives 2.5, and u = 1.5 gives
    // 15.
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = ta[i] + (tb[i] - ta[i]) * u;
    // Both rotations are rebuilt from their matrices. slerp normalises its result, which the
    // constructor's rotation_matrix_in call requires.
    return rigid_body_map<N, T>(slerp(a.rotation(), b.rotation(), u), t);
}

typedef rigid_body_map<3, float> rigid_body_map3f;

} // namespace lin
