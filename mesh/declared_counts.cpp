#include "mesh/declared_counts.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// No element can take less than one byte of the file.
bool countFits(const QByteArray &token, qint64 fileSize)
{
    static const QRegularExpression digits("^[0-9]+$");
    bool ok = false;
    const qulonglong count = token.toULongLong(&ok);
    if (ok)
        return count <= qulonglong(fileSize);
    // Digits beyond 64 bits are no plausible count; other text is left to the parser.
    return !digits.match(QString::fromLatin1(token)).hasMatch();
}

// "element <name> <count>" lines up to "end_header".
bool plyCountsFit(QFile &file, qint64 fileSize)
{
    qulonglong total = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.value(0) == "end_header")
            break;
        if (words.value(0) != "element" || words.size() < 3)
            continue;
        if (!countFits(words[2], fileSize))
            return false;
        total += words[2].toULongLong();
        if (total > qulonglong(fileSize))
            return false;
    }
    return true;
}

// The keyword ("OFF", "COFF", "NOFF", ...) is followed by the vertex and
// face counts, on the same line or the next one; '#' starts a comment.
bool offCountsFit(QFile &file, qint64 fileSize)
{
    QList<QByteArray> tokens;
    while (!file.atEnd() && tokens.size() < 3) {
        QByteArray line = file.readLine();
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        line = line.simplified();
        if (!line.isEmpty())
            tokens += line.split(' ');
    }
    for (int i = 1; i < tokens.size() && i <= 2; ++i)
        if (!countFits(tokens[i], fileSize))
            return false;
    return true;
}

} // namespace

bool declaredCountsFit(const QString &path, qint64 fileSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the reader reports what it cannot open
    const QByteArray keyword = file.peek(256).split('\n').value(0).simplified().split(' ').value(0);
    if (keyword == "ply")
        return plyCountsFit(file, fileSize);
    if (keyword.endsWith("OFF"))
        return offCountsFit(file, fileSize);
    return true;
}
