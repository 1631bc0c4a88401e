/*
 * Buffers appended bytes in memory and writes them to an unlinked temporary file with positional
 * writes; reads use positional reads too, so no shared file position is involved. Offsets from
 * append count every byte appended, flushed or not, but read only sees flushed bytes. Release
 * tallies freed bytes per 16 MiB block under a mutex and punches holes only for blocks that are
 * wholly freed.
 */
#include "tools/scratch_file.h"

#include <QDir>
#include <QFile>

#include <linux/falloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cn {

namespace {
const size_t BUFFER_BYTES = size_t(1) << 20;
const uint64_t RELEASE_BLOCK = uint64_t(1) << 24;
}

ScratchFile::~ScratchFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ScratchFile::create(const QString &folder)
{
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".cairn-build-XXXXXX")));
    // mkstemp rewrites the XXXXXX in place, so it needs the writable buffer of name.
    m_fd = ::mkstemp(name.data());
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot make a scratch file in %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        m_failed = true;
        return false;
    }
    ::unlink(name.constData());
    m_buffer.reserve(BUFFER_BYTES);
    return true;
}

uint64_t ScratchFile::append(const void *data, size_t size)
{
    // The offset is taken before buffering, so it is valid at once, even before a flush.
    const uint64_t offset = m_size;
    const char *bytes = static_cast<const char *>(data);
    m_size += size;
    // A slice at a time: large appends do not grow the buffer.
    while (size > 0) {
        const size_t slice = std::min(size, BUFFER_BYTES - m_buffer.size());
        m_buffer.insert(m_buffer.end(), bytes, bytes + slice);
        bytes += slice;
        size -= slice;
        if (m_buffer.size() >= BUFFER_BYTES)
            flush();
    }
    return offset;
}

bool ScratchFile::flush()
{
    size_t done = 0;
    while (done < m_buffer.size() && !m_failed) {
        const ssize_t written = ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done, off_t(m_written + done));
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write is reported as a full disk (ENOSPC).
        if (written <= 0) {
            m_failed = true;
            m_error = QStringLiteral("cannot write a scratch file: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC)));
        }
        done += written > 0 ? size_t(written) : 0;
    }
    // m_written advances by the whole buffer even after a failure, so it keeps matching m_size.
    m_written += m_buffer.size();
    m_buffer.clear();
    return !m_failed;
}

bool ScratchFile::read(uint64_t offset, void *data, size_t size) const
{
    char *bytes = static_cast<char *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, bytes + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

void ScratchFile::punch(uint64_t offset, uint64_t size)
{
    if (m_fd >= 0 && size > 0)
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(size));
}

void ScratchFile::release(uint64_t offset, uint64_t size)
{
    std::lock_guard<std::mutex> lock(m_releaseMutex);
    const uint64_t end = offset + size;
    // Blocks needed are rounded up: offset 0 and size 20 MiB give end 20 MiB and two 16 MiB
    // blocks.
    if (m_releasedBytes.size() < (end + RELEASE_BLOCK - 1) / RELEASE_BLOCK)
        m_releasedBytes.resize(size_t((end + RELEASE_BLOCK - 1) / RELEASE_BLOCK), 0);
    // Blocks completed by this range, punched as one run.
    uint64_t runStart = 0, runEnd = 0;
    for (uint64_t block = offset / RELEASE_BLOCK; block * RELEASE_BLOCK < end; ++block) {
        const uint64_t from = std::max(offset, block * RELEASE_BLOCK);
        const uint64_t to = std::min(end, (block + 1) * RELEASE_BLOCK);
        uint32_t &released = m_releasedBytes[size_t(block)];
        released += uint32_t(to - from);
        if (released < RELEASE_BLOCK)
            continue;
        // A completed block that does not follow the current run ends it. The first, empty run is
        // skipped by punch. A range completing blocks 2 and 3 punches [32 MiB, 64 MiB) once.
        if (runEnd != block * RELEASE_BLOCK) {
            punch(runStart, runEnd - runStart);
            runStart = block * RELEASE_BLOCK;
        }
        runEnd = (block + 1) * RELEASE_BLOCK;
    }
    punch(runStart, runEnd - runStart);
}

} // namespace cn
