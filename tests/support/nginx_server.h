#pragma once
// A real nginx serving a folder on a free 127.0.0.1 port, for HTTP tests.
// Started and stopped by the test itself; configuration, logs and pid file
// live in a temporary folder. nginx answers byte ranges as real servers do.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    // Serves `rootDir` at http://127.0.0.1:port()/. Returns false (with a
    // reason in errorString()) when nginx is missing or does not come up.
    bool start(const QString &rootDir);
    void stop();

    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:PORT/"
    QString url(const QString &path) const;
    // Lines of the access log so far; each holds the request line, the status and the "Range" header.
    QStringList accessLog() const;
    QString errorString() const { return m_error; }

    // A port on 127.0.0.1 that nothing listens on (for "unreachable" cases).
    static int unusedPort();

private:
    bool waitUntilListening(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace testsupport
