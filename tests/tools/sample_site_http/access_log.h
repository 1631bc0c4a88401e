#pragma once
// The lines of the test web server's access log, taken apart: the format is
// '$request $status "$http_range" $body_bytes_sent', e.g.
//   GET /site.crn HTTP/1.1 206 "bytes=0-95" 96
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace sitehttp {

struct LogEntry
{
    QString method;
    QString path;          // without the query
    int status = 0;
    bool hasRange = false; // a "Range: bytes=first-last" header was sent
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t bodyBytes = 0;
};

// Entries of the lines that follow the format; `unreadable` (when given)
// collects the others.
QVector<LogEntry> parseAccessLog(const QStringList &lines, QStringList *unreadable = nullptr);

// The entries asking for one path.
QVector<LogEntry> requestsFor(const QVector<LogEntry> &entries, const QString &path);

} // namespace sitehttp
