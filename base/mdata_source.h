#pragma once
// A dataset source delivers the whole content of one named resource (a local
// file or an "http://" URL) as one byte array, either asynchronously through
// loaded(char*,int) or synchronously from loadSync. One source serves one read.
#include <QObject>
#include <QString>

class MDataSource : public QObject
{
    Q_OBJECT

public:
    explicit MDataSource(const QString &path);

    const QString &path() const { return m_path; }

    // Whether the resource can be read at all (a URL is not probed).
    virtual bool exists() = 0;
    // Starts a read that ends in loaded(char*,int).
    virtual void startLoad() = 0;
    // Reads the whole resource and returns it; size receives its length.
    // The caller owns the array and frees it with delete[].
    virtual char *loadSync(int &size) = 0;

signals:
    // mem is allocated with new[] (or null) and belongs to the receiver.
    void loaded(char *mem, int size);
    // A failure the user must see (title, body), e.g. an unreachable server.
    void error(QString title, QString body);

private:
    const QString m_path;
};

// The source kind for a location: "http://" (case-sensitive) selects HTTP,
// anything else the local file system. The caller owns the result.
MDataSource *createDataSource(const QString &location);
