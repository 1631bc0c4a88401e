/*
 * Fixed-length contiguous storage with bounds-checked indexing, holding the elements of the vector
 * and matrix types; every element starts as T(0).
 */
#pragma once

#include "math/lin/check.h"

#include <algorithm>
#include <cstddef>

namespace lin {

namespace detail {
constexpr const char fixed_size_array_file[] = "lin/fixed_size_array";
}

// N elements of T in one contiguous block, zero-initialised.
template <std::size_t N, class T>
class fixed_size_array
{
public:
    typedef T value_t;

    fixed_size_array() { fill(T(0)); }

    static constexpr std::size_t size() { return N; }
    static bool good_index(std::size_t i) { return i < N; }

    T &operator[](std::size_t i)
    {
        // An index of N or more prints the report and aborts; the function name text is only built
        // on failure.
        LIN_REQUIRE(detail::fixed_size_array_file, function_name("operator[]"), "Good index", good_index(i));
        return elements_[i];
    }
    const T &operator[](std::size_t i) const
    {
        LIN_REQUIRE(detail::fixed_size_array_file, function_name("operator[]"), "Good index", good_index(i));
        return elements_[i];
    }

    void fill(T value) { std::fill(elements_, elements_ + N, value); }

    // Raw pointer access skips the index check; the vector and matrix loops use it.
    T *data() { return elements_; }
    const T *data() const { return elements_; }

    // Exact element-wise equality, so for floating T an array holding NaN differs from itself.
    bool operator==(const fixed_size_array &o) const { return std::equal(elements_, elements_ + N, o.elements_); }
    bool operator!=(const fixed_size_array &o) const { return !(*this == o); }

    static std::string type_text() { return "lin::fixed_size_array<" + number_text(N) + "," + type_name_of<T>() + ">"; }

private:
    static std::string function_name(const char *op) { return type_text() + "::" + op; }

    T elements_[N];
};

} // namespace lin
