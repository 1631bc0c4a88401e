/*
 * Runs the viewer as a child process for the hostile tests, with its configuration in a temporary
 * directory the object owns and its two output streams read as one. The constructor prepares the
 * environment, start launches the viewer with "-C", send writes command lines, and closeWithin
 * sends CLOSE. waitFor searches only past m_consumed and advances it, so successive waits for the
 * same text match successive occurrences.
 */
#include "tests/src/hostile/viewer_under_test.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

ViewerUnderTest::ViewerUnderTest()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ViewerUnderTest::~ViewerUnderTest()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
}

bool ViewerUnderTest::start()
{
    m_process.start(QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer"), {QStringLiteral("-C")});
    return m_process.waitForStarted();
}

void ViewerUnderTest::send(const QString &line)
{
    m_process.write((line + QLatin1Char('\n')).toLocal8Bit());
}

bool ViewerUnderTest::waitFor(const QString &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int at = m_output.indexOf(text, m_consumed);
        if (at >= 0) {
            // Example: text "ok" found at 10 sets m_consumed to 12, so the next wait for "ok"
            // needs a new one.
            m_consumed = at + text.size();
            return true;
        }
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || !running())
            return false;
        // Reads in slices of at most 100 ms, never past the time left.
        m_process.waitForReadyRead(int(qMin<qint64>(left, 100)));
        m_output += QString::fromLocal8Bit(m_process.readAll());
    }
}

bool ViewerUnderTest::closeWithin(int ms)
{
    send(QStringLiteral("CLOSE"));
    const bool ended = m_process.waitForFinished(ms);
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}
