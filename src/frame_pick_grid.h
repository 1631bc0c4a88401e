#pragma once
// The frames of a list of photos sorted into a coarse grid of window cells
// by where they may land in one view: picking at a pixel then weighs the
// frames listed in its cell only, instead of every frame of the list at
// every pointer move. The grid is made again when the view or the list
// changes.
#include <functional>
#include <vector>

#include "src/frame_footprint.h"

class FramePickGrid
{
public:
    // What the grid was made for: the view, and a list told apart by its
    // owner and versions that change with its contents and its frames.
    struct Key
    {
        FrameFootprint view;
        const void *owner = nullptr;
        unsigned listVersion = 0;
        unsigned framesVersion = 0;
        float margin = 0.0f;
        int count = 0;
        bool operator==(const Key &o) const
        {
            return owner == o.owner && listVersion == o.listVersion && framesVersion == o.framesVersion
                   && margin == o.margin && count == o.count && view == o.view;
        }
    };

    bool madeFor(const Key &key) const { return _made && key == _key; }
    // frameOf(k, frame) gives list position k's frame (frame to world); false
    // for a position that is never drawn.
    void make(const Key &key, const std::function<bool(int, qvx::Matrix44f &)> &frameOf);
    // The list positions, ascending, of every frame that may reach `region`
    // (grown by the key's margin), and possibly some more.
    std::vector<int> candidates(const WindowRegion &region) const;

private:
    void cellRange(float low, float high, int axis, int &first, int &last) const;

    Key _key;
    bool _made = false;
    int _columns = 1;
    int _rows = 1;
    // Each cell's list positions lie in _entries from _start[cell] to _start[cell + 1].
    std::vector<int> _start;
    std::vector<int> _entries;
    // Frames that may reach anywhere, or across many cells: weighed at every pick.
    std::vector<int> _wide;
};
