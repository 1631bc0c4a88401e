#pragma once
// Reads one-line commands from standard input and hands every non-empty line
// to the GUI thread through received(QString). The host framework writes the
// lines; the thread never answers except with its diagnostic lines.
#include <QString>
#include <QThread>

#include <cstdio>

class connection_thread : public QThread
{
    Q_OBJECT

public:
    explicit connection_thread(QObject *parent = nullptr);

    // The one reader of the process (created on first use, never destroyed).
    static connection_thread &instance();

    // The loop reading from input and writing to output; run() uses the
    // process's standard streams. Returns when input ends or fails.
    void readLoop(std::FILE *input, std::FILE *output);

signals:
    void received(QString);

protected:
    void run() override;
};
