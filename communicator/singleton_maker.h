#pragma once
// Lazily created process-wide object: the first call creates it, every call
// returns the same one. It is never destroyed before the process ends.
#include <cassert>
#include <cstddef>

template <typename T>
class singleton_maker
{
public:
    static T &instance()
    {
        // A function-local static is created once, thread-safely.
        static T *singleton_instance_ = new T();
        assert(singleton_instance_ != NULL);
        return *singleton_instance_;
    }

    singleton_maker() = delete;
};
