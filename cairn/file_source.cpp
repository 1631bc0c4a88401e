#include "cairn/file_source.h"

#include <QDebug>
#include <QMutexLocker>

#include "base/regular_file.h"

#include <cassert>
#include <new>

namespace cn {

FileSource::FileSource(const QString &location, QObject *parent) : DataSource(location, parent) {}

FileSource::~FileSource() = default;

bool FileSource::open(bool readOnly)
{
    QMutexLocker locker(&m_fileLock);
    QString why;
    if (!regular_file::open(file, location(), readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite, &why)) {
        qDebug().noquote() << why;
        return false;
    }
    return true;
}

void FileSource::close()
{
    QMutexLocker locker(&m_fileLock);
    file.close();
}

char *FileSource::load(quint64 offset, int size, bool async)
{
    char *mem = read(offset, size);
    // Emitted outside the lock: the receiver usually asks for the next range at once.
    if (async) {
        if (mem)
            emit loaded(mem, size);
        else
            emit loadFailed();
        return nullptr;
    }
    return mem;
}

// The range comes from the file's own tables, so a range beyond the end is a
// damaged file, not a programming error: it fails the read.
char *FileSource::read(quint64 offset, int size)
{
    QMutexLocker locker(&m_fileLock);
    const qint64 fileSize = file.size();
    if (size < 0 || !file.isOpen() || offset > quint64(fileSize) || quint64(size) > quint64(fileSize) - offset) {
        qDebug().noquote() << "cannot read" << size << "bytes at" << offset << "of" << location();
        return nullptr;
    }
    char *mem = new (std::nothrow) char[size > 0 ? size : 1];
    if (!mem) {
        qDebug().noquote() << "out of memory reading" << size << "bytes of" << location();
        return nullptr;
    }
    if (size > 0 && (!file.seek(qint64(offset)) || file.read(mem, size) != size)) {
        qDebug().noquote() << "read error in" << location() << ":" << file.errorString();
        delete[] mem;
        return nullptr;
    }
    return mem;
}

void FileSource::release(char *mem, quint64 offset, int size, bool write_back)
{
    if (write_back) {
        QMutexLocker locker(&m_fileLock);
        assert(file.isWritable());
        const bool seeked = file.seek(qint64(offset));
        const qint64 s = seeked ? file.write(mem, size) : -1;
        assert(s == size);
        (void)s;
    }
    delete[] mem;
}

} // namespace cn
