/*
 * Fixed-size vectors in two orientations over a shared base that holds a fixed_size_array with
 * checked access, dot product and norms. Row and column vectors are separate types linked by
 * transposed(), so a row times a column yields a scalar, while mixing orientations in + or − does
 * not compile.
 */
#pragma once

#include "math/lin/check.h"
#include "math/lin/fixed_size_array.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace lin {

namespace detail {
constexpr const char fixed_size_vector_file[] = "lin/fixed_size_vector";
}

// Storage and element access shared by vectors and quaternions.
template <std::size_t N, class T>
class fixed_size_vector_base
{
public:
    typedef T value_t;

    static constexpr std::size_t size() { return N; }
    static bool good_index(std::size_t i) { return i < N; }

    T &operator[](std::size_t i)
    {
        LIN_REQUIRE(detail::fixed_size_vector_file, function_name("operator[]"), "Good index", good_index(i));
        return elements_[i];
    }
    const T &operator[](std::size_t i) const
    {
        LIN_REQUIRE(detail::fixed_size_vector_file, function_name("operator[]"), "Good index", good_index(i));
        return elements_[i];
    }

    // dot takes the base type, so it accepts either orientation; row-times-column multiplication
    // relies on this.
    T dot(const fixed_size_vector_base &o) const
    {
        T sum = T(0);
        for (std::size_t i = 0; i < N; ++i)
            sum += elements_.data()[i] * o.elements_.data()[i];
        return sum;
    }
    T two_norm_squared() const { return dot(*this); }
    // Example: (3, 4) gives 25, then 5.
    T two_norm() const { return std::sqrt(two_norm_squared()); }

    const T *data() const { return elements_.data(); }
    T *data() { return elements_.data(); }

    // Comparison goes through the base, so a row and a column vector with the same elements
    // compare equal.
    bool operator==(const fixed_size_vector_base &o) const { return elements_ == o.elements_; }
    bool operator!=(const fixed_size_vector_base &o) const { return !(*this == o); }

protected:
    static std::string function_name(const char *op)
    {
        return "lin::fixed_size_vector_base<" + number_text(N) + "," + type_name_of<T>() + ">::" + op;
    }

    fixed_size_array<N, T> elements_;
};

// A column (ORIENTATION 1) or row (ORIENTATION 0) vector of N elements; the
// two are each other's transposed type.
template <std::size_t ORIENTATION, std::size_t N, class T>
class fixed_size_vector : public fixed_size_vector_base<N, T>
{
public:
    typedef T value_t;
    // ORIENTATION 1 maps to 0 and 0 to 1, so transposing twice gives back the original type.
    typedef fixed_size_vector<1 - ORIENTATION, N, T> transposed_t;

    using fixed_size_vector_base<N, T>::good_index;

    // Elements start at zero, from the array's constructor.
    fixed_size_vector() = default;

    // M defaults to N so that the enable_if depends on a template parameter of the constructor;
    // for N ≠ 3 this overload drops out instead of failing to compile.
    template <std::size_t M = N, class = typename std::enable_if<M == 3>::type>
    fixed_size_vector(T x, T y, T z)
    {
        T *e = this->data();
        e[0] = x;
        e[1] = y;
        e[2] = z;
    }

    // Makes this the i-th unit vector.
    void to_unit(std::size_t i)
    {
        // Names the report with type_text, since the base's function_name would spell the base
        // class.
        LIN_REQUIRE(detail::fixed_size_vector_file, type_text() + "::to_unit", "Good index", good_index(i));
        this->elements_.fill(T(0));
        this->data()[i] = T(1);
    }

    transposed_t transposed() const
    {
        transposed_t t;
        // Only the type changes; the elements are copied in order.
        for (std::size_t i = 0; i < N; ++i)
            t.data()[i] = this->data()[i];
        return t;
    }

    fixed_size_vector operator+(const fixed_size_vector &o) const { return combine(o, T(1)); }
    fixed_size_vector operator-(const fixed_size_vector &o) const { return combine(o, T(-1)); }
    fixed_size_vector operator-() const { return *this * T(-1); }
    fixed_size_vector operator*(T s) const
    {
        fixed_size_vector r;
        for (std::size_t i = 0; i < N; ++i)
            r.data()[i] = this->data()[i] * s;
        return r;
    }

    static std::string type_text()
    {
        return "lin::fixed_size_vector<" + number_text(ORIENTATION) + "," + number_text(N) + "," + type_name_of<T>() + ">";
    }

private:
    fixed_size_vector combine(const fixed_size_vector &o, T sign) const
    {
        fixed_size_vector r;
        // sign 1 gives the sum and −1 the difference: (1, 2, 3) − (0, 2, 5) = (1, 0, −2).
        for (std::size_t i = 0; i < N; ++i)
            r.data()[i] = this->data()[i] + sign * o.data()[i];
        return r;
    }
};

template <std::size_t ORIENTATION, std::size_t N, class T>
fixed_size_vector<ORIENTATION, N, T> operator*(T s, const fixed_size_vector<ORIENTATION, N, T> &v)
{
    // Lets a scalar stand on the left, as in 2 * v.
    return v * s;
}

// Row vector times column vector.
template <std::size_t N, class T>
T operator*(const fixed_size_vector<0, N, T> &row, const fixed_size_vector<1, N, T> &column)
{
    // Only row times column is defined among these overloads; a column times a row has no operator
    // here.
    return row.dot(column);
}

template <std::size_t ORIENTATION, std::size_t N, class T>
struct type_name<fixed_size_vector<ORIENTATION, N, T>>
{
    static std::string get() { return fixed_size_vector<ORIENTATION, N, T>::type_text(); }
};

} // namespace lin
