/*
 * A function-local static, created on first call and shared by all callers.
 */
#include "memory/gl_driver_lock.h"

std::recursive_mutex &glDriverLock()
{
    static std::recursive_mutex lock;
    return lock;
}
