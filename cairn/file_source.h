#pragma once
// Byte ranges of a local .crn file. Asynchronous reads complete inside `load`:
// `loaded` is emitted before `load` returns, so a model loads re-entrantly.
#include "cairn/data_source.h"

#include <QFile>
#include <QMutex>

namespace cn {

class FileSource : public DataSource
{
    Q_OBJECT
public:
    explicit FileSource(const QString &location, QObject *parent = nullptr);
    ~FileSource() override;

    bool open(bool readOnly) override;
    void close() override;
    char *load(quint64 offset, int size, bool async) override;
    void release(char *mem, quint64 offset, int size, bool write_back) override;

private:
    char *read(quint64 offset, int size);

    QFile file;
    QMutex m_fileLock; // the cache worker and the GUI thread may both read
};

} // namespace cn
