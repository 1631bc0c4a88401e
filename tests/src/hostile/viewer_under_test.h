#pragma once
// The veduta-viewer program started with "-C" under the suite's X server and
// driven through its standard input, as the host framework drives it. Its
// standard output and error are read as one stream.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ViewerUnderTest
{
public:
    ViewerUnderTest();
    ~ViewerUnderTest();

    bool start();
    void send(const QString &line);
    // Waits up to ms for text to appear in the output after what earlier
    // waits consumed; true when it did (it is then consumed too).
    bool waitFor(const QString &text, int ms);
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Sends CLOSE; true when the program ended normally with status 0
    // within ms.
    bool closeWithin(int ms);
    // Everything read so far.
    const QString &output() const { return m_output; }

private:
    QTemporaryDir m_config;
    QProcess m_process;
    QString m_output;
    int m_consumed = 0;
};
