/*
 * Shares glDriverLock between frames and the cache's steps in turns. After each frame, the steps
 * may hold the driver for a slice of half the frame's lock time, bounded by kShortestSlice and
 * kLongestSlice. A frame waits while steps go on within that slice, and a step whose slice is over
 * yields to a waiting frame. _mutex guards only this bookkeeping and is never held while waiting
 * for the driver lock.
 */
#include "memory/gl_driver_turns.h"

#include "memory/gl_driver_lock.h"

#include <algorithm>

// Out-of-line definitions, needed before C++17 because std::min binds kLongestSlice by reference.
constexpr std::chrono::milliseconds GLDriverTurns::kShortestSlice;
constexpr std::chrono::milliseconds GLDriverTurns::kLongestSlice;
constexpr std::chrono::milliseconds GLDriverTurns::kLongestYield;

GLDriverTurns::FrameTurn::FrameTurn(GLDriverTurns &turns, std::unique_lock<std::recursive_mutex> driver)
    : _turns(&turns)
    , _driver(std::move(driver))
    , _start(Clock::now())
{
}

GLDriverTurns::FrameTurn::~FrameTurn()
{
    // A moved-from turn owns no lock and reports nothing. The driver lock is still held here,
    // since _driver is destroyed after this body.
    if (_driver.owns_lock())
        _turns->frameHeld(Clock::now() - _start);
}

GLDriverTurns &GLDriverTurns::instance()
{
    static GLDriverTurns turns;
    return turns;
}

GLDriverTurns::FrameTurn GLDriverTurns::lockForFrame()
{
    std::unique_lock<std::mutex> state(_mutex);
    const Clock::time_point giveUp = Clock::now() + kLongestYield;
    while (stepGoesFirst() && Clock::now() < giveUp)
        _changed.wait_until(state, std::min(giveUp, sliceEnd()));
    _frameWaiting = true;
    // Releasing the state before taking the driver lets the step that holds it update the flags
    // meanwhile.
    state.unlock();
    std::unique_lock<std::recursive_mutex> driver(glDriverLock());
    state.lock();
    _frameWaiting = false;
    _sliceStarted = false;
    _changed.notify_all();
    return FrameTurn(*this, std::move(driver));
}

std::unique_lock<std::recursive_mutex> GLDriverTurns::lockForStep()
{
    std::unique_lock<std::mutex> state(_mutex);
    if (_frameWaiting && _sliceStarted && Clock::now() >= sliceEnd())
        _changed.wait_for(state, kLongestYield, [this] { return !_frameWaiting; });
    _stepWaiting = true;
    state.unlock();
    std::unique_lock<std::recursive_mutex> driver(glDriverLock());
    state.lock();
    _stepWaiting = false;
    if (!_sliceStarted) {
        _sliceStarted = true;
        _sliceStart = Clock::now();
    }
    _changed.notify_all();
    return driver;
}

void GLDriverTurns::stepEnded(bool worked)
{
    const std::lock_guard<std::mutex> state(_mutex);
    _stepsGoOn = worked;
    _changed.notify_all();
}

void GLDriverTurns::frameHeld(Clock::duration length)
{
    const std::lock_guard<std::mutex> state(_mutex);
    _slice = std::min<Clock::duration>(std::max<Clock::duration>(length / 2, kShortestSlice), kLongestSlice);
}

GLDriverTurns::Clock::time_point GLDriverTurns::sliceEnd() const
{
    return _sliceStarted ? _sliceStart + _slice : Clock::time_point::max();
}

// A step that waits for the lock, or the level's steps going on within the
// slice it started after the last frame.
bool GLDriverTurns::stepGoesFirst() const
{
    return _stepWaiting || (_stepsGoOn && _sliceStarted && Clock::now() < sliceEnd());
}
