#pragma once
// Local files named by a dataset are opened only when they are regular
// files: a FIFO, a device or a socket can block a reader forever (and a
// remote index may name any local path).
#include <QFile>
#include <QString>

#include <cstdio>

namespace regular_file {

// The message for a path that exists but is not a regular file.
QString notRegularMessage(const QString &path);

// Opens path with the open(2) flags given (O_RDONLY or O_RDWR) without ever
// blocking on it. Returns the descriptor, or -1 with the reason in why.
int openDescriptor(const QString &path, int flags, QString *why = nullptr);

// Opens path read-only (or read-write) into file. False, with the reason in
// why, for anything but a regular file that can be opened.
bool open(QFile &file, const QString &path, QIODevice::OpenMode mode = QIODevice::ReadOnly,
          QString *why = nullptr);

// The same for C stdio readers; null with the reason in why.
std::FILE *openStream(const QString &path, QString *why = nullptr);

// Reads a whole regular file of at most maxBytes bytes. False, with the
// reason in why, when it cannot be opened or read completely.
bool readAll(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *why = nullptr);

} // namespace regular_file
