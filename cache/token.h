#pragma once
// Base of every item moved through the multi-level cache.

#include "cache/retry_backoff.h"

#include <atomic>

// A token's state lives in `count`:
//   -3 outside the caches, -2 never loaded, -1 queued (provider or a non-final
//   level), 0 ready in the final level, >= LOCKED ready and locked by the
//   application (one per lock held).
template <typename P>
class Token {
public:
    using Priority = P;

    static constexpr int OUTSIDE = -3;
    static constexpr int NEVER_LOADED = -2;
    static constexpr int QUEUED = -1;
    static constexpr int READY = 0;
    static constexpr int LOCKED = 1;

    Token() = default;
    Token(const Token &) = delete;
    Token &operator=(const Token &) = delete;

    // Ordering key of the cache threads; written only by the framework while
    // holding the lock of the heap the token is in.
    Priority priority{};
    // Set by the application from its own thread; a priority push copies it.
    Priority new_priority{};
    // Changed only atomically (several threads race on it).
    std::atomic<int> count{OUTSIDE};
    // Framework-owned like `priority`: the last load attempt into the level
    // above its current heap failed. Such a token ranks below every other
    // token with the same count (one that will never load lowest), so it
    // does not block the tokens behind it, and `retry` says when it may be
    // tried again, so it does not keep a worker busy.
    bool load_failed = false;
    RetryBackoff retry;

    // -3 -> -1: the token becomes managed. False when it already is, so a
    // token is never handed to a controller twice.
    bool startManaging()
    {
        int expected = OUTSIDE;
        return count.compare_exchange_strong(expected, QUEUED);
    }

    // Locks a ready token (count 0 or above); false when it is not ready.
    bool tryLock()
    {
        int current = count.load();
        while (current >= READY) {
            if (count.compare_exchange_weak(current, current + 1))
                return true;
        }
        return false;
    }

    void unlock() { count.fetch_sub(1); }
};

// Cache ordering: by count first (locked tokens above unlocked, ready above
// queued), then tokens that will never load, then tokens whose load failed,
// below the others, then by priority.
template <typename T>
bool tokenLess(const T *a, const T *b)
{
    const int countA = a->count.load(std::memory_order_relaxed);
    const int countB = b->count.load(std::memory_order_relaxed);
    if (countA != countB)
        return countA < countB;
    if (a->retry.givenUp() != b->retry.givenUp())
        return a->retry.givenUp();
    if (a->load_failed != b->load_failed)
        return a->load_failed;
    return a->priority < b->priority;
}
