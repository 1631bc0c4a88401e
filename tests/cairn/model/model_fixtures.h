#pragma once
// Patches and small models written with the .crn writer, and comparisons
// between what was written and what loads back.
#include "cairn/crn_format.h"
#include "cairn/crn_writer.h"
#include "cairn/tcomp/patch_data.h"

#include <QString>

#include <array>
#include <vector>

namespace testsupport {

// A w x h grid of vertices (two triangles per cell), offset by `origin`,
// with normals and colours derived from the position. `shuffle` permutes
// the faces (and rotates some triangles) with a fixed seed.
cn::PatchData gridPatch(int w, int h, float origin, bool normals, bool colours, bool shuffle = false);

// A fan of `faces` triangles around vertex 0 (every face shares it).
cn::PatchData fanPatch(int faces, bool normals, bool colours);

// Nodes and links of a three-level model: the root's link carries patch 0 to
// node 1, node 1's links carry the other patches to the sink (node 2).
void threeLevelIndex(int patchCount, std::vector<cn::NodeRecord> &nodes, std::vector<cn::LinkRecord> &links);

// Writes `patches` with a three-level index; false (with a test failure) when the writer fails.
bool writeModel(const QString &path, const std::vector<cn::PatchData> &patches, const cn::CrnWriter::Options &options);

// A triangle as its three corner positions, rotated so the smallest corner
// comes first (the orientation is kept).
using Triangle = std::array<std::array<float, 3>, 3>;
// Every face of a patch as a triangle, sorted: a face order free comparison.
std::vector<Triangle> sortedTriangles(const cn::PatchData &patch);
// Largest coordinate difference between two equally long sorted lists; -1 when the sizes differ.
float triangleDistance(const std::vector<Triangle> &a, const std::vector<Triangle> &b);

// Every index triple of a patch, for order comparisons.
std::vector<std::array<uint16_t, 3>> faceTriples(const cn::PatchData &patch);

} // namespace testsupport
