/*
 * Per-vertex attribute values are appended to one scratch file per block of RANGE source vertices.
 * forEachRange then reads each file back whole, drops it, and hands the block's bounds and values
 * to the callback. create must run before any add, and forEachRange consumes the files.
 */
#include "tools/attribute_ranges.h"

#include <algorithm>

namespace cn {

bool AttributeRanges::create(const QString &folder, uint32_t vertices)
{
    m_vertices = vertices;
    m_files.clear();
    // There is one file per block that is begun: 5,000,000 vertices give files for low = 0 and low
    // = 4,194,304. The uint64_t counter cannot wrap near 2^32.
    for (uint64_t low = 0; low < vertices; low += RANGE) {
        m_files.push_back(std::make_unique<ScratchFile>());
        if (!m_files.back()->create(folder)) {
            m_error = m_files.back()->errorString();
            return false;
        }
    }
    return true;
}

bool AttributeRanges::forEachRange(const Range &range)
{
    std::vector<Values> values;
    for (size_t r = 0; r < m_files.size(); ++r) {
        ScratchFile &file = *m_files[r];
        values.resize(size_t(file.size() / sizeof(Values)));
        if (!file.flush() || !file.read(0, values.data(), values.size() * sizeof(Values))) {
            m_error = file.failed() ? file.errorString() : QStringLiteral("cannot read a scratch file back");
            return false;
        }
        // The file is dropped before the callback runs, so its disk space is freed before the next
        // range is read.
        m_files[r].reset();
        const uint32_t low = uint32_t(r) * RANGE;
        range(low, uint32_t(std::min<uint64_t>(m_vertices, uint64_t(low) + RANGE)), values);
    }
    m_files.clear();
    return true;
}

} // namespace cn
