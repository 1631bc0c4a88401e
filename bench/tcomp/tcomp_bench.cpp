// Patch codec figures: bytes per triangle and single-core decode rate of the
// tcomp codec, Draco and meshoptimizer on the same patches.
//
//   tcomp_bench [mesh file]   (default: a generated irregular terrain of
//                              about 1.2 million triangles)
#include "bench/tcomp/peer_codecs.h"
#include "cairn/tcomp/patch_decoder.h"
#include "cairn/tcomp/patch_encoder.h"
#include "cairn/tcomp/position_quantizer.h"
#include "tests/cairn/tcomp/mesh_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// CPU time of this thread: the decode rate on one core, unaffected by
// other work on a shared machine.
double threadSeconds()
{
    timespec now;
    // Thread CPU time keeps other processes' load out of the rate.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Figures {
    std::string name;
    double bytesPerTriangle = 0;
    double millionTrianglesPerSecond = 0;
};

// Best of several passes over all patches, at least 1.5 s in total.
double bestPassSeconds(const std::function<bool()> &decodeAll)
{
    double best = 1e30, total = 0;
    // Runs at least 3 passes and keeps going while under 1.5 s in total, stopping at 50 passes;
    // the fastest pass is returned.
    for (int pass = 0; pass < 3 || (total < 1.5 && pass < 50); ++pass) {
        const double start = threadSeconds();
        if (!decodeAll()) {
            std::fprintf(stderr, "decoding failed\n");
            // Returns 0 after the message instead of a time.
            return 0;
        }
        const double seconds = threadSeconds() - start;
        best = std::min(best, seconds);
        total += seconds;
    }
    return best;
}

// A height field with jittered vertices: irregular like a scan, normals
// from the geometry.
tcomp_fixtures::Mesh generatedMesh()
{
    tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(800, 750, 0.05f, 0.0f, 42);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> jitter(-0.015f, 0.015f);
    // Positions are x, y, z triples, so i % 3 == 2 picks z; height is jittered by ±0.0045 and x, y
    // by ±0.015.
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        mesh.positions[i] += jitter(rng) * (i % 3 == 2 ? 0.3f : 1.0f);
    // Normals are recomputed after the jitter so they match the moved vertices.
    tcomp_fixtures::computeVertexNormals(mesh);
    return mesh;
}

// Colours as tcomp stores them (5, 6, 5 bits), so every codec keeps the same content.
void quantizeColours(std::vector<cn::PatchData> &patches)
{
    for (cn::PatchData &patch : patches) {
        for (size_t i = 0; i < patch.colours.size(); ++i) {
            // Channels repeat as red, green, blue, alpha. Green keeps 6 bits and red and blue keep
            // 5; alpha is untouched. For example, 255 in red becomes 248.
            const int bits = i % 4 == 1 ? 6 : 5;
            if (i % 4 != 3)
                patch.colours[i] = uint8_t(patch.colours[i] >> (8 - bits) << (8 - bits));
        }
    }
}

Figures measureTcomp(const std::vector<cn::PatchData> &patches, size_t triangles, int bits,
                     bool sharedGrid = false)
{
    const cn::Signature vertex = cn::standardVertexSignature(true, true);
    const cn::Signature face = cn::standardFaceSignature();
    cn::EncoderParameters parameters;
    parameters.coordinateBits = bits;
    // The builder's choice: one grid for all patches, so that they meet without cracks.
    cn::tcomp::ModelGrid grid;
    // Every patch's positions go into one grid. The shared grid is used only when requested and
    // when exponent() succeeds and writes parameters.gridExponent.
    for (const cn::PatchData &patch : patches)
        grid.addPatch(patch.positions);
    parameters.sharedGrid = sharedGrid && grid.exponent(bits, parameters.gridExponent);
    const cn::PatchEncoder encoder(parameters);
    std::vector<std::vector<char>> streams(patches.size());
    size_t bytes = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        // A refused patch still adds its stream's size.
        if (!encoder.encode(patches[i], vertex, streams[i]))
            std::fprintf(stderr, "tcomp refused patch %zu\n", i);
        bytes += streams[i].size();
    }
    // Only decoding is timed; encoding happens once, above.
    const double seconds = bestPassSeconds([&]() {
        for (const std::vector<char> &stream : streams) {
            // One decoder per patch, as the patch loader does.
            cn::PatchDecoder decoder(12, 10, 5, 6, 5, 0);
            std::unique_ptr<char[]> raw(
                decoder.decode(vertex, face, stream.data(), uint32_t(stream.size())));
            if (!raw)
                return false;
        }
        return true;
    });
    // The name says whether the shared grid was actually used, not only whether it was requested.
    const std::string name = std::to_string(bits) + (parameters.sharedGrid ? "-bit shared grid" : "-bit cube");
    return {"tcomp (" + name + ")", double(bytes) / double(triangles),
            double(triangles) / seconds / 1e6};
}

Figures measurePeer(tcomp_bench::PeerCodec &codec, const std::vector<cn::PatchData> &patches,
                    size_t triangles)
{
    std::vector<std::vector<char>> streams(patches.size());
    size_t bytes = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        if (!codec.encode(patches[i], streams[i]))
            std::fprintf(stderr, "%s refused patch %zu\n", codec.name(), i);
        bytes += streams[i].size();
    }
    const double seconds = bestPassSeconds([&]() {
        for (const std::vector<char> &stream : streams) {
            if (!codec.decode(stream))
                return false;
        }
        return true;
    });
    // Sizes and rates are per triangle of the whole mesh, so every codec is measured on the same
    // figure.
    return {codec.name(), double(bytes) / double(triangles), double(triangles) / seconds / 1e6};
}

// Mean over patches of log2(patch extent / quantization cell) of tcomp's cube.
double effectiveBits(const std::vector<cn::PatchData> &patches, int bits)
{
    double sum = 0;
    for (const cn::PatchData &patch : patches) {
        float low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            low[a] = high[a] = patch.positions[size_t(a)];
            for (size_t i = size_t(a); i < patch.positions.size(); i += 3) {
                low[a] = std::min(low[a], patch.positions[i]);
                high[a] = std::max(high[a], patch.positions[i]);
            }
        }
        // The patch's largest axis range sets its extent.
        const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
        const int e = int(std::ceil(std::log2(extent)));
        // The cell is ldexp(2, e - bits) = 2^(e + 1 - bits). For an extent of 100, e = 7, and 12
        // bits give log2(100) - 8 + 12, about 10.64.
        sum += std::log2(extent / std::ldexp(2.0, e - bits));
    }
    return sum / double(patches.size());
}

}  // namespace

int main(int argc, char **argv)
{
    tcomp_fixtures::Mesh mesh;
    std::string source = "generated terrain";
    if (argc > 1) {
        source = argv[1];
        if (!tcomp_fixtures::loadWithAssimp(argv[1], mesh)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
    } else {
        mesh = generatedMesh();
    }
    // Patches hold at most 32768 vertices. Colours are quantized before any codec sees them, so
    // all codecs encode the same values.
    std::vector<cn::PatchData> patches = tcomp_fixtures::splitIntoPatches(mesh, 32768);
    quantizeColours(patches);
    size_t triangles = 0;
    for (const cn::PatchData &patch : patches)
        triangles += patch.faceCount();
    std::printf("mesh: %s, %zu vertices, %zu triangles, %zu patches of at most 32768 vertices\n",
                source.c_str(), mesh.vertexCount(), triangles, patches.size());
    std::printf("attributes: position, normal (10 bits), colour (5/6/5 bits); one core\n");
    std::printf("tcomp 12-bit cube: %.2f bits of the patch extent on average\n\n",
                effectiveBits(patches, 12));

    std::vector<Figures> rows;
    // Rows are tcomp at 12 and 13 bits, then 12 bits with a shared grid, then Draco at default and
    // fast speed, then meshoptimizer.
    rows.push_back(measureTcomp(patches, triangles, 12));
    rows.push_back(measureTcomp(patches, triangles, 13));
    rows.push_back(measureTcomp(patches, triangles, 12, true));
    tcomp_bench::DracoCodec dracoDefault(-1), dracoFast(10);
    rows.push_back(measurePeer(dracoDefault, patches, triangles));
    rows.push_back(measurePeer(dracoFast, patches, triangles));
    tcomp_bench::MeshoptCodec meshopt;
    rows.push_back(measurePeer(meshopt, patches, triangles));

    // rows[3] is Draco at its default speed, the baseline for both ratio columns.
    const Figures &draco = rows[3];
    std::printf("%-26s %14s %18s %12s %12s\n", "codec", "bytes/triangle", "decode Mtri/s",
                "size/draco", "rate/draco");
    for (const Figures &row : rows)
        std::printf("%-26s %14.3f %18.2f %12.2f %12.2f\n", row.name.c_str(), row.bytesPerTriangle,
                    row.millionTrianglesPerSecond, row.bytesPerTriangle / draco.bytesPerTriangle,
                    row.millionTrianglesPerSecond / draco.millionTrianglesPerSecond);
    return 0;
}
