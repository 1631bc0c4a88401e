/*
 * Runs a real nginx as a child process serving one folder on a loopback port. start picks a free
 * port, writes a configuration into the object's temporary folder, launches nginx in the
 * foreground and polls until it accepts connections, trying again with a new port when it does
 * not. stop terminates it and kills it if it lingers. accessLog reads the log file the
 * configuration names, whose format puts the Range header of each request in quotes.
 */
#include "tests/support/nginx_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

namespace testsupport {

namespace {

// Fixed install path; start fails with a message when nothing is there.
const char *const kNginx = "/usr/sbin/nginx";

// %1 is the temporary folder for the pid file, logs and nginx's temp folders, %2 the port and %3
// the served root; daemon off keeps nginx in the foreground so that QProcess owns it.
QString configText(const QString &prefix, const QString &root, int port)
{
    // master_process off keeps a single process with our own rights, so the
    // temporary folders (mode 0700) stay readable.
    return QStringLiteral(
               "daemon off;\n"
               "master_process off;\n"
               "worker_processes 1;\n"
               "pid %1/nginx.pid;\n"
               "error_log %1/error.log warn;\n"
               "events { worker_connections 64; }\n"
               "http {\n"
               "  types { image/jpeg jpg; text/xml sli; application/octet-stream crn; }\n"
               "  default_type application/octet-stream;\n"
               "  log_format ranges '$request $status \"$http_range\" $body_bytes_sent';\n"
               "  access_log %1/access.log ranges;\n"
               "  client_body_temp_path %1/body;\n"
               "  proxy_temp_path %1/proxy;\n"
               "  fastcgi_temp_path %1/fastcgi;\n"
               "  uwsgi_temp_path %1/uwsgi;\n"
               "  scgi_temp_path %1/scgi;\n"
               "  server {\n"
               "    listen 127.0.0.1:%2;\n"
               "    root %3;\n"
               "  }\n"
               "}\n")
        .arg(prefix)
        .arg(port)
        .arg(root);
}

} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer()
{
    stop();
}

int NginxServer::unusedPort()
{
    // Lets the system pick a free port and closes the listener at once; the port stays free only
    // until something else binds it. 0 when binding fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool NginxServer::start(const QString &rootDir)
{
    if (!QFile::exists(kNginx)) {
        m_error = QStringLiteral("nginx is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A free port can be taken between the probe and nginx's bind: retry a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = unusedPort();
        QFile conf(m_dir.filePath("nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write nginx.conf");
            return false;
        }
        // The configuration is rewritten on each attempt with that attempt's port.
        QTextStream(&conf) << configText(m_dir.path(), rootDir, m_port);
        conf.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -p sets the prefix for relative paths, -c the configuration and -e the error log used
        // before the configuration is read.
        m_process.start(kNginx, {"-p", m_dir.path(), "-c", conf.fileName(), "-e", m_dir.filePath("error.log")});
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        if (waitUntilListening(5000))
            return true;
        // Ends this attempt's process before the next one reuses m_process.
        stop();
    }
    m_error = QStringLiteral("nginx did not start listening");
    return false;
}

// Polls by connecting, waiting up to 200 ms per try with 20 ms pauses, until timeoutMs has passed;
// gives up at once when nginx has exited, such as after a failed bind.
bool NginxServer::waitUntilListening(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void NginxServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then SIGKILL if the process has not exited within 5 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString NginxServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QString NginxServer::url(const QString &path) const
{
    // A leading slash is dropped so it does not double the one baseUrl ends with: url("/a.jpg")
    // and url("a.jpg") both end in "/a.jpg".
    return baseUrl() + (path.startsWith('/') ? path.mid(1) : path);
}

QStringList NginxServer::accessLog() const
{
    // nginx writes a request's line after the response has gone out, so a
    // client can see its reply before the line exists: read until the log
    // stops growing (bounded).
    QByteArray previous;
    // At most 40 reads 50 ms apart, about two seconds; stops at the first read equal to the one
    // before.
    for (int attempt = 0; attempt < 40; ++attempt) {
        QFile log(m_dir.filePath("access.log"));
        // A missing or unreadable log reads as empty.
        const QByteArray current = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        if (attempt > 0 && current == previous)
            break;
        previous = current;
        QThread::msleep(50);
    }
    return QString::fromUtf8(previous).split('\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
