#pragma once
// The view's frames and the photo cache's GPU level take turns at the driver
// lock. A bare mutex goes to whoever asks again first: the GUI thread, which
// asks again right after each frame, then keeps the level out for as long as
// frames follow each other (a bar gliding), and thumbnails decoded long ago
// wait for the glide to end. Here the level, once it has the lock after a
// frame, keeps its turn for a slice while it has work: half as long as the
// last frame held the lock (a slow software frame lets it upload many
// thumbnails at once), within fixed bounds. Then it waits for the frame
// that asked meanwhile.
#include <chrono>
#include <condition_variable>
#include <mutex>

class GLDriverTurns
{
public:
    using Clock = std::chrono::steady_clock;

    // The driver lock held for one frame; tells the turns how long it was held.
    class FrameTurn
    {
    public:
        FrameTurn(GLDriverTurns &turns, std::unique_lock<std::recursive_mutex> driver);
        FrameTurn(FrameTurn &&) = default;
        ~FrameTurn();

    private:
        GLDriverTurns *_turns;
        std::unique_lock<std::recursive_mutex> _driver;
        Clock::time_point _start;
    };

    static GLDriverTurns &instance();

    // The GUI thread, for one frame.
    FrameTurn lockForFrame();
    // The GPU level's thread, for one step; then, still holding the lock,
    // whether the step did something (the level goes on) or not (it sleeps).
    std::unique_lock<std::recursive_mutex> lockForStep();
    void stepEnded(bool worked);

    static constexpr std::chrono::milliseconds kShortestSlice{12};
    static constexpr std::chrono::milliseconds kLongestSlice{60};
    // Neither side ever waits for the other longer than this.
    static constexpr std::chrono::milliseconds kLongestYield{100};

private:
    void frameHeld(Clock::duration length);
    Clock::time_point sliceEnd() const;
    bool stepGoesFirst() const;

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _frameWaiting = false;
    bool _stepWaiting = false;
    bool _stepsGoOn = false;
    bool _sliceStarted = false;
    Clock::time_point _sliceStart;
    Clock::duration _slice = kShortestSlice;
};
