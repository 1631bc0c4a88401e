/*
 * Fixed-size matrix kept in a fixed_size_array in column-major order, with checked (i, j) access
 * and comma initialisation through manifest_array2d_initializer; fill and comparison go straight
 * to the array. fixed_size_square_matrix derives from it.
 */
#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_array.h"
#include "math/lin/manifest_array_initializer.h"

#include <cstddef>

namespace lin {

namespace detail {
constexpr const char fixed_size_matrix_file[] = "lin/fixed_size_matrix";
}

// N_ROW x N_COL matrix stored column-major: element (i, j) lives at i + N_ROW*j.
template <std::size_t N_ROW, std::size_t N_COL, class T>
class fixed_size_matrix_base
{
public:
    typedef T value_t;

    static constexpr std::size_t row_count() { return N_ROW; }
    static constexpr std::size_t col_count() { return N_COL; }

    static bool good_index(std::size_t i, std::size_t j) { return i < N_ROW && j < N_COL; }

    static std::size_t array_index(std::size_t i, std::size_t j)
    {
        LIN_REQUIRE(detail::fixed_size_matrix_file, function_name("array_index"), "Good row index", i < N_ROW);
        LIN_REQUIRE(detail::fixed_size_matrix_file, function_name("array_index"), "Good column index", j < N_COL);
        // Example: in a 3x4 matrix, element (2, 1) is at 2 + 3·1 = 5, and (2, 3), the last one, at
        // 2 + 3·3 = 11.
        const std::size_t result = i + N_ROW * j;
        LIN_ENSURE(detail::fixed_size_matrix_file, function_name("array_index"), "Good storage index",
                   result < N_ROW*N_COL);
        return result;
    }

    T &operator()(std::size_t i, std::size_t j)
    {
        LIN_REQUIRE(detail::fixed_size_matrix_file, function_name("operator()"), "Good index", good_index(i,j));
        // good_index and array_index test the same bounds, and the array's operator[] checks the
        // storage index once more.
        return elements_[array_index(i, j)];
    }
    const T &operator()(std::size_t i, std::size_t j) const
    {
        LIN_REQUIRE(detail::fixed_size_matrix_file, function_name("operator()"), "Good index", good_index(i,j));
        return elements_[array_index(i, j)];
    }

    // Comma initialisation, row by row: m = a, b, c, ...; a single value
    // fills the whole matrix.
    manifest_array2d_initializer<fixed_size_matrix_base> operator=(T first)
    {
        // The initializer writes (0, 0) at once and each following comma value into the next slot,
        // row by row; at the end of the statement its destructor fills the matrix with the first
        // value or checks that the last element was reached.
        return manifest_array2d_initializer<fixed_size_matrix_base>(*this, first);
    }

    void fill(T value) { elements_.fill(value); }

    T *data() { return elements_.data(); }
    const T *data() const { return elements_.data(); }

    bool operator==(const fixed_size_matrix_base &o) const { return elements_ == o.elements_; }
    bool operator!=(const fixed_size_matrix_base &o) const { return !(*this == o); }

private:
    static std::string function_name(const char *op)
    {
        return "lin::fixed_size_matrix_base<" + number_text(N_ROW) + "," + number_text(N_COL) + ","
               + type_name_of<T>() + ">::" + op;
    }

    fixed_size_array<N_ROW * N_COL, T> elements_;
};

} // namespace lin
