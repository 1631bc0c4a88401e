#pragma once
// Chains cache levels above a provider and drives them from the GUI thread.

#include "cache/cache.h"

#include <cassert>
#include <mutex>
#include <vector>

template <typename T>
class Controller {
public:
    // Tokens added since the last priority update, not yet queued.
    std::vector<T *> tokens;
    bool paused = false;
    bool stopped = true;
    // The queue of every managed token; the input of the first level.
    Provider<T> provider;
    // Lowest level first; not owned.
    std::vector<Cache<T> *> caches;

    virtual ~Controller() = default;

    void addCache(Cache<T> *cache)
    {
        cache->input = caches.empty() ? static_cast<Provider<T> *>(&provider) : caches.back();
        assert(cache->input);
        caches.push_back(cache);
    }

    // The caller has already moved the token's count from -3 to -1
    // (Token::startManaging), so no token is added twice.
    void addToken(T *token) { tokens.push_back(token); }

    void start()
    {
        if (!stopped)
            return;
        assert(!paused);
        assert(caches.size() > 1);
        caches.back()->final = true;
        for (Cache<T> *cache : caches)
            cache->start();
        stopped = false;
    }

    void stop()
    {
        if (stopped)
            return;
        assert(!paused);
        for (Cache<T> *cache : caches)
            cache->quit = true;
        for (Cache<T> *cache : caches)
            cache->abort();
        for (Cache<T> *cache : caches)
            cache->input->door.open();
        for (Cache<T> *cache : caches) {
            cache->wait();
            // Pairs with the lock a level takes as its thread ends.
            std::lock_guard<std::mutex> lock(cache->heap_lock);
        }
        stopped = true;
    }

    // Freezes the levels: none starts another step, and every level but the
    // last has finished the step it was in when pause returns.
    void pause()
    {
        assert(!stopped);
        assert(!paused);
        for (Cache<T> *cache : caches)
            cache->input->door.lockOut();
        for (Cache<T> *cache : caches)
            cache->abort();
        if (caches.size() > 1) {
            for (std::size_t i = 0; i + 1 < caches.size(); ++i)
                caches[i]->input->door.mutex.lock();
        }
        paused = true;
    }

    void resume()
    {
        assert(!stopped);
        assert(paused);
        for (Cache<T> *cache : caches)
            cache->input->door.letIn();
        if (caches.size() > 1) {
            for (std::size_t i = 0; i + 1 < caches.size(); ++i)
                caches[i]->input->door.mutex.unlock();
        }
        paused = false;
    }

    bool isPaused() const { return paused; }

    // Queues the newly added tokens and publishes every token's new priority
    // to the provider and the levels, waking them.
    void updatePriorities()
    {
        if (!tokens.empty()) {
            std::lock_guard<std::mutex> lock(provider.heap_lock);
            for (T *token : tokens)
                provider.push(token);
            tokens.clear();
        }
        provider.pushPriorities();
        for (Cache<T> *cache : caches)
            cache->pushPriorities();
    }

    // Closes every level's input door, last level first. True when none was
    // open: the levels have gone idle since the previous poll.
    bool isWaiting()
    {
        bool waiting = true;
        for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
            if ((*it)->input->door.close())
                waiting = false;
        }
        return waiting;
    }

    // After stop: every level gives its tokens back down, last level first,
    // and the queue is emptied.
    void flush()
    {
        for (auto it = caches.rbegin(); it != caches.rend(); ++it)
            (*it)->flush();
        std::lock_guard<std::mutex> lock(provider.heap_lock);
        provider.heap.clear();
    }
};
