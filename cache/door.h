#pragma once
// The door a cache level sleeps at until there may be work for it.

#include <QSemaphore>
#include <mutex>

// Two semaphores share a single permit: it sits on `opened` when the door is
// open and on `closed` when it is closed. Taking the permit away altogether
// (lockOut) freezes the door: neither open nor close changes it, and whoever
// enters waits until letIn gives the permit back.
class Door {
public:
    Door();

    void open();
    // Returns whether the door was open.
    bool close();
    // Waits while the door is closed or locked out; leaves it open.
    void enter();
    // The same, giving up after `milliseconds`; returns whether it entered.
    bool enterWithin(int milliseconds);
    void lockOut();
    void letIn();

    bool isOpen() const;

    // Held by a level for the whole of one unload-or-load step.
    std::mutex mutex;

private:
    QSemaphore opened;
    QSemaphore closed;
};
