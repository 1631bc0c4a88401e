/*
 * Takes access-log lines apart into LogEntry records and selects them by path. Each line is
 * trimmed and must match the whole line pattern: method, target, HTTP version, three-digit status,
 * quoted range text and body byte count. Lines that fail go to `unreadable` when it is given.
 */
#include "tests/tools/sample_site_http/access_log.h"

#include <QRegularExpression>
#include <QUrl>

namespace sitehttp {

namespace {

const QRegularExpression &linePattern()
{
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(
        QString::fromLatin1(R"re(^(\S+) (\S+) HTTP/[\d.]+ (\d{3}) "([^"]*)" (\d+)$)re"));
    return pattern;
}

// "bytes=first-last"; anything else (including "-" for no header) is no range.
bool parseRange(const QString &text, LogEntry &entry)
{
    static const QRegularExpression pattern(QString::fromLatin1(R"(^bytes=(\d+)-(\d+)$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    entry.first = match.captured(1).toULongLong();
    entry.last = match.captured(2).toULongLong();
    return true;
}

} // namespace

QVector<LogEntry> parseAccessLog(const QStringList &lines, QStringList *unreadable)
{
    QVector<LogEntry> entries;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = linePattern().match(line.trimmed());
        if (!match.hasMatch()) {
            if (unreadable)
                unreadable->append(line);
            continue;
        }
        LogEntry entry;
        entry.method = match.captured(1);
        // QUrl drops the query, so "/site.crn?v=1" becomes "/site.crn".
        entry.path = QUrl(match.captured(2)).path();
        entry.status = match.captured(3).toInt();
        // "bytes=0-95" gives first 0, last 95 and hasRange true; "-" leaves both at 0.
        entry.hasRange = parseRange(match.captured(4), entry);
        entry.bodyBytes = match.captured(5).toULongLong();
        entries.append(entry);
    }
    return entries;
}

QVector<LogEntry> requestsFor(const QVector<LogEntry> &entries, const QString &path)
{
    QVector<LogEntry> matching;
    for (const LogEntry &entry : entries) {
        // Exact comparison; input order is kept.
        if (entry.path == path)
            matching.append(entry);
    }
    return matching;
}

} // namespace sitehttp
