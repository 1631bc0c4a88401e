#pragma once
// Hand-made node DAGs written as small .crn files and opened as models.
#include "cairn/cairn.h"
#include "cairn/crn_format.h"

#include <QString>

#include <memory>
#include <vector>

namespace testsupport {

struct Dag
{
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;

    // Appends a node with the given error and sphere; returns its index.
    uint32_t addNode(float error, float x = 0, float y = 0, float z = 0, float radius = 1);
    // Links added in order; each node's links must be contiguous, so add a
    // node's links right after the previous node's.
    void link(uint32_t parent, uint32_t child, uint32_t patch);
};

// Writes the DAG with `patchCount` small grid patches (patch p centred on its
// first link's child node sphere, unless `patchSpheres` gives them); false
// with a test failure when writing fails.
bool writeDag(const QString &path, const Dag &dag, uint32_t patchCount,
              const std::vector<cn::Sphere> *patchSpheres = nullptr);

// Opens a local model; null with a test failure when it does not reach phase 3.
std::unique_ptr<cn::Cairn> openModel(const QString &path);

// A chain 0 -> 1 -> ... -> n-1 -> sink, errors decreasing from `top`, one patch per link.
Dag chain(uint32_t n, float top);

// GL-style (column-major) perspective projection with a 90 degree field of view.
void perspective90(float aspect, float nearZ, float farZ, float *out);

} // namespace testsupport
