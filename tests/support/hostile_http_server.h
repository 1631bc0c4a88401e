#pragma once
// A small HTTP server on 127.0.0.1 that misbehaves on purpose, for tests of
// how the viewer copes with broken networks. It runs on its own thread (the
// test's thread may block waiting for a process) and serves the files of a
// folder. A request for /BEHAVIOUR/EXT/FILE applies the behaviour to files
// ending in .EXT ("any": every file) and serves the others normally:
//   ok       plain 200 with the whole file
//   stall    headers, then nothing
//   trickle  headers, then one byte every two seconds
//   cut      announces the file's length, sends half of it and closes
//   huge     announces 2 GB, sends the file and keeps the connection open
//   norange  200 with the whole file, whatever "Range" asks
//   badrange 206 with a Content-Range other than the one asked for
//   loop     302 to itself, for ever
//   redirect 302 to /ok/EXT/FILE
//   gzip     a small gzip body that inflates to 512 MB
//   404, 500 that status
// Every stalled or trickling connection ends when the server stops, at the
// latest after a minute.
#include <QString>
#include <QThread>

#include <memory>

namespace testsupport {

class HostileHttpServer
{
public:
    HostileHttpServer();
    ~HostileHttpServer();

    bool start(const QString &rootDir);
    void stop();
    QString url(const QString &behaviour, const QString &extension, const QString &file) const;
    int port() const { return m_port; }
    // Requests answered so far whose path contains `part`.
    int requestsFor(const QString &part) const;

private:
    class Worker;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;
    int m_port = 0;
};

} // namespace testsupport
