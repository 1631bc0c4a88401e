#pragma once
// A model data source over bytes in memory, for tests and fuzzing: reads the
// requested range or fails, like the file source, and completes asynchronous
// reads inside `load`.
#include "cairn/data_source.h"

#include <QByteArray>

#include <cstring>

namespace testsupport {

class MemorySource : public cn::DataSource
{
public:
    explicit MemorySource(const QByteArray &bytes) : cn::DataSource(QStringLiteral("memory")), m_bytes(bytes) {}

    char *load(quint64 offset, int size, bool async) override
    {
        ++loads;
        if (size < 0 || offset > quint64(m_bytes.size()) || quint64(size) > quint64(m_bytes.size()) - offset) {
            if (async)
                emit loadFailed();
            return nullptr;
        }
        char *mem = new char[size > 0 ? size : 1];
        std::memcpy(mem, m_bytes.constData() + offset, size_t(size));
        ++outstanding;
        if (!async)
            return mem;
        emit loaded(mem, size);
        return nullptr;
    }

    void release(char *mem, quint64, int, bool) override
    {
        --outstanding;
        delete[] mem;
    }

    int loads = 0;
    int outstanding = 0; // blocks handed out and not given back

private:
    QByteArray m_bytes;
};

} // namespace testsupport
