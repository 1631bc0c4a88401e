#include "mesh/declared_counts.h"

#include <QFile>
#include <QRegularExpression>

#include "base/regular_file.h"

namespace {

// A header longer than this is no header (and reading on would only wait
// for the end of a large binary body).
const qint64 kMaxPlyHeaderBytes = qint64(1) << 20;

// False for a count that cannot be read as one: digits beyond 64 bits are
// no plausible count; other text is left to the parser, as 0.
bool readCount(const QByteArray &token, qulonglong &count)
{
    static const QRegularExpression digits("^[0-9]+$");
    bool ok = false;
    count = token.toULongLong(&ok);
    if (!ok)
        count = 0;
    return ok || !digits.match(QString::fromLatin1(token)).hasMatch();
}

// Bytes a value of a PLY type takes at the least: its size in a binary body,
// one character in an ASCII one.
qulonglong plyTypeBytes(const QByteArray &type, bool binary)
{
    if (!binary)
        return 1;
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8")
        return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16")
        return 2;
    if (type == "double" || type == "float64")
        return 8;
    return 4;
}

// The smallest body the header's elements need, against the bytes after the
// header; an element's list property takes at least its count.
DeclaredCounts plyHeaderFits(QFile &file, qint64 fileSize)
{
    bool binary = false;
    qulonglong needed = 0;
    qulonglong elementCount = 0;
    qulonglong elementBytes = 0;
    const auto closeElement = [&]() {
        if (elementCount > 0 && elementBytes == 0)
            elementBytes = 1;
        needed += elementCount * elementBytes;
    };
    while (file.pos() < kMaxPlyHeaderBytes && !file.atEnd()) {
        const QList<QByteArray> words = file.readLine(kMaxPlyHeaderBytes).simplified().split(' ');
        const QByteArray &keyword = words[0];
        if (keyword == "format") {
            binary = words.value(1).startsWith("binary");
        } else if (keyword == "element" && words.size() >= 3) {
            closeElement();
            if (!readCount(words[2], elementCount) || elementCount > qulonglong(fileSize))
                return DeclaredCounts::TooLarge;
            elementBytes = 0;
        } else if (keyword == "property" && words.size() >= 3) {
            elementBytes += plyTypeBytes(words[1] == "list" ? words.value(2) : words[1], binary);
            if (elementBytes > qulonglong(fileSize))
                return DeclaredCounts::TooLarge;
        } else if (keyword == "end_header") {
            closeElement();
            // Files cut short by a few records still give what they hold;
            // a body declared far beyond the bytes present is forged.
            const qulonglong present = qulonglong(fileSize - file.pos());
            return needed / 2 > present + 1024 ? DeclaredCounts::TooLarge : DeclaredCounts::Fit;
        }
        if (needed > qulonglong(fileSize))
            return DeclaredCounts::TooLarge;
    }
    return DeclaredCounts::Malformed;
}

// The keyword ("OFF", "COFF", "NOFF", ...) is followed by the vertex and
// face counts, on the same line or the next one; '#' starts a comment.
DeclaredCounts offCountsFit(QFile &file, qint64 fileSize)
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
    for (int i = 1; i < tokens.size() && i <= 2; ++i) {
        qulonglong count = 0;
        if (!readCount(tokens[i], count) || count > qulonglong(fileSize))
            return DeclaredCounts::TooLarge;
    }
    return DeclaredCounts::Fit;
}

} // namespace

DeclaredCounts checkDeclaredCounts(const QString &path, qint64 fileSize)
{
    QFile file;
    if (!regular_file::open(file, path))
        return DeclaredCounts::Fit; // the reader reports what it cannot open
    const QByteArray keyword = file.peek(256).split('\n').value(0).simplified().split(' ').value(0);
    if (keyword == "ply")
        return plyHeaderFits(file, fileSize);
    if (keyword.endsWith("OFF"))
        return offCountsFit(file, fileSize);
    return DeclaredCounts::Fit;
}
