/*
 * Runs nginx as a foreground child process serving `rootDir` on a free loopback port with byte
 * ranges off. start writes a config into a private temporary directory, launches the binary, then
 * polls the port until a connection succeeds or five seconds pass. url builds addresses on that
 * port, and the destructor stops the process if it is still running.
 */
#include "tests/cairn/model/rangeless_nginx.h"

#include "tests/support/nginx_server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QFile>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

namespace testsupport {

RangelessNginx::~RangelessNginx()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks nginx to quit first; kill only follows when it has not ended within 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool RangelessNginx::start(const QString &rootDir)
{
    // The port is picked before nginx binds it, and url uses the same value.
    m_port = NginxServer::unusedPort();
    const QString prefix = m_dir.path();
    QFile conf(m_dir.filePath("nginx.conf"));
    if (!conf.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    // "daemon off" and "master_process off" keep nginx in the foreground as the child QProcess
    // started; the pid file, logs and temp paths all go under the private prefix, and "max_ranges
    // 0" makes every reply 200 with the whole file.
    QTextStream(&conf) << QStringLiteral(
                              "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                              "error_log %1/error.log warn;\nevents { worker_connections 64; }\n"
                              "http {\n  default_type application/octet-stream;\n  access_log off;\n"
                              "  max_ranges 0;\n  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                              "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                              "  scgi_temp_path %1/scgi;\n  server {\n    listen 127.0.0.1:%2;\n    root %3;\n  }\n}\n")
                              .arg(prefix)
                              .arg(m_port)
                              .arg(rootDir);
    conf.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -p sets the prefix, -c the config and -e the error log used before the config is read.
    m_process.start(QStringLiteral("/usr/sbin/nginx"),
                    {"-p", prefix, "-c", conf.fileName(), "-e", m_dir.filePath("error.log")});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // A started process is not yet listening: the port is polled every 20 ms for up to 5 s.
    while (timer.elapsed() < 5000) {
        if (listening())
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("nginx did not start listening");
    return false;
}

bool RangelessNginx::listening() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    // Each probe waits at most 200 ms for the connection.
    return socket.waitForConnected(200);
}

QString RangelessNginx::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

} // namespace testsupport
