#pragma once
// A built .crn file read back through the viewer's model object, with every
// patch's triangles given as indices into the test mesh (each patch vertex
// is one of the mesh's vertices, found by its exact position).
#include "cairn/crn_format.h"
#include "tests/tools/test_meshes.h"

#include <QString>

#include <array>
#include <vector>

namespace buildtest {

using Triangle = std::array<uint32_t, 3>;

struct ReadModel
{
    cn::Header header;
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;
    std::vector<cn::PatchRecord> patches;
    std::vector<std::vector<Triangle>> patchTriangles; // mesh vertex indices
    std::vector<uint32_t> patchVertices;               // vertex count per patch
    bool normalsPresent = false;                        // some patch has a non-zero normal
    std::vector<std::array<uint8_t, 4>> colourOfVertex; // by mesh vertex, from the patches
    bool verticesFound = true;                          // every patch vertex is a mesh vertex
    // Every mesh vertex decodes to one position in all patches that hold it
    // (compressed patches: quantized, each found as the nearest mesh vertex).
    bool positionsAgree = true;

    uint32_t sink() const { return uint32_t(nodes.size() - 1); }
    // Parents of every node (from the links).
    std::vector<std::vector<uint32_t>> parents() const;
};

// False (with a gtest failure) when the file does not load.
bool readModel(const QString &path, const TestMesh &mesh, ReadModel &model);

// The triangles drawn for a set of selected nodes: the patches of links
// from a selected node to an unselected child.
std::vector<Triangle> drawnTriangles(const ReadModel &model, const std::vector<bool> &selected);

} // namespace buildtest
