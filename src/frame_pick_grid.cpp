#include "src/frame_pick_grid.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Window pixels on a cell's side.
constexpr float kCellSize = 32.0f;
// A frame over more cells than this is weighed at every pick instead.
constexpr int kMostCells = 64;

bool isNumber(const WindowRegion &box)
{
    return !std::isnan(box.left) && !std::isnan(box.right) && !std::isnan(box.bottom) && !std::isnan(box.top);
}

} // namespace

// Cells whose pixels lie in [low, high] along the axis (0: x, 1: y),
// clamped to the grid: a frame and a region that share a pixel share a cell.
void FramePickGrid::cellRange(float low, float high, int axis, int &first, int &last) const
{
    const double origin = _key.view.viewport()[axis];
    const double most = double((axis == 0 ? _columns : _rows) - 1);
    first = int(std::clamp(std::floor((double(low) - origin) / kCellSize), 0.0, most));
    last = int(std::clamp(std::floor((double(high) - origin) / kCellSize), 0.0, most));
}

void FramePickGrid::make(const Key &key, const std::function<bool(int, qvx::Matrix44f &)> &frameOf)
{
    _key = key;
    _made = true;
    const float *viewport = key.view.viewport();
    _columns = std::max(1, int(std::ceil(viewport[2] / kCellSize)));
    _rows = std::max(1, int(std::ceil(viewport[3] / kCellSize)));
    _wide.clear();
    // Per position its cells (first column, last column, first row, last
    // row), or none; counted first, then filed.
    std::vector<int> spans(size_t(key.count) * 4, -1);
    std::vector<int> counts(size_t(_columns * _rows) + 1, 0);
    qvx::Matrix44f frame;
    for (int k = 0; k < key.count; ++k) {
        if (!frameOf(k, frame))
            continue;
        WindowRegion box;
        if (!key.view.windowBox(frame, box)) {
            _wide.push_back(k);
            continue;
        }
        // A box that is not a number reaches no region.
        if (!isNumber(box))
            continue;
        // A region pixel p is reached when box.left - margin - 1 <= p <= box.right + margin.
        int *span = &spans[size_t(k) * 4];
        cellRange(box.left - key.margin - 1.0f, box.right + key.margin, 0, span[0], span[1]);
        cellRange(box.bottom - key.margin - 1.0f, box.top + key.margin, 1, span[2], span[3]);
        if ((span[1] - span[0] + 1) * (span[3] - span[2] + 1) > kMostCells) {
            _wide.push_back(k);
            span[0] = -1;
            continue;
        }
        for (int row = span[2]; row <= span[3]; ++row)
            for (int column = span[0]; column <= span[1]; ++column)
                ++counts[size_t(row * _columns + column) + 1];
    }
    for (size_t cell = 1; cell < counts.size(); ++cell)
        counts[cell] += counts[cell - 1];
    _start = counts;
    _entries.assign(size_t(_start.back()), 0);
    for (int k = 0; k < key.count; ++k) {
        const int *span = &spans[size_t(k) * 4];
        if (span[0] < 0)
            continue;
        for (int row = span[2]; row <= span[3]; ++row)
            for (int column = span[0]; column <= span[1]; ++column)
                _entries[size_t(counts[size_t(row * _columns + column)]++)] = k;
    }
}

std::vector<int> FramePickGrid::candidates(const WindowRegion &region) const
{
    std::vector<int> found = _wide;
    if (!_made || !isNumber(region))
        return found;
    int firstColumn = 0, lastColumn = 0, firstRow = 0, lastRow = 0;
    cellRange(region.left, region.right, 0, firstColumn, lastColumn);
    cellRange(region.bottom, region.top, 1, firstRow, lastRow);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const size_t cell = size_t(row * _columns + column);
            found.insert(found.end(), _entries.begin() + _start[cell], _entries.begin() + _start[cell + 1]);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}
