/*
 * Installs a Qt message handler that collects debug messages into a mutex-guarded list, and
 * redirects std::cerr into a string stream; both are restored on destruction.
 */
#include "tests/base/sources/log_capture.h"

#include <QMutex>
#include <QMutexLocker>

#include <iostream>

namespace testsupport {

namespace {

QMutex captureMutex;
QStringList capturedLines;

} // namespace

LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&captureMutex);
        capturedLines.clear();
    }
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    m_previousCerr = std::cerr.rdbuf(m_cerr.rdbuf());
}

// Restores the two hooks in the reverse order of installation.
LogCapture::~LogCapture()
{
    std::cerr.rdbuf(m_previousCerr);
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::debugLines() const
{
    QMutexLocker lock(&captureMutex);
    return capturedLines;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only debug messages are kept; other types are dropped, not passed to the previous handler.
    if (type != QtDebugMsg)
        return;
    QMutexLocker lock(&captureMutex);
    capturedLines << message;
}

} // namespace testsupport
