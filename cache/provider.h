#pragma once
// The priority queue a cache level loads from.

#include "cache/door.h"
#include "cache/interval_heap.h"
#include "cache/token.h"

#include <QThread>
#include <mutex>
#include <vector>

// A provider is the controller's queue of wanted tokens, and every cache level
// is the provider of the level above it. The heap is an interval heap under
// tokenLess, so a level can take the best token and give back the worst.
template <typename T>
class Provider : public QThread {
public:
    std::vector<T *> heap;
    // -1 (or any negative value): unlimited. Otherwise the lowest tokens
    // beyond this many leave the caches at the next rebuild.
    int max_tokens = -1;
    // Priorities changed since the heap was last ordered.
    bool heap_dirty = false;
    // Guards heap, heap_dirty and the priority, load_failed and retry fields of the
    // tokens in the heap. A std::mutex so that the race detector sees it.
    std::mutex heap_lock;
    // Opened whenever the level above may find something to do here.
    Door door;

    // GUI thread: copies every queued token's new priority and wakes the
    // level above.
    void pushPriorities()
    {
        std::lock_guard<std::mutex> lock(heap_lock);
        for (T *token : heap)
            token->priority = token->new_priority;
        heap_dirty = true;
        door.open();
    }

    // Called with heap_lock held, before the heap is read.
    void rebuild()
    {
        if (heap_dirty) {
            interval_heap::rebuild(heap, &tokenLess<T>);
            heap_dirty = false;
        }
        if (max_tokens < 0)
            return;
        while (heap.size() > static_cast<std::size_t>(max_tokens))
            evict(popLowest());
    }

    // Takes every token for which `belongs` holds out of the queue (count
    // back to -3). Only while no level runs.
    template <typename Predicate>
    void removeIf(Predicate belongs)
    {
        std::lock_guard<std::mutex> lock(heap_lock);
        std::vector<T *> kept;
        for (T *token : heap) {
            if (belongs(token))
                evict(token);
            else
                kept.push_back(token);
        }
        heap.swap(kept);
        interval_heap::rebuild(heap, &tokenLess<T>);
    }

    // The heap operations below are called with heap_lock held.
    void push(T *token) { interval_heap::push(heap, token, &tokenLess<T>); }
    T *popLowest() { return interval_heap::popLowest(heap, &tokenLess<T>); }
    T *popHighest() { return interval_heap::popHighest(heap, &tokenLess<T>); }
    T *lowest() const { return interval_heap::lowest(heap); }
    T *highest() const { return interval_heap::highest(heap); }

    // Called by the level above after it took a token from this heap or gave
    // one back: a cache level wakes up, since what it should keep or drop
    // may have changed.
    virtual void heapChanged() {}

private:
    // The token leaves the caches (count back to -3) and may be added again.
    // Queued tokens are at -1; the count is moved by a difference rather than
    // stored, so that a lock attempt in flight (an increment that its owner
    // takes back at once) stays balanced.
    static void evict(T *token)
    {
        token->load_failed = false;
        const int current = token->count.load();
        const int base = current < Token<typename T::Priority>::QUEUED ? current : Token<typename T::Priority>::QUEUED;
        token->count.fetch_add(Token<typename T::Priority>::OUTSIDE - base);
    }
};
