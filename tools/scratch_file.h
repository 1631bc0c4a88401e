#pragma once
// A file for data that does not fit in memory during a build: it has no name
// (it is unlinked as soon as it is made), so it vanishes however the process
// ends. Appends are buffered; reads of written ranges may come from several
// threads.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace cn {

class ScratchFile
{
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Makes the file in folder; false with errorString() on failure.
    bool create(const QString &folder);
    // Appends bytes; returns their offset.
    uint64_t append(const void *data, size_t size);
    // Writes out what is buffered; false on a write failure (a full disk).
    bool flush();
    // Reads size bytes at offset (flushed first by the caller).
    bool read(uint64_t offset, void *data, size_t size) const;
    // Gives the disk space of a range read for the last time back to the
    // file system (where it can; the file keeps its size). Ranges must not
    // overlap; they are given back a whole block at a time, once every byte
    // of it is released, as each hole punched costs about the same whatever
    // its size. Safe to call from several threads, also while appending.
    void release(uint64_t offset, uint64_t size);
    // Gives back the whole file, read for the last time, at once.
    void releaseAll() { punch(0, m_size); }
    uint64_t size() const { return m_size; }
    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    void punch(uint64_t offset, uint64_t size);

    int m_fd = -1;
    uint64_t m_size = 0;    // appended so far
    uint64_t m_written = 0; // of which on disk
    std::vector<char> m_buffer;
    std::vector<uint32_t> m_releasedBytes; // per block
    std::mutex m_releaseMutex;
    bool m_failed = false;
    QString m_error;
};

} // namespace cn
