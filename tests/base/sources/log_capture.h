#pragma once
// Captures the debug log and the standard error stream while alive, so tests
// can check the diagnostics a component writes.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <sstream>
#include <streambuf>

namespace testsupport {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Debug-log messages in order, one entry per message.
    QStringList debugLines() const;
    // Everything written to std::cerr so far.
    QString standardError() const { return QString::fromStdString(m_cerr.str()); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
    std::ostringstream m_cerr;
    std::streambuf *m_previousCerr;
};

} // namespace testsupport
