#include "mesh/declared_counts.h"

#include <algorithm>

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

// The next line that holds anything but a comment, split into words; empty
// at the end of the file.
QList<QByteArray> nextOffLine(QFile &file)
{
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        line = line.simplified();
        if (!line.isEmpty())
            return line.split(' ');
    }
    return {};
}

// A whole number written in decimal digits only.
bool readIndex(const QByteArray &token, qulonglong &value)
{
    bool ok = !token.isEmpty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
    value = ok ? token.toULongLong(&ok) : 0;
    return ok;
}

// Assimp's OFF reader trusts every face line: a corner count of 0 or past the
// line's end, or an index beyond the vertices, makes it read out of bounds.
// So every vertex line must be there, and every face must hold its corners.
DeclaredCounts offFacesFit(QFile &file, qulonglong vertices, qulonglong faces)
{
    for (qulonglong v = 0; v < vertices; ++v) {
        if (nextOffLine(file).isEmpty())
            return DeclaredCounts::Malformed;
    }
    for (qulonglong f = 0; f < faces; ++f) {
        const QList<QByteArray> words = nextOffLine(file);
        qulonglong corners = 0;
        if (!readIndex(words.value(0), corners) || corners < 1 || corners >= qulonglong(words.size()))
            return DeclaredCounts::Malformed;
        for (qulonglong c = 1; c <= corners; ++c) {
            qulonglong index = 0;
            if (!readIndex(words[int(c)], index) || index >= vertices)
                return DeclaredCounts::Malformed;
        }
    }
    return DeclaredCounts::Fit;
}

// The keyword ("OFF", "COFF", "NOFF", ...) is followed by the vertex and
// face counts, on the same line or the next one; '#' starts a comment.
DeclaredCounts offCountsFit(QFile &file, qint64 fileSize)
{
    QList<QByteArray> tokens;
    while (!file.atEnd() && tokens.size() < 3)
        tokens += nextOffLine(file);
    qulonglong counts[2] = {0, 0};
    for (int i = 1; i <= 2; ++i) {
        if (!readCount(tokens.value(i), counts[i - 1]) || counts[i - 1] > qulonglong(fileSize))
            return DeclaredCounts::TooLarge;
    }
    return offFacesFit(file, counts[0], counts[1]);
}

} // namespace

DeclaredCounts checkDeclaredCounts(const QString &path, qint64 fileSize)
{
    QFile file;
    if (!regular_file::open(file, path))
        return DeclaredCounts::Fit; // the reader reports what it cannot open
    const QByteArray keyword = file.peek(256).split('\n').value(0).simplified().split(' ').value(0);
    // Assimp takes any file that starts with these three letters for a PLY.
    if (keyword.startsWith("ply"))
        return plyHeaderFits(file, fileSize);
    if (keyword.endsWith("OFF"))
        return offCountsFit(file, fileSize);
    return DeclaredCounts::Fit;
}
