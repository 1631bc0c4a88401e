/*
 * Sends Qt's message output to one list shared by every capture, behind a mutex so lines from any
 * thread are kept. Construction clears the list and installs the handler; destruction restores the
 * handler it replaced.
 */
#include "tests/cairn/model/log_capture.h"

#include <QMutex>
#include <QMutexLocker>

namespace testsupport {

namespace {

QMutex captureLock;
QStringList captured;

// Only the text is kept; the message type and context are dropped.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&captureLock);
    captured << message;
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&captureLock);
    captured.clear();
    m_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&captureLock);
    return captured;
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &line : lines())
        if (line.contains(text))
            return true;
    return false;
}

} // namespace testsupport
