#pragma once
// Collects the debug log lines written while it exists.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;

private:
    QtMessageHandler m_previous;
};

} // namespace testsupport
