#pragma once
// The file's own normals and colours in a build on disk whose vertices are
// welded there too: each input vertex's values wait in the scratch file of
// its range of source vertices, and a range at a time is then summed in
// memory, in input order as the in-memory sums are.
#include "tools/scratch_file.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cn {

class AttributeRanges
{
public:
    struct Values
    {
        uint32_t vertex; // source vertex
        float normal[3];
        uint8_t colour[4];
    };
    using Range = std::function<void(uint32_t low, uint32_t high, const std::vector<Values> &values)>;

    // vertices: the source vertices there are.
    bool create(const QString &folder, uint32_t vertices);
    void add(const Values &values) { m_files[values.vertex / RANGE]->append(&values, sizeof values); }
    // Each range [low, high) in turn with its values in the order added; the
    // files are gone afterwards. False when the disk fails.
    bool forEachRange(const Range &range);
    QString errorString() const { return m_error; }

private:
    // About 180 MB of sums at once.
    static constexpr uint32_t RANGE = uint32_t(1) << 22;

    std::vector<std::unique_ptr<ScratchFile>> m_files;
    uint32_t m_vertices = 0;
    QString m_error;
};

} // namespace cn
