#pragma once
// A real nginx on loopback with byte ranges switched off ("max_ranges 0"):
// it answers every GET with 200 and the whole file, as some servers do.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class RangelessNginx
{
public:
    ~RangelessNginx();
    bool start(const QString &rootDir);
    QString url(const QString &path) const;
    QString errorString() const { return m_error; }

private:
    bool listening() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace testsupport
