/*
 * Small templated scalar helpers for the lin library; reciprocal_sqrt checks its argument with the
 * library's LIN_REQUIRE contract.
 */
#pragma once

// Scalar helpers of the linear-algebra library.

#include "math/lin/check.h"

#include <cmath>

namespace lin {

namespace detail {
constexpr const char scalar_math_file[] = "lin/math";
}

template <class T>
T zero(T) { return T(0); }

template <class T>
T one(T) { return T(1); }

template <class T>
T abs(T x) { return x < T(0) ? -x : x; }

template <class T>
bool is_positive(T x) { return x > T(0); }

template <class T>
T clamp(T x, T lo, T hi) { return x < lo ? lo : (hi < x ? hi : x); }

// The middle one of three values.
template <class T>
T median(T a, T b, T c)
{
    // Compares a with b first, then places c: median(1500, 0, 1000) reaches the last branch and
    // returns 1000, which clamps a value to [0, 1000].
    if (a < b)
        return b < c ? b : (a < c ? c : a);
    return a < c ? a : (b < c ? c : b);
}

template <class T>
T reciprocal_sqrt(T x)
{
    // Zero fails this check as well as negative values, so callers test for a zero norm first.
    LIN_REQUIRE(detail::scalar_math_file, "lin::reciprocal_sqrt<" + type_name_of<T>() + ">", "Positive",
                is_positive(x));
    return T(1) / std::sqrt(x);
}

} // namespace lin
