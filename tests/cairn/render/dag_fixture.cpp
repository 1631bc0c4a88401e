/*
 * Builds small node DAGs in memory, writes them as .crn files through CrnWriter, and opens them as
 * models for the traversal and renderer tests. Each node holds a range [first_link, end_link) into
 * one shared link array, so links are added parent by parent and every node's range stays
 * contiguous. writeDag stores the same small grid for every patch and varies only its bounding
 * sphere. chain and perspective90 supply a ready-made DAG and a matching projection matrix.
 */
#include "tests/cairn/render/dag_fixture.h"

#include "cairn/crn_writer.h"
#include "tests/cairn/model/model_fixtures.h"

#include <gtest/gtest.h>

namespace testsupport {

uint32_t Dag::addNode(float error, float x, float y, float z, float radius)
{
    cn::NodeRecord node;
    node.error = error;
    node.sphere.center[0] = x;
    node.sphere.center[1] = y;
    node.sphere.center[2] = z;
    node.sphere.radius = radius;
    // A new node starts with an empty range at the current end of the links, which is where its
    // first link will be appended.
    node.first_link = node.end_link = uint32_t(links.size());
    nodes.push_back(node);
    return uint32_t(nodes.size() - 1);
}

void Dag::link(uint32_t parent, uint32_t child, uint32_t patch)
{
    cn::NodeRecord &node = nodes[parent];
    // Only the first link moves the start of the range; later links just extend end_link.
    if (node.first_link == node.end_link)
        node.first_link = uint32_t(links.size());
    links.push_back({child, patch});
    node.end_link = uint32_t(links.size());
    // Nodes after the parent start after its links.
    for (size_t n = parent + 1; n < nodes.size(); ++n)
        if (nodes[n].first_link == nodes[n].end_link)
            nodes[n].first_link = nodes[n].end_link = uint32_t(links.size());
}

bool writeDag(const QString &path, const Dag &dag, uint32_t patchCount, const std::vector<cn::Sphere> *patchSpheres)
{
    cn::CrnWriter writer(path);
    if (!writer.begin(cn::CrnWriter::Options())) {
        ADD_FAILURE() << writer.errorString().toStdString();
        return false;
    }
    // Every patch carries identical geometry, so face counts per patch are the same in every test.
    const cn::PatchData grid = gridPatch(3, 3, 0, true, true);
    const int16_t cone[4] = {0, 0, 0, 0};
    for (uint32_t p = 0; p < patchCount; ++p) {
        cn::Sphere sphere;
        // A patch that no link carries keeps radius 1 and the Sphere's default centre.
        sphere.radius = 1;
        if (patchSpheres) {
            // The list is indexed by patch number and must hold at least patchCount spheres.
            sphere = (*patchSpheres)[p];
        } else {
            for (const cn::LinkRecord &link : dag.links)
                if (link.patch == p) {
                    sphere = dag.nodes[link.node].sphere;
                    break;
                }
        }
        if (writer.addPatch(grid, sphere, cone) < 0) {
            ADD_FAILURE() << writer.errorString().toStdString();
            return false;
        }
    }
    // The node and link tables are written after all patches, as the last step of the file.
    if (!writer.finish(dag.nodes, dag.links)) {
        ADD_FAILURE() << writer.errorString().toStdString();
        return false;
    }
    return true;
}

std::unique_ptr<cn::Cairn> openModel(const QString &path)
{
    std::unique_ptr<cn::Cairn> model(new cn::Cairn);
    // A model is accepted only when opening reaches phase 3 right away.
    if (!model->open(path, true) || model->phase() != 3) {
        ADD_FAILURE() << "model did not load: " << path.toStdString();
        return nullptr;
    }
    return model;
}

Dag chain(uint32_t n, float top)
{
    Dag dag;
    // n + 1 nodes along -z, one unit apart from z = -10; for n = 3 and top = 10 the errors are 10,
    // 9.99, 9.98 and 0 for the sink.
    for (uint32_t i = 0; i <= n; ++i)
        dag.addNode(i < n ? top - float(i) * 0.01f : 0.0f, 0, 0, -10.0f - float(i), 1);
    for (uint32_t i = 0; i < n; ++i)
        dag.link(i, i + 1, i);
    return dag;
}

void perspective90(float aspect, float nearZ, float farZ, float *out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = 0;
    // A 90 degree field of view has a half-angle cotangent of 1, so the y scale is 1 and the x
    // scale is 1 / aspect; out[11] = -1 copies -z into w, and out[10] and out[14] map the near and
    // far planes to depth -1 and +1.
    out[0] = 1.0f / aspect;
    out[5] = 1.0f;
    out[10] = (farZ + nearZ) / (nearZ - farZ);
    out[11] = -1.0f;
    out[14] = 2.0f * farZ * nearZ / (nearZ - farZ);
}

} // namespace testsupport
