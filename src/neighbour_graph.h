#pragma once
// For every photo of a collection, its neighbours in the four screen
// directions (and ahead and behind along the viewing axis), preferring
// photos whose semantic tag is close; the arrow keys walk this graph.
#include <QVector>

#include <vector>

#include "math/shot.h"

struct photo_neighbours
{
    int up = -1;
    int down = -1;
    int left = -1;
    int right = -1;
    int ahead = -1;
    int behind = -1;

    bool operator==(const photo_neighbours &o) const
    {
        return up == o.up && down == o.down && left == o.left && right == o.right && ahead == o.ahead
               && behind == o.behind;
    }
};

// cameras[i] and sems[i] describe photo i; a photo without a semantic tag
// (sems shorter than cameras) counts as tag 0.
std::vector<photo_neighbours> build_neighbour_graph(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems);
