#pragma once

// Keys of a value over time, evaluated between them by repeated pairwise
// interpolation (Neville levels followed by blending levels).

#include "math/lin/check.h"
#include "math/lin/rigid_body_map.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace lin {

namespace detail {
constexpr const char interpolation_file[] = "lin/interpolation";
}

// VALUE needs interpolate(VALUE, VALUE, parameter), found by argument-dependent
// lookup, where a parameter outside [0, 1] extrapolates.
template <class TIME, class VALUE>
class interpolation_track
{
public:
    typedef TIME time_t;
    typedef VALUE value_t;

    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }

    // Replaces the key at `time` if there is one, otherwise inserts it in order.
    void set_key(TIME time, const VALUE &value)
    {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), time,
                                   [](const key_t &key, TIME t) { return key.first < t; });
        if (it != keys_.end() && it->first == time)
            it->second = value;
        else
            keys_.insert(it, key_t(time, value));
    }

    void clear() { keys_.clear(); }

    // Half-width of the evaluation window.
    int degree() const { return degree_; }
    void set_degree(int degree)
    {
        assert(degree >= 0);
        degree_ = degree;
    }

    TIME start_time() const
    {
        LIN_REQUIRE(detail::interpolation_file, function_name("start_time"), "Not empty", !this->empty());
        return keys_.front().first;
    }

    TIME end_time() const
    {
        LIN_REQUIRE(detail::interpolation_file, function_name("end_time"), "Not empty", !this->empty());
        return keys_.back().first;
    }

    TIME key_time(std::size_t i) const { return keys_.at(i).first; }
    const VALUE &key_value(std::size_t i) const { return keys_.at(i).second; }

    VALUE value_at(TIME t) const
    {
        LIN_REQUIRE(detail::interpolation_file, function_name("value_at"), "Not empty", !this->empty());
        if (end_time() <= t)
            return keys_.back().second;
        if (start_time() >= t)
            return keys_.front().second;
        return evaluate_inside(t);
    }

private:
    typedef std::pair<TIME, VALUE> key_t;

    // t lies strictly between the first and the last key, so there are at least two.
    VALUE evaluate_inside(TIME t) const
    {
        const long last = static_cast<long>(keys_.size()) - 1;
        const long m = std::min<long>(degree_, last - 1);

        long hi = 0;
        while (key_time(hi) < t)
            ++hi;
        while (key_time(hi) == t)
            ++hi;

        long s = hi - 1 - m;
        long e = hi + m;
        long cut = 0;
        if (s < 0) {
            cut = -s;
            s = 0;
        }
        if (e > last) {
            cut += e - last;
            e = last;
        }

        std::vector<VALUE> p;
        p.reserve(static_cast<std::size_t>(e - s + 1));
        for (long i = s; i <= e; ++i)
            p.push_back(key_value(i));

        for (long k = 1; k <= m; ++k)
            for (long j = s; j <= e - k; ++j)
                p[j - s] = blend(p[j - s], key_time(j), p[j - s + 1], key_time(j + k), t);

        const long levels = m - cut + 1;
        for (long r = 0; r < levels; ++r) {
            const long w = m + 1 - r;
            for (long i = levels - 1; i >= r; --i) {
                if (s + i + w <= last)
                    p[i + 1] = blend(p[i], key_time(s + i), p[i + 1], key_time(s + i + w), t);
                else
                    p[i + 1] = p[i];
            }
        }
        return p[levels];
    }

    // x at time ta, y at time tb, evaluated at t; a zero-length interval gives x.
    static VALUE blend(const VALUE &x, TIME ta, const VALUE &y, TIME tb, TIME t)
    {
        const TIME span = tb - ta;
        if (span == TIME(0))
            return x;
        return interpolate(x, y, (t - ta) / span);
    }

    static std::string function_name(const char *op)
    {
        return "lin::interpolation_track<" + type_name_of<TIME>() + "," + type_name_of<VALUE>() + ">::" + op;
    }

    std::vector<key_t> keys_;
    int degree_ = 2;
};

} // namespace lin
