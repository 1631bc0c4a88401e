#pragma once
// A source of byte ranges of a .crn file. Memory handed out by `load` belongs
// to the caller until it is given back through `release` with the same offset
// and size. A failed read hands out nothing: a synchronous read returns null,
// an asynchronous one emits `loadFailed` instead of `loaded`.
#include <QObject>
#include <QString>

namespace cn {

class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(const QString &location, QObject *parent = nullptr);
    ~DataSource() override;

    virtual bool open(bool readOnly);
    virtual void close();
    // With async false the block is returned; with async true it arrives through
    // `loaded` (possibly before `load` returns) and null is returned.
    virtual char *load(quint64 offset, int size, bool async) = 0;
    virtual void release(char *mem, quint64 offset, int size, bool write_back) = 0;
    // After a synchronous read returned null: whether the same read may
    // succeed later (a server that was busy or unreachable), as opposed to
    // bytes that are not there.
    virtual bool lastFailureTransient() const { return false; }

    const QString &location() const { return m_location; }

signals:
    void loaded(char *mem, int size);
    void loadFailed();

private:
    QString m_location;
};

} // namespace cn
