#include "cache/door.h"

#include <QThread>

Door::Door() : opened(0), closed(1) {}

void Door::open()
{
    if (closed.tryAcquire())
        opened.release();
}

bool Door::close()
{
    if (!opened.tryAcquire())
        return false;
    closed.release();
    return true;
}

void Door::enter()
{
    opened.acquire();
    opened.release();
}

bool Door::enterWithin(int milliseconds)
{
    if (!opened.tryAcquire(1, milliseconds))
        return false;
    opened.release();
    return true;
}

void Door::lockOut()
{
    // The permit may be in transit inside open, close or enter: retry until
    // it is back on one of the two semaphores.
    while (!opened.tryAcquire() && !closed.tryAcquire())
        QThread::yieldCurrentThread();
}

void Door::letIn()
{
    closed.release();
    open();
}

bool Door::isOpen() const
{
    return opened.available() > 0;
}
