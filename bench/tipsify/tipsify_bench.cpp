// Face reordering for the post-transform vertex cache, on patches cut from
// real meshes (Debian's assimp test models): cache miss ratio at cache size
// 24 (FIFO simulation of meshoptimizer's meshopt_analyzeVertexCache) and
// reordering speed, for
//   - the stored face order (the baseline),
//   - this project's Tipsify (cn::Tipsify, cache 24),
//   - meshoptimizer's FIFO optimizer meshopt_optimizeVertexCacheFifo (cache 24),
//   - meshoptimizer's meshopt_optimizeVertexCache,
// all on the same patches in the same run. A second set repeats it with the
// faces of every patch shuffled, the worst case for the stored order.
//
//   bench_tipsify [faces per patch] [repetitions]
#include "cairn/tipsify.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <ctime>
#include <vector>

namespace {

const unsigned kCache = 24;
const char *const kModels[] = {
    "PLY/Wuson.ply",          "OBJ/spider.obj",        "X/Testwuson.X",         "STL/Spider_binary.stl",
    "STL/sphereWithHole.stl", "COB/dwarf.cob",         "MD2/faerie.md2",        "MD2/sydney.md2",
    "Collada/duck.dae",       "Collada/teapots.DAE",   "Collada/human.zae",     "SMD/WusonSMD.smd",
    "MDC/spider.mdc",         "IFC/AC14-FZK-Haus.ifc", "WRL/MotionCaptureROM.WRL",
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"};

struct Patch
{
    std::vector<uint16_t> faces;
    int nvert = 0;
};

// Cuts a mesh's faces, in stored order, into patches of at most `perPatch`
// faces, numbering each patch's vertices by first use.
void cutPatches(const aiMesh *mesh, int perPatch, std::vector<Patch> &patches)
{
    Patch patch;
    std::unordered_map<unsigned, uint16_t> local;
    auto flush = [&] {
        if (!patch.faces.empty())
            patches.push_back(patch);
        patch = Patch();
        local.clear();
    };
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace &face = mesh->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        if (int(patch.faces.size() / 3) >= perPatch || local.size() + 3 > 65535)
            flush();
        for (int c = 0; c < 3; ++c) {
            auto it = local.find(face.mIndices[c]);
            if (it == local.end())
                it = local.emplace(face.mIndices[c], uint16_t(local.size())).first;
            patch.faces.push_back(it->second);
        }
        patch.nvert = int(local.size());
    }
    flush();
}

int loadPatches(const std::string &path, int perPatch, std::vector<Patch> &patches)
{
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices
                                                       | aiProcess_SortByPType);
    if (!scene)
        return 0;
    int faces = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        cutPatches(scene->mMeshes[m], perPatch, patches);
        faces += int(scene->mMeshes[m]->mNumFaces);
    }
    return faces;
}

using Reorder = std::function<void(const Patch &, const std::vector<unsigned> &, std::vector<unsigned> &)>;

struct Result
{
    double acmr = 0;         // vertex transforms per triangle over all patches
    double mtrisPerSec = 0;  // best of the repetitions, in processor time
    int unchanged = 0;       // patches left in stored order (a method's failure case)
};

// Processor time of this thread: on a shared machine, time spent waiting for
// a core does not count against the method that happened to be running.
double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Runs every method once per repetition, interleaved, so that a busy machine
// slows all of them alike; keeps each method's best time.
std::vector<Result> measure(const std::vector<Patch> &patches, const std::vector<Reorder> &methods, int repetitions)
{
    std::vector<std::vector<unsigned>> in(patches.size()), out(patches.size());
    size_t triangles = 0;
    for (size_t p = 0; p < patches.size(); ++p) {
        in[p].assign(patches[p].faces.begin(), patches[p].faces.end());
        out[p].resize(in[p].size());
        triangles += in[p].size() / 3;
    }
    std::vector<Result> results(methods.size());
    std::vector<double> best(methods.size(), 1e30);
    for (int r = 0; r < repetitions; ++r)
        for (size_t m = 0; m < methods.size(); ++m) {
            const double start = threadSeconds();
            for (size_t p = 0; p < patches.size(); ++p)
                methods[m](patches[p], in[p], out[p]);
            best[m] = std::min(best[m], threadSeconds() - start);
            if (r + 1 < repetitions)
                continue;
            double transforms = 0;
            for (size_t p = 0; p < patches.size(); ++p) {
                transforms += double(meshopt_analyzeVertexCache(out[p].data(), out[p].size(),
                                                                size_t(patches[p].nvert), kCache, 0, 0)
                                         .vertices_transformed);
                if (out[p] == in[p] && patches[p].faces.size() > 3)
                    ++results[m].unchanged;
            }
            results[m].acmr = transforms / double(triangles);
            results[m].mtrisPerSec = double(triangles) / best[m] / 1e6;
        }
    return results;
}

void report(const char *title, const std::vector<Patch> &patches, int repetitions)
{
    size_t triangles = 0;
    for (const Patch &p : patches)
        triangles += p.faces.size() / 3;
    std::printf("\n%s: %zu patches, %zu triangles, cache %u, best of %d runs\n", title, patches.size(), triangles,
                kCache, repetitions);
    std::printf("  %-34s %8s %12s %10s\n", "method", "ACMR", "Mtris/s", "unchanged");

    const Reorder stored = [](const Patch &, const std::vector<unsigned> &in, std::vector<unsigned> &out) {
        std::copy(in.begin(), in.end(), out.begin());
    };
    cn::Tipsify tipsify;
    std::vector<uint16_t> buffer;
    const Reorder ours = [&](const Patch &patch, const std::vector<unsigned> &, std::vector<unsigned> &out) {
        buffer.resize(patch.faces.size());
        if (tipsify.reorder(patch.faces.data(), int(patch.faces.size() / 3), patch.nvert, int(kCache), buffer.data()))
            std::copy(buffer.begin(), buffer.end(), out.begin());
        else
            std::copy(patch.faces.begin(), patch.faces.end(), out.begin());
    };
    const Reorder fifo = [](const Patch &patch, const std::vector<unsigned> &in, std::vector<unsigned> &out) {
        meshopt_optimizeVertexCacheFifo(out.data(), in.data(), in.size(), size_t(patch.nvert), kCache);
    };
    const Reorder modern = [](const Patch &patch, const std::vector<unsigned> &in, std::vector<unsigned> &out) {
        meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), size_t(patch.nvert));
    };

    const std::vector<Result> r = measure(patches, {stored, ours, fifo, modern}, repetitions);
    const char *const names[] = {"stored order (baseline)", "cn::Tipsify", "meshopt_optimizeVertexCacheFifo",
                                 "meshopt_optimizeVertexCache"};
    std::printf("  %-34s %8.4f %12s %10s\n", names[0], r[0].acmr, "-", "-");
    for (size_t m = 1; m < r.size(); ++m)
        std::printf("  %-34s %8.4f %12.2f %10d\n", names[m], r[m].acmr, r[m].mtrisPerSec, r[m].unchanged);
    const Result &t = r[1], &f = r[2];
    std::printf("  Tipsify vs FIFO: ACMR %+.2f %%, speed x%.2f\n", 100.0 * (t.acmr / f.acmr - 1.0),
                t.mtrisPerSec / f.mtrisPerSec);
}

} // namespace

int main(int argc, char **argv)
{
    const int perPatch = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string root = "/usr/share/assimp/models/";
    std::vector<Patch> patches;
    for (const char *model : kModels) {
        const size_t before = patches.size();
        const int faces = loadPatches(root + model, perPatch, patches);
        std::printf("%-26s %7d faces -> %3zu patches\n", model, faces, patches.size() - before);
    }
    if (patches.empty()) {
        std::fprintf(stderr, "no model could be read from %s\n", root.c_str());
        return 1;
    }
    report("Stored face order", patches, repetitions);

    std::mt19937 random(2024);
    for (Patch &patch : patches) {
        std::vector<std::array<uint16_t, 3>> faces(patch.faces.size() / 3);
        std::memcpy(faces.data(), patch.faces.data(), patch.faces.size() * sizeof(uint16_t));
        std::shuffle(faces.begin(), faces.end(), random);
        std::memcpy(patch.faces.data(), faces.data(), patch.faces.size() * sizeof(uint16_t));
    }
    report("Shuffled face order", patches, repetitions);
    return 0;
}
