// Runs the command reader on this process's standard input. Every received
// line is echoed to standard error as "received: <line>" (standard output
// belongs to the reader's diagnostics); the program ends when the reader
// ends, so the caller sees whether end of input stops the thread.
#include "communicator/connection_thread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    connection_thread &reader = connection_thread::instance();
    QObject::connect(&reader, &connection_thread::received, &app, [](const QString &line) {
        std::fprintf(stderr, "received: %s\n", line.toLatin1().constData());
        std::fflush(stderr);
    });
    QObject::connect(&reader, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    reader.start(QThread::InheritPriority);
    return app.exec();
}
