#pragma once
// Reads one-line commands from standard input and hands every non-empty line
// to the GUI thread through received(QString). The host framework writes the
// lines; the thread never answers except with its diagnostic lines.
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>

class connection_thread : public QThread
{
    Q_OBJECT

public:
    explicit connection_thread(QObject *parent = nullptr);

    // The one reader of the process (created on first use, never destroyed).
    static connection_thread &instance();

    // The loop reading from input and writing to output; run() uses the
    // process's standard streams. Returns when input ends or fails.
    void readLoop(std::FILE *input, std::FILE *output);

    // Called on the reading thread with each command word as soon as its
    // line is read, before the line waits its turn on the GUI thread: what
    // must not wait behind earlier commands (giving up network work for a
    // CLOSE or a newer LOAD) is started here. Set before the thread starts.
    void setOnRead(std::function<void(const QString &command)> hook) { m_onRead = std::move(hook); }
    // LOAD and CLOSE lines read but not yet taken up by the GUI thread.
    int pendingLoads() const { return m_pendingLoads.load(); }
    int pendingCloses() const { return m_pendingCloses.load(); }
    // The GUI thread takes up a line with this command word.
    void taken(const QString &command);

signals:
    void received(QString);

protected:
    void run() override;

private:
    void count(const QString &command);

    std::function<void(const QString &)> m_onRead;
    std::atomic<int> m_pendingLoads{0};
    std::atomic<int> m_pendingCloses{0};
};
