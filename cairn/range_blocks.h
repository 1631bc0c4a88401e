#pragma once
// Aligned blocks of a remote file kept after a read, so that reads of nearby
// ranges need no request of their own. A model's patches are read one at a
// time, and those wanted together (siblings, the next level of a region) lie
// close together in the file: over a network each request costs a round
// trip, far more than the tens of kilobytes a block brings along.
#include <QByteArray>
#include <QtGlobal>

#include <list>

namespace cn {

class RangeBlocks
{
public:
    // Blocks start on multiples of this; the file's last one may be shorter.
    static constexpr quint64 Alignment = quint64(64) << 10;
    // Reads larger than this are asked for as they are and not kept.
    static constexpr int LargestWidened = 1 << 20;
    // The kept blocks' bytes stay within this.
    static constexpr qint64 KeptBytes = qint64(16) << 20;

    struct Span
    {
        quint64 offset = 0;
        int size = 0;
        bool blocks = false; // whole blocks, to be kept
    };

    // What to ask the server for to read `size` bytes from `offset`: the
    // blocks of the range not kept yet, from the first such to the last,
    // when the file's size is known (>= 0) and holds the range, else the
    // range itself.
    Span missing(quint64 offset, int size, qint64 fileSize) const;
    // A copy of the bytes (new[]) when every block of the range is kept,
    // else null; the blocks become the most recently used.
    char *take(quint64 offset, int size);
    // Keeps the blocks of a span that missing() gave, as read from the
    // server, dropping the least recently used beyond the byte budget.
    void keep(const Span &span, const QByteArray &bytes);

private:
    struct Block
    {
        quint64 index;
        QByteArray bytes;
    };

    std::list<Block>::const_iterator find(quint64 index) const;
    // Whether the kept blocks hold every byte of the range.
    bool holds(quint64 offset, int size) const;

    std::list<Block> _blocks; // most recently used first
    qint64 _bytes = 0;
};

} // namespace cn
