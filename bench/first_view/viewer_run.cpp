/*
 * Starts the viewer as a child process with the timeline switched on and a given config home,
 * sends it a LOAD command on its input, and polls its error output for timeline lines. The loop
 * stops once every required moment has been recorded and nothing new has arrived for the quiet
 * period. readTimeline keeps partial lines between polls and writes each event's time into the
 * result. The loop restarts the quiet timer and the CPU baseline whenever an event is added or
 * at-rest changes, so the idle CPU covers only the final quiet span. Peak memory is read while the
 * viewer still runs; the viewer is then told to close and is killed if it does not exit within ten
 * seconds.
 */
#include "bench/first_view/viewer_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <unistd.h>

namespace firstview {

namespace {

// With every moment seen, the view counts as settled once nothing new was
// printed for this long; the CPU it uses meanwhile is its idle load.
const qint64 kQuietMs = 3000;
// The run counts as complete only after all of these names are keys in the result's events.
const char *const kNeeded[] = {"window-shown", "first-frame", "model-shown", "thumbnails-shown", "photo-full", "at-rest"};

// User plus system CPU seconds of process `pid`; -1 when unreadable.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may contain spaces, so splitting starts two bytes
    // past the last ')', after ") ". The state field becomes index 0, which puts field 14 of the
    // line at index 11.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 12 must exist; a shorter line means the stat format was not as expected.
    if (fields.size() < 13)
        return -1.0;
    // utime and stime: fields 14 and 15 of the whole line.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Takes VmHWM, the resident high-water mark in kB, and divides by 1024 for MB. Gives -1 when the
// file cannot be opened or the line is absent, so it has to be read before the process is reaped.
double peakRssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1.0;
}

// Reads "timeline: EVENT SECONDS" lines; others are the viewer's own chatter.
void readTimeline(QProcess &process, QByteArray &pending, RunResult &result)
{
    // pending carries an unfinished line over to the next call, so a line split across two reads
    // is parsed only once it is whole.
    pending += process.readAllStandardError();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        if (!line.startsWith("timeline: "))
            continue;
        // Drops the 10-byte "timeline: " prefix. For example, "timeline: first-frame 1.25" stores
        // first-frame = 1.25; lines without exactly two words are skipped.
        const QList<QByteArray> parts = line.mid(10).split(' ');
        if (parts.size() == 2)
            result.events[QString::fromLatin1(parts[0])] = parts[1].toDouble(); // at-rest: the last one counts
    }
}

bool allSeen(const RunResult &result)
{
    for (const char *event : kNeeded)
        if (!result.events.contains(QLatin1String(event)))
            return false;
    return true;
}

} // namespace

RunResult runViewer(const QString &viewer, const QString &dataset, const QString &configHome, double limitSeconds)
{
    RunResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEDUTA_TIMELINE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(viewer, {QStringLiteral("-C")});
    if (!process.waitForStarted(10000)) {
        result.error = QStringLiteral("cannot start %1").arg(viewer);
        return result;
    }
    process.write(QStringLiteral("LOAD %1\n").arg(dataset).toUtf8());
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    double cpuAtQuietStart = cpuSeconds(process.processId());
    // Ends on the time limit or when the viewer exits on its own; either case leaves complete
    // false.
    while (clock.elapsed() < qint64(limitSeconds * 1000) && process.state() == QProcess::Running) {
        const int before = result.events.size();
        // at-rest can be printed again without adding a key, so its value is compared as well; a
        // later at-rest then counts as news.
        const double restBefore = result.events.value(QStringLiteral("at-rest"), -1.0);
        process.waitForReadyRead(100);
        readTimeline(process, pending, result);
        if (result.events.size() != before || result.events.value(QStringLiteral("at-rest"), -1.0) != restBefore) {
            quiet.restart();
            cpuAtQuietStart = cpuSeconds(process.processId());
        }
        if (allSeen(result) && quiet.elapsed() >= kQuietMs) {
            const double cpu = cpuSeconds(process.processId()) - cpuAtQuietStart;
            // Example: 0.15 s of CPU over a 3000 ms quiet span gives 100 * 0.15 / 3 = 5 %.
            result.idleCpuPercent = 100.0 * cpu / (double(quiet.elapsed()) / 1000.0);
            result.complete = true;
            break;
        }
    }
    result.peakRssMb = peakRssMb(process.processId());
    if (!result.complete)
        result.error = process.state() == QProcess::Running ? QStringLiteral("not settled in time")
                                                             : QStringLiteral("the viewer ended");
    // Closing the write channel after the command signals end of input.
    process.write("CLOSE\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

} // namespace firstview
