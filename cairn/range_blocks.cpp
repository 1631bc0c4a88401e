/*
 * RangeBlocks keeps pieces of a remote file as blocks of Alignment bytes, each indexed by offset /
 * Alignment, in a list ordered from most to least recently used. `missing` names the span to
 * request, `keep` splits an answer into blocks and evicts from the back beyond KeptBytes, and
 * `take` copies a range out of held blocks and moves them to the front. Lookups scan the list
 * linearly.
 */
#include "cairn/range_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cn {

std::list<RangeBlocks::Block>::const_iterator RangeBlocks::find(quint64 index) const
{
    return std::find_if(_blocks.begin(), _blocks.end(), [index](const Block &b) { return b.index == index; });
}

RangeBlocks::Span RangeBlocks::missing(quint64 offset, int size, qint64 fileSize) const
{
    // Without a known file size, or for an empty, oversized or out-of-file range, the exact range
    // is requested and nothing is kept.
    if (fileSize < 0 || size <= 0 || size > LargestWidened || offset > quint64(fileSize)
        || quint64(size) > quint64(fileSize) - offset)
        return Span{offset, size, false};
    const auto kept = [this](quint64 index) { return find(index) != _blocks.end(); };
    quint64 first = offset / Alignment;
    // With Alignment A, offset 3A + 10 and size 2A span blocks 3 to 5.
    quint64 last = (offset + quint64(size) - 1) / Alignment;
    while (first <= last && kept(first))
        ++first;
    // Kept blocks are trimmed from both ends only; a kept block between two missing ones is
    // fetched again.
    while (last > first && kept(last))
        --last;
    if (first > last) // kept, but short of the range: the file is not what it was
        return Span{offset, size, false};
    // The span is clipped at the end of the file, so the last block may be shorter than Alignment.
    const quint64 end = std::min((last + 1) * Alignment, quint64(fileSize));
    return Span{first * Alignment, int(end - first * Alignment), true};
}

bool RangeBlocks::holds(quint64 offset, int size) const
{
    const quint64 end = offset + quint64(size);
    for (quint64 index = offset / Alignment; index * Alignment < end; ++index) {
        const auto block = find(index);
        // Only the bytes the range needs from this block must exist, so a short final block still
        // serves a range that ends within it.
        const quint64 needed = std::min(end, (index + 1) * Alignment) - index * Alignment;
        if (block == _blocks.end() || quint64(block->bytes.size()) < needed)
            return false;
    }
    return true;
}

char *RangeBlocks::take(quint64 offset, int size)
{
    if (size <= 0 || !holds(offset, size))
        return nullptr;
    char *mem = new (std::nothrow) char[size_t(size)];
    if (!mem)
        return nullptr;
    const quint64 end = offset + quint64(size);
    for (quint64 at = offset; at < end;) {
        const quint64 index = at / Alignment;
        const auto block = find(index);
        const quint64 from = at - index * Alignment;
        const quint64 count = std::min(end - at, quint64(block->bytes.size()) - from);
        std::memcpy(mem + (at - offset), block->bytes.constData() + from, size_t(count));
        // Moving each used block to the front makes it the last to be evicted.
        _blocks.splice(_blocks.begin(), _blocks, block);
        at += count;
    }
    return mem;
}

void RangeBlocks::keep(const Span &span, const QByteArray &bytes)
{
    // Only block-aligned spans from `missing` are stored; an exact-range answer is ignored.
    if (!span.blocks || span.offset % Alignment != 0)
        return;
    for (qint64 from = 0; from < bytes.size(); from += qint64(Alignment)) {
        const quint64 index = (span.offset + quint64(from)) / Alignment;
        const auto old = find(index);
        if (old != _blocks.end()) {
            // A block already held is replaced, so the byte count stays accurate.
            _bytes -= old->bytes.size();
            _blocks.erase(old);
        }
        _blocks.push_front(Block{index, bytes.mid(int(from), int(Alignment))});
        _bytes += _blocks.front().bytes.size();
    }
    // Eviction from the back removes the least recently used blocks until the total fits
    // KeptBytes.
    while (_bytes > KeptBytes && !_blocks.empty()) {
        _bytes -= _blocks.back().bytes.size();
        _blocks.pop_back();
    }
}

} // namespace cn
