/*
 * Square column-major matrices with identity, transpose and matrix-vector product, plus 4x4
 * products that pick a loop by whether each operand's last row is exactly (0, 0, 0, 1). operator*
 * tests both operands and dispatches to one of four loops; the affine loops require that test to
 * hold and skip the terms it makes 0 or 1. Each loop writes all 16 entries of result, so its prior
 * contents do not matter.
 */
#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_matrix.h"
#include "math/lin/fixed_size_vector.h"

#include <cstddef>

namespace lin {

namespace detail {
constexpr const char fixed_size_square_matrix_file[] = "lin/fixed_size_square_matrix";
}

// N x N matrix (column-major). A default-constructed matrix is all zeros.
template <std::size_t N, class T>
class fixed_size_square_matrix : public fixed_size_matrix_base<N, N, T>
{
    typedef fixed_size_matrix_base<N, N, T> base_t;

public:
    typedef T value_t;

    using base_t::operator=;

    static fixed_size_square_matrix identity()
    {
        fixed_size_square_matrix m;
        m.to_identity();
        return m;
    }

    void to_identity()
    {
        // Zeroing first clears whatever the matrix held; the diagonal element (i, i) sits at i +
        // N·i in column-major storage.
        this->fill(T(0));
        for (std::size_t i = 0; i < N; ++i)
            this->data()[i + N * i] = T(1);
    }

    // The last row is exactly (0, ..., 0, 1).
    bool is_affine() const
    {
        const T *d = this->data();
        // Row N−1 of column j is at (N−1) + N·j; for N = 4 these are indices 3, 7 and 11, with the
        // corner at 15. The test is exact, so any rounding error in that row makes the matrix
        // non-affine.
        for (std::size_t j = 0; j + 1 < N; ++j)
            if (d[(N - 1) + N * j] != T(0))
                return false;
        return d[(N - 1) + N * (N - 1)] == T(1);
    }

    fixed_size_square_matrix transposed() const
    {
        fixed_size_square_matrix t;
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = 0; j < N; ++j)
                t.data()[j + N * i] = this->data()[i + N * j];
        return t;
    }

    fixed_size_vector<1, N, T> operator*(const fixed_size_vector<1, N, T> &v) const
    {
        fixed_size_vector<1, N, T> r;
        for (std::size_t i = 0; i < N; ++i) {
            T sum = T(0);
            // Result element i is the dot product of matrix row i, read with stride N, with the
            // column vector.
            for (std::size_t k = 0; k < N; ++k)
                sum += this->data()[i + N * k] * v.data()[k];
            r.data()[i] = sum;
        }
        return r;
    }

    static std::string type_text()
    {
        return "lin::fixed_size_square_matrix<" + number_text(N) + "," + type_name_of<T>() + ">";
    }
};

// Lets the reports of types built on this matrix, such as linear_map_base, spell it by its full
// name.
template <std::size_t N, class T>
struct type_name<fixed_size_square_matrix<N, T>>
{
    static std::string get() { return fixed_size_square_matrix<N, T>::type_text(); }
};

typedef fixed_size_square_matrix<4, float> matrix4f;

namespace detail {

// Element (i, j) of a column-major 4x4 block.
inline std::size_t at4(std::size_t i, std::size_t j) { return i + 4 * j; }

// Sum over k of m1(i, k)·m2(k, j) for k < 3; the fourth term is added by the callers.
template <class T>
T sum3(const T *a, const T *b, std::size_t i, std::size_t j)
{
    return a[at4(i, 0)] * b[at4(0, j)] + a[at4(i, 1)] * b[at4(1, j)] + a[at4(i, 2)] * b[at4(2, j)];
}

template <class T>
std::string product_name(const char *loop)
{
    // Example: product_name<float>("affine4x4_mult_affine4x4") gives
    // "lin::affine4x4_mult_affine4x4<float>".
    return std::string("lin::") + loop + "<" + type_name_of<T>() + ">";
}

} // namespace detail

// The four product loops. Those for affine operands skip the terms that are
// known to be 0 or 1 (row 3 of an affine matrix is 0, 0, 0, 1).

template <class T>
void general4x4_mult_general4x4(const fixed_size_square_matrix<4, T> &m1, const fixed_size_square_matrix<4, T> &m2,
                                fixed_size_square_matrix<4, T> &result)
{
    const T *a = m1.data();
    const T *b = m2.data();
    T *r = result.data();
    // result must be a different object from m1 and m2, since its entries are written while
    // operand entries are still being read; the same holds for the other three loops.
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t i = 0; i < 4; ++i)
            r[detail::at4(i, j)] = detail::sum3(a, b, i, j) + a[detail::at4(i, 3)] * b[detail::at4(3, j)];
}

template <class T>
void general4x4_mult_affine4x4(const fixed_size_square_matrix<4, T> &m1, const fixed_size_square_matrix<4, T> &m2,
                               fixed_size_square_matrix<4, T> &result)
{
    LIN_REQUIRE(detail::fixed_size_square_matrix_file, detail::product_name<T>("general4x4_mult_affine4x4"),
                "m2 affine", m2.is_affine());
    const T *a = m1.data();
    const T *b = m2.data();
    T *r = result.data();
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            r[detail::at4(i, j)] = detail::sum3(a, b, i, j);
        // Row 3 of m2 is (0, 0, 0, 1), so the fourth term a(i,3)·b(3,j) vanishes for j < 3 and is
        // a(i,3) itself for j = 3.
        r[detail::at4(i, 3)] = detail::sum3(a, b, i, 3) + a[detail::at4(i, 3)];
    }
}

template <class T>
void affine4x4_mult_general4x4(const fixed_size_square_matrix<4, T> &m1, const fixed_size_square_matrix<4, T> &m2,
                               fixed_size_square_matrix<4, T> &result)
{
    LIN_REQUIRE(detail::fixed_size_square_matrix_file, detail::product_name<T>("affine4x4_mult_general4x4"),
                "m1 affine", m1.is_affine());
    const T *a = m1.data();
    const T *b = m2.data();
    T *r = result.data();
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 3; ++i)
            r[detail::at4(i, j)] = detail::sum3(a, b, i, j) + a[detail::at4(i, 3)] * b[detail::at4(3, j)];
        // Row 3 of the product is row 3 of m1, (0, 0, 0, 1), times m2, which is just row 3 of m2.
        r[detail::at4(3, j)] = b[detail::at4(3, j)];
    }
}

template <class T>
void affine4x4_mult_affine4x4(const fixed_size_square_matrix<4, T> &m1, const fixed_size_square_matrix<4, T> &m2,
                              fixed_size_square_matrix<4, T> &result)
{
    LIN_REQUIRE(detail::fixed_size_square_matrix_file, detail::product_name<T>("affine4x4_mult_affine4x4"),
                "m1 affine", m1.is_affine());
    LIN_REQUIRE(detail::fixed_size_square_matrix_file, detail::product_name<T>("affine4x4_mult_affine4x4"),
                "m2 affine", m2.is_affine());
    const T *a = m1.data();
    const T *b = m2.data();
    T *r = result.data();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            r[detail::at4(i, j)] = detail::sum3(a, b, i, j);
        // Column 3 becomes R1·t2 + t1: with identity rotations and translations t1 = (1, 0, 0) and
        // t2 = (0, 2, 0), sum3 gives (0, 2, 0) and adding a(i,3) gives (1, 2, 0).
        r[detail::at4(i, 3)] = detail::sum3(a, b, i, 3) + a[detail::at4(i, 3)];
    }
    // The product of two affine matrices is affine, so its last row is set rather than computed.
    r[detail::at4(3, 0)] = T(0);
    r[detail::at4(3, 1)] = T(0);
    r[detail::at4(3, 2)] = T(0);
    r[detail::at4(3, 3)] = T(1);
}

// The ordinary matrix product, computed by the loop that suits the operands.
template <class T>
fixed_size_square_matrix<4, T> operator*(const fixed_size_square_matrix<4, T> &m1,
                                         const fixed_size_square_matrix<4, T> &m2)
{
    fixed_size_square_matrix<4, T> result;
    const bool affine1 = m1.is_affine();
    const bool affine2 = m2.is_affine();
    // Dispatch changes only which zero and one terms are skipped; each loop gives the same product
    // when its preconditions hold.
    if (affine1 && affine2)
        affine4x4_mult_affine4x4(m1, m2, result);
    else if (affine1)
        affine4x4_mult_general4x4(m1, m2, result);
    else if (affine2)
        general4x4_mult_affine4x4(m1, m2, result);
    else
        general4x4_mult_general4x4(m1, m2, result);
    return result;
}

} // namespace lin
