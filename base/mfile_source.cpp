#include "base/mfile_source.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include "base/regular_file.h"

#include <climits>
#include <new>

namespace {

// Reads the whole file into a new[] array. Returns false (and null) when the
// file cannot be opened, does not fit a 32-bit size, cannot be allocated or
// is not read completely.
bool readWholeFile(const QString &path, char *&mem, int &size)
{
    mem = nullptr;
    size = 0;
    QFile file;
    QString why;
    if (!regular_file::open(file, path, QIODevice::ReadOnly, &why)) {
        qDebug().noquote() << why;
        return false;
    }
    const qint64 length = file.size();
    if (length < 0 || length > INT_MAX)
        return false;
    char *bytes = new (std::nothrow) char[length];
    if (!bytes)
        return false;
    if (file.read(bytes, length) != length) {
        delete[] bytes;
        return false;
    }
    mem = bytes;
    size = int(length);
    return true;
}

} // namespace

MFileSource::MFileSource(const QString &path) : MDataSource(path) {}

bool MFileSource::exists()
{
    return QFileInfo(path()).isFile();
}

void MFileSource::startLoad()
{
    char *mem = nullptr;
    int size = 0;
    readWholeFile(path(), mem, size);
    emit loaded(mem, size);
}

char *MFileSource::loadSync(int &size)
{
    char *mem = nullptr;
    if (readWholeFile(path(), mem, size))
        return mem;
    // Unreadable: an empty array rather than uninitialised bytes posing as data.
    size = 0;
    return new char[0];
}
