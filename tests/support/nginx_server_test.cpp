// The HTTP fixture itself: nginx must serve files and honour byte ranges,
// or every HTTP test built on it would test nothing.
#include "tests/support/nginx_server.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::NginxServer;

namespace {

// Sends a GET, with a Range header only when one is given, and runs a local event loop until the
// reply finishes; status is 0 when no HTTP answer came, as with a refused connection.
QByteArray fetch(const QString &url, const QByteArray &range, int *status)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

} // namespace

TEST(NginxServer, ServesWholeFilesRangesAndLogsThem)
{
    QTemporaryDir root;
    QFile file(root.filePath("data.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789abcdef");
    file.close();

    NginxServer server;
    ASSERT_TRUE(server.start(root.path())) << server.errorString().toStdString();

    int status = 0;
    EXPECT_EQ(fetch(server.url("data.bin"), {}, &status), QByteArray("0123456789abcdef"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fetch(server.url("data.bin"), "bytes=4-7", &status), QByteArray("4567"));
    EXPECT_EQ(status, 206);
    fetch(server.url("missing.bin"), {}, &status);
    EXPECT_EQ(status, 404);

    const QStringList log = server.accessLog();
    // One line per request above, in order, so the ranged request is the second.
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[1].contains("\"bytes=4-7\"")) << log[1].toStdString();
    server.stop();
}

TEST(NginxServer, UnusedPortRefusesConnections)
{
    // Starts at -1 so the check shows fetch wrote 0 for a request nothing answered.
    int status = -1;
    const QByteArray body =
        fetch(QStringLiteral("http://127.0.0.1:%1/x").arg(NginxServer::unusedPort()), {}, &status);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(status, 0);
}
