#include "communicator/connection_thread.h"

#include "communicator/singleton_maker.h"

#include <QRegularExpression>

#include <string>

namespace {

void writeLine(std::FILE *output, const char *text)
{
    // One call, so a line written by another thread never splits it.
    std::fprintf(output, "%s\n", text);
    std::fflush(output);
}

// Reads the bytes up to the next newline (removed). False when input ended
// or failed before any byte of a new line; a last line without newline is
// still delivered.
bool readLine(std::FILE *input, std::string &line)
{
    line.clear();
    for (;;) {
        const int c = std::fgetc(input);
        if (c == EOF)
            return !line.empty();
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
}

} // namespace

connection_thread::connection_thread(QObject *parent)
    : QThread(parent)
{
}

connection_thread &connection_thread::instance()
{
    return singleton_maker<connection_thread>::instance();
}

void connection_thread::run()
{
    readLoop(stdin, stdout);
}

namespace {

bool isLoad(const QString &command) { return command == QLatin1String("LOAD"); }
bool isClose(const QString &command) { return command == QLatin1String("CLOSE"); }

} // namespace

void connection_thread::count(const QString &command)
{
    if (isLoad(command))
        ++m_pendingLoads;
    else if (isClose(command))
        ++m_pendingCloses;
    if (m_onRead)
        m_onRead(command);
}

void connection_thread::taken(const QString &command)
{
    std::atomic<int> &pending = isLoad(command) ? m_pendingLoads : m_pendingCloses;
    if (!isLoad(command) && !isClose(command))
        return;
    int current = pending.load();
    while (current > 0 && !pending.compare_exchange_weak(current, current - 1)) {
    }
}

void connection_thread::readLoop(std::FILE *input, std::FILE *output)
{
    writeLine(output, "Running connection thread!!");
    std::string line;
    for (;;) {
        writeLine(output, "Waiting Message!!");
        // A closed or failed input ends the thread; the viewer keeps running.
        if (!readLine(input, line))
            return;
        if (line.empty())
            continue;
        writeLine(output, "Message Incoming!!");
        const QString text = QString::fromLatin1(line.data(), static_cast<int>(line.size()));
        static const QRegularExpression space(QStringLiteral("\\s+"));
        count(text.split(space, Qt::SkipEmptyParts).value(0));
        emit received(text);
    }
}
