#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_square_matrix.h"

#include <cstddef>

namespace lin {

namespace detail {
constexpr const char linear_map_file[] = "lin/linear_map";
}

// Tag of the maps x ↦ R x + t (rotation R, translation t).
struct rigid_body_tag
{
};

template <>
struct type_name<rigid_body_tag>
{
    static std::string get() { return "lin::rigid_body_tag"; }
};

// A map of N-space held as an (N+1)x(N+1) homogeneous matrix; TAG says which
// matrices are acceptable.
template <class TAG, std::size_t N, class T>
class linear_map_base
{
public:
    typedef T value_t;
    typedef fixed_size_square_matrix<N + 1, T> matrix_t;

    // A rigid-body map accepts exactly the affine matrices; the rotation block
    // is not tested for orthonormality.
    static bool is_compatible(const matrix_t &m) { return m.is_affine(); }

    bool invariant() const { return is_compatible(matrix_); }

    const matrix_t &matrix() const { return matrix_; }

protected:
    linear_map_base() : matrix_(matrix_t::identity()) {}

    explicit linear_map_base(const matrix_t &m)
    {
        LIN_REQUIRE(detail::linear_map_file, function_name(), "Compatible matrix", is_compatible(m));
        matrix_ = m;
        LIN_INVARIANT(detail::linear_map_file, function_name(), "INV", invariant());
    }

    matrix_t matrix_;

private:
    static std::string function_name()
    {
        return "lin::linear_map_base<" + type_name_of<TAG>() + "," + number_text(N) + "," + type_name_of<T>()
               + ">::linear_map_base";
    }
};

} // namespace lin
