/*
 * Opens local paths only when they name regular files, for Qt file objects, C stdio streams and
 * whole-file reads. openDescriptor is the single gate: open and openStream call it, and readAll
 * goes through open. Each failure leaves a one-line reason, usually "path: message", in the
 * optional why string.
 */
#include "base/regular_file.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regular_file {

namespace {

void setReason(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

QString systemReason(const QString &path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString notRegularMessage(const QString &path)
{
    return QCoreApplication::translate("regular_file", "%1: not a regular file").arg(path);
}

int openDescriptor(const QString &path, int flags, QString *why)
{
    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setReason(why, systemReason(path, errno));
        return -1;
    }
    struct stat status;
    // The test runs on the descriptor already opened, not on the path, so the file checked is the
    // file returned. Anything not regular is closed here, so no caller receives a descriptor for a
    // FIFO or a device.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        setReason(why, notRegularMessage(path));
        return -1;
    }
    // Blocking reads come back once the file is known to be regular. If F_GETFL fails, the
    // descriptor stays non-blocking.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    return fd;
}

bool open(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *why)
{
    const bool writing = mode & QIODevice::WriteOnly;
    const int fd = openDescriptor(path, writing ? O_RDWR : O_RDONLY, why);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns fd from here on, so it is closed by hand only when the
    // QFile refused it.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setReason(why, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

std::FILE *openStream(const QString &path, QString *why)
{
    const int fd = openDescriptor(path, O_RDONLY, why);
    if (fd < 0)
        return nullptr;
    std::FILE *stream = ::fdopen(fd, "rb");
    // errno is read before close() can change it. The descriptor has no owner when fdopen fails,
    // so it is closed here.
    if (!stream) {
        setReason(why, systemReason(path, errno));
        ::close(fd);
    }
    return stream;
}

bool readAll(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *why)
{
    bytes.clear();
    QFile file;
    if (!open(file, path, QIODevice::ReadOnly, why))
        return false;
    const qint64 size = file.size();
    if (size > maxBytes) {
        setReason(why, QCoreApplication::translate("regular_file", "%1: file too large").arg(path));
        return false;
    }
    bytes = file.read(size);
    // A short read, for example from a file truncated between size() and read(), is reported as
    // EIO, and bytes is left empty.
    if (bytes.size() != size) {
        bytes.clear();
        setReason(why, systemReason(path, EIO));
        return false;
    }
    return true;
}

} // namespace regular_file
