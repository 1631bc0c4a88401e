#pragma once

// Contract checks of the linear-algebra library. A failed precondition,
// postcondition or invariant prints a fixed multi-line report on stderr and
// aborts. The report names the library header that holds the check (without
// extension, e.g. "lin/quaternion"), the line and the qualified function.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <typeinfo>

namespace lin {

// Prints the report and, when `abort` is set, ends the program.
// `function` and `expression` may be null.
void check_failed(const char *kind, const char *description, const char *expression,
                  const char *file, int line, const char *function, bool abort);

// Names of element types, used to spell the checking function in a report.
template <class T>
struct type_name
{
    static std::string get() { return typeid(T).name(); }
};
template <>
struct type_name<float>
{
    static std::string get() { return "float"; }
};
template <>
struct type_name<double>
{
    static std::string get() { return "double"; }
};

template <class T>
std::string type_name_of() { return type_name<T>::get(); }

inline std::string number_text(std::size_t n) { return std::to_string(n); }

} // namespace lin

// The function text is an expression giving a std::string; it is only built
// when the check fails.
#define LIN_CHECK_(kind, file, function, description, ...)                                   \
    do {                                                                                      \
        if (!(__VA_ARGS__)) {                                                                 \
            ::lin::check_failed(kind, description, #__VA_ARGS__, file, __LINE__,              \
                                std::string(function).c_str(), true);                         \
            std::abort(); /* not reached; tells the compiler so */                            \
        }                                                                                     \
    } while (0)

#define LIN_REQUIRE(file, function, description, ...) \
    LIN_CHECK_("Precondition", file, function, description, __VA_ARGS__)
#define LIN_ENSURE(file, function, description, ...) \
    LIN_CHECK_("Postcondition", file, function, description, __VA_ARGS__)
#define LIN_INVARIANT(file, function, description, ...) \
    LIN_CHECK_("Invariant", file, function, description, __VA_ARGS__)
