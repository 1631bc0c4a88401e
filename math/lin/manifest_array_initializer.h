#pragma once

#include "math/lin/check.h"

#include <cstddef>

namespace lin {

namespace detail {
constexpr const char manifest_array_initializer_file[] = "lin/manifest_array_initializer";
}

// Collects the comma-separated values assigned to a matrix, row by row. It
// lives until the end of the assignment statement; at that point it must hold
// either one value (which then fills the matrix) or exactly one per element.
template <class MATRIX>
class manifest_array2d_initializer
{
public:
    typedef typename MATRIX::value_t value_t;

    manifest_array2d_initializer(MATRIX &m, value_t first)
        : matrix_(m), first_(first), row_count_(MATRIX::row_count()), col_count_(MATRIX::col_count())
    {
        matrix_(0, 0) = first;
    }

    manifest_array2d_initializer(const manifest_array2d_initializer &) = delete;
    manifest_array2d_initializer &operator=(const manifest_array2d_initializer &) = delete;

    manifest_array2d_initializer &operator,(value_t value)
    {
        LIN_REQUIRE(detail::manifest_array_initializer_file, function_name("operator,"), "Good index",
                    i_ < row_count_-1 || j_ < col_count_-1);
        if (++j_ == col_count_) {
            j_ = 0;
            ++i_;
        }
        matrix_(i_, j_) = value;
        return *this;
    }

    ~manifest_array2d_initializer()
    {
        LIN_REQUIRE(detail::manifest_array_initializer_file, function_name("~manifest_array2d_initializer"),
                    "Matching sizes", (i_ == 0 && j_ == 0) || (i_ == row_count_-1 && j_ == col_count_-1));
        if (i_ == 0 && j_ == 0)
            matrix_.fill(first_);
    }

private:
    static std::string function_name(const char *op)
    {
        return "lin::manifest_array2d_initializer<" + number_text(MATRIX::row_count()) + ","
               + number_text(MATRIX::col_count()) + "," + type_name_of<value_t>() + ">::" + op;
    }

    MATRIX &matrix_;
    value_t first_;
    std::size_t i_ = 0;
    std::size_t j_ = 0;
    const std::size_t row_count_;
    const std::size_t col_count_;
};

} // namespace lin
