#pragma once
// One level of the multi-level cache: a thread that keeps the best tokens of
// its input that fit in its capacity.

#include "cache/provider.h"

#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>

template <typename T>
class Cache : public Provider<T> {
public:
    using TokenPriority = typename T::Priority;
    using Token = ::Token<TokenPriority>;

    // The last level, the one the application reads; set by the controller.
    bool final = false;
    // Asks the thread loop to end.
    std::atomic<bool> quit{false};
    // The level below, or the controller's provider; not owned.
    Provider<T> *input = nullptr;
    // Size budget in the unit of size(); atomic since the GUI thread may
    // change it while the level runs (prefer setCapacity, which wakes it).
    std::atomic<quint64> capacity;
    // Sum of the sizes of the tokens loaded at this level.
    std::atomic<quint64> used{0};
    // Unload-or-load steps the thread has run: a level at rest adds none.
    std::atomic<quint64> steps{0};

    // When tokens whose load failed are tried again.
    RetryPolicy retry_policy;

    // What get() returns for a token that will never load (its data is
    // missing or damaged): it is not tried again. Any other negative value
    // is a failure worth another try after the policy's delay.
    static constexpr int LOAD_FAILED_FOR_GOOD = -2;

    explicit Cache(quint64 capacity) : capacity(capacity) {}

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Size of the token's data at this level.
    virtual int size(T *token) = 0;
    // Called when the controller pauses or stops.
    virtual void abort() {}
    // Loads the token's data into this level: its size, or negative on failure.
    virtual int get(T *token) = 0;
    // Releases the token's data at this level: the size released.
    virtual int drop(T *token) = 0;
    // Called on the level's thread before and after its loop.
    virtual void begin() {}
    virtual void end() {}
    // A lock that other threads hold while they use what get and drop
    // touch; a step takes it before any lock of the caches', in the same
    // order as those threads do.
    virtual std::recursive_mutex *stepLock() { return nullptr; }

    // The shared lock as the level's own thread takes it for one step.
    virtual std::unique_lock<std::recursive_mutex> lockForStep() { return lockShared(); }
    // After each step of the level's thread, still under that lock: whether
    // the step did something (another follows at once) or the level goes idle.
    virtual void stepEnded(bool worked) { (void)worked; }

    std::unique_lock<std::recursive_mutex> lockShared()
    {
        std::recursive_mutex *shared = stepLock();
        return shared ? std::unique_lock<std::recursive_mutex>(*shared) : std::unique_lock<std::recursive_mutex>();
    }

    void setCapacity(quint64 bytes)
    {
        capacity = bytes;
        if (input)
            input->door.open();
    }

    // Gives every token of this level back to its input. Only for a stopped
    // level; the application must have unlocked every token.
    void flush()
    {
        removeIf([](T *) { return true; });
        std::lock_guard<std::mutex> ownLock(this->heap_lock);
        if (used != 0) {
            std::fputs("Cache size after flush is not ZERO!\n", stderr);
            used = 0;
        }
    }

    // Drops the data of every token of this level for which `belongs` holds
    // and gives them back to the input. Only for a stopped level; the
    // application must have unlocked those tokens.
    template <typename Predicate>
    void removeIf(Predicate belongs)
    {
        const std::unique_lock<std::recursive_mutex> outer = lockShared();
        std::lock_guard<std::mutex> ownLock(this->heap_lock);
        std::lock_guard<std::mutex> inputLock(input->heap_lock);
        std::vector<T *> kept;
        for (T *token : this->heap) {
            if (!belongs(token)) {
                kept.push_back(token);
                continue;
            }
            assert(!(token->count >= Token::LOCKED));
            release(drop(token));
            if (final) {
                int expected = Token::READY;
                token->count.compare_exchange_strong(expected, Token::QUEUED);
            }
            input->push(token);
        }
        this->heap.swap(kept);
        interval_heap::rebuild(this->heap, &tokenLess<T>);
    }

    // Drops this level's lowest token when the level stays over capacity
    // without it. Returns whether it did anything.
    bool unloadStep()
    {
        if (used <= capacity)
            return false;
        T *low = nullptr;
        if (!takeLowestToDrop(low))
            return false;
        if (!low)
            return true;  // the lowest token was locked: re-ordered instead
        {
            std::lock_guard<std::mutex> lock(input->heap_lock);
            const int size = drop(low);
            assert(size >= 0);
            release(size);
            input->push(low);
        }
        input->heapChanged();
        return true;
    }

    // Takes the input's best token when there is room for it, or when it is
    // better than this level's worst. Returns whether it did anything.
    bool loadStep()
    {
        T *token = takeFromInput(lowestIfOverCapacity());
        if (!token)
            return false;
        const int size = get(token);
        if (size < 0) {
            giveBackFailed(token, size == LOAD_FAILED_FOR_GOOD);
            return true;
        }
        admit(token, size);
        return true;
    }

    void heapChanged() override
    {
        if (input)
            input->door.open();
    }

protected:
    void run() override
    {
        assert(input);
        begin();
        while (!quit) {
            waitForWork();
            const std::unique_lock<std::recursive_mutex> outer = lockForStep();
            std::unique_lock<std::mutex> doorLock(input->door.mutex);
            if (quit)
                break;
            if (step()) {
                input->door.open();
                stepEnded(true);
                continue;
            }
            // Nothing to do: close the door and sleep at it. Whatever makes
            // work opens the door after changing the heaps; the second look
            // catches a change that came just before the close.
            input->door.close();
            const bool worked = step();
            if (worked)
                input->door.open();
            stepEnded(worked);
        }
        quit = false;
        end();
        // The thread that waits for this one locks the heap afterwards, which
        // makes this thread's last writes visible to it in a way the race
        // detector can follow.
        std::lock_guard<std::mutex> lock(this->heap_lock);
    }

private:
    // Retry time of the failed token at the top of the input, -1 when none.
    std::atomic<qint64> m_nextRetryMs{-1};

    // The candidate a full level would give up for a better token.
    struct Candidate {
        bool exists = false;
        bool loadFailed = false;
        TokenPriority priority{};
    };

    // Sleeps at the input's door; while a failed token waits for its retry
    // time, no longer than until then.
    void waitForWork()
    {
        const qint64 retryAt = m_nextRetryMs.load();
        if (retryAt < 0) {
            input->door.enter();
            return;
        }
        const qint64 wait = retryAt - nowMs();
        if (wait > 0)
            input->door.enterWithin(int(std::min<qint64>(wait, INT_MAX)));
    }

    bool step()
    {
        ++steps;
        return unloadStep() || loadStep();
    }

    void release(int size)
    {
        const quint64 released = size > 0 ? static_cast<quint64>(size) : 0;
        const quint64 current = used;
        used = released < current ? current - released : 0;
    }

    // Pops the lowest token into `low` when dropping it leaves the level
    // still over capacity. A locked lowest token is re-ordered among the
    // locked ones instead (`low` stays null). Returns whether it did either.
    bool takeLowestToDrop(T *&low)
    {
        std::lock_guard<std::mutex> lock(this->heap_lock);
        this->rebuild();
        if (this->heap.empty())
            return false;
        T *lowest = this->lowest();
        const int lowSize = size(lowest);
        const quint64 lowBytes = lowSize > 0 ? static_cast<quint64>(lowSize) : 0;
        const quint64 current = used;
        if (!(lowBytes < current && current - lowBytes > capacity))
            return false;
        // A lower level whose tokens lent to the level above already exceed
        // its budget keeps one token in its heap: the level above can only
        // take a better token through it, and dropping it would make the
        // level load and drop the same token over and over.
        if (!final && this->heap.size() == 1)
            return false;
        if (final) {
            int expected = Token::READY;
            if (!lowest->count.compare_exchange_strong(expected, Token::QUEUED)) {
                this->popLowest();
                this->push(lowest);
                // Only the application's unlock can change this: give the
                // other threads the processor meanwhile.
                QThread::yieldCurrentThread();
                return true;
            }
        }
        low = this->popLowest();
        return true;
    }

    Candidate lowestIfOverCapacity()
    {
        Candidate candidate;
        std::lock_guard<std::mutex> lock(this->heap_lock);
        this->rebuild();
        if (used > capacity && !this->heap.empty()) {
            T *low = this->lowest();
            candidate.exists = true;
            candidate.loadFailed = low->load_failed;
            candidate.priority = low->priority;
        }
        return candidate;
    }

    T *takeFromInput(const Candidate &candidate)
    {
        T *token = takeFromInputHeap(candidate);
        if (token)
            input->heapChanged();
        return token;
    }

    T *takeFromInputHeap(const Candidate &candidate)
    {
        std::lock_guard<std::mutex> lock(input->heap_lock);
        input->rebuild();
        m_nextRetryMs = -1;
        if (input->heap.empty())
            return nullptr;
        T *top = input->highest();
        if (top->count <= Token::NEVER_LOADED || top->retry.givenUp())
            return nullptr;
        if (!top->retry.due(nowMs())) {
            m_nextRetryMs = top->retry.retryAtMs();
            return nullptr;
        }
        // A full level only exchanges its worst token for a strictly better
        // one (or for any token when its worst is one the level above cannot
        // load).
        if (candidate.exists && !candidate.loadFailed && !(candidate.priority < top->priority))
            return nullptr;
        return input->popHighest();
    }

    void admit(T *token, int size)
    {
        used += static_cast<quint64>(size);
        std::lock_guard<std::mutex> lock(this->heap_lock);
        token->load_failed = false;
        token->retry.succeeded();
        if (final)
            token->count.fetch_add(1);
        this->push(token);
        // The level above may now have work.
        this->door.open();
    }

    // The token goes back to the input marked as failed: it sinks below the
    // input's other tokens, so they keep loading, and it is tried again only
    // when its back-off allows (never when it failed for good).
    void giveBackFailed(T *token, bool forGood)
    {
        {
            std::lock_guard<std::mutex> lock(input->heap_lock);
            token->load_failed = true;
            token->retry.failed(nowMs(), forGood, retry_policy);
            input->push(token);
        }
        input->heapChanged();
    }
};
