#pragma once
// Nearest camera centre of a fixed set, with the answer of a scan over every
// centre: the least distance (as qvx::distance gives it) below a ceiling,
// the lower index on a tie. A k-d tree: a query visits the centres near it
// only, whatever their layout (a row of photos at one x included).
#include <vector>

#include "math/point3f.h"

class nearest_centres
{
public:
    explicit nearest_centres(const std::vector<qvx::Point3f> &centres);

    // The nearest centre's index, or fallback when none lies closer than
    // ceiling. query needs finite coordinates.
    int nearest(const qvx::Point3f &query, int fallback, float ceiling) const;

private:
    struct Search;
    void build(int begin, int end, int axis);
    void search(int begin, int end, int axis, Search &s) const;

    std::vector<qvx::Point3f> _centres;
    // Indices of the finite centres; each range's median splits it on the
    // range's axis (x, y, z by depth).
    std::vector<int> _tree;
};
