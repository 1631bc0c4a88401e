/*
 * Wraps Draco and meshoptimizer behind PeerCodec, so the benchmark can encode each patch once and
 * time decoding. The Draco path copies a patch into a draco::Mesh, encodes it with fixed
 * quantization and decodes it back into a new mesh. The meshoptimizer path packs vertices into
 * 16-byte records, reorders them for cache use and writes one stream: a header, the vertex bytes,
 * then the index bytes. MeshoptCodec decodes into member buffers that are resized and overwritten
 * on each call.
 */
#include "bench/tcomp/peer_codecs.h"

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace tcomp_bench {

namespace {

// Passing a null buffer with identity mapping has the mesh allocate its own value buffer for
// num_points values. Value i then belongs to point i, which toDraco relies on when it sets values
// by vertex index.
int addAttribute(draco::Mesh &mesh, draco::GeometryAttribute::Type type, int components,
                 draco::DataType dataType, bool normalized, int componentSize)
{
    draco::GeometryAttribute attribute;
    attribute.Init(type, nullptr, uint8_t(components), dataType, normalized,
                   components * componentSize, 0);
    return mesh.AddAttribute(attribute, true, mesh.num_points());
}

std::unique_ptr<draco::Mesh> toDraco(const cn::PatchData &patch)
{
    auto mesh = std::make_unique<draco::Mesh>();
    const uint32_t n = patch.vertexCount();
    mesh->set_num_points(n);
    const int position =
        addAttribute(*mesh, draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32, false, 4);
    // Absent normals or colours add no attribute; -1 then skips them in the copy loop.
    const int normal = patch.normals.empty()
                           ? -1
                           : addAttribute(*mesh, draco::GeometryAttribute::NORMAL, 3,
                                          draco::DT_FLOAT32, false, 4);
    const int colour = patch.colours.empty()
                           ? -1
                           : addAttribute(*mesh, draco::GeometryAttribute::COLOR, 4,
                                          draco::DT_UINT8, true, 1);
    for (uint32_t i = 0; i < n; ++i) {
        const draco::AttributeValueIndex index(i);
        mesh->attribute(position)->SetAttributeValue(index, &patch.positions[size_t(i) * 3]);
        if (normal >= 0) {
            // Patch normals are int16 scaled to 32767; Draco gets unit floats in [-1, 1].
            const float v[3] = {patch.normals[size_t(i) * 3] / 32767.0f,
                                patch.normals[size_t(i) * 3 + 1] / 32767.0f,
                                patch.normals[size_t(i) * 3 + 2] / 32767.0f};
            mesh->attribute(normal)->SetAttributeValue(index, v);
        }
        if (colour >= 0)
            mesh->attribute(colour)->SetAttributeValue(index, &patch.colours[size_t(i) * 4]);
    }
    // faces holds three indices per triangle, used directly as point indices.
    for (size_t f = 0; f < patch.faces.size(); f += 3)
        mesh->AddFace({draco::PointIndex(patch.faces[f]), draco::PointIndex(patch.faces[f + 1]),
                       draco::PointIndex(patch.faces[f + 2])});
    return mesh;
}

}  // namespace

const char *DracoCodec::name() const
{
    // One string per speed 0 to 10, so each returned pointer stays valid after later calls with
    // other speeds.
    static std::string names[11];
    if (m_speed < 0)
        return "draco (default speed)";
    names[m_speed] = "draco (speed " + std::to_string(m_speed) + ")";
    return names[m_speed].c_str();
}

bool DracoCodec::encode(const cn::PatchData &patch, std::vector<char> &out)
{
    const std::unique_ptr<draco::Mesh> mesh = toDraco(patch);
    draco::Encoder encoder;
    // Positions are quantized to 12 bits and normals to 10. Colours get no setting.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 12);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    if (m_speed >= 0)
        encoder.SetSpeedOptions(m_speed, m_speed);
    draco::EncoderBuffer buffer;
    if (!encoder.EncodeMeshToBuffer(*mesh, &buffer).ok())
        return false;
    out.assign(buffer.data(), buffer.data() + buffer.size());
    return true;
}

bool DracoCodec::decode(const std::vector<char> &in)
{
    draco::DecoderBuffer buffer;
    buffer.Init(in.data(), in.size());
    draco::Decoder decoder;
    auto result = decoder.DecodeMeshFromBuffer(&buffer);
    // A stream that decodes to a mesh with no faces also counts as a failure.
    return result.ok() && result.value()->num_faces() > 0;
}

namespace {

// The stream starts with this header so decode can size its buffers and find where the index bytes
// begin.
struct Header {
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t vertexBytes;
};

// 16-byte vertex: 12-bit positions in the patch box, 10-bit normals, colour.
struct QuantizedVertex {
    uint16_t position[3];
    int16_t normal[3];
    uint8_t colour[4];
};

std::vector<QuantizedVertex> quantize(const cn::PatchData &patch)
{
    float low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis's range starts from the first vertex, so the patch must have at least one
        // vertex.
        low[axis] = high[axis] = patch.positions[size_t(axis)];
        for (size_t i = size_t(axis); i < patch.positions.size(); i += 3) {
            low[axis] = std::min(low[axis], patch.positions[i]);
            high[axis] = std::max(high[axis], patch.positions[i]);
        }
    }
    // One extent for all axes makes the box a cube sized by the longest side. The 1e-30 floor
    // avoids dividing by zero when every vertex is the same point.
    float extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-30f});
    std::vector<QuantizedVertex> vertices(patch.vertexCount());
    for (size_t i = 0; i < vertices.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            // Each coordinate maps to 0..4095: the low corner gives 0 and the far end of the
            // longest axis gives 4095.
            vertices[i].position[axis] = uint16_t(
                std::lround((patch.positions[i * 3 + size_t(axis)] - low[axis]) / extent * 4095.0f));
            vertices[i].normal[axis] =
                patch.normals.empty() ? 0 : int16_t(std::lround(patch.normals[i * 3 + size_t(axis)] / 64.0));
        }
        for (int k = 0; k < 4; ++k)
            vertices[i].colour[k] = patch.colours.empty() ? 0 : patch.colours[i * 4 + size_t(k)];
    }
    return vertices;
}

}  // namespace

bool MeshoptCodec::encode(const cn::PatchData &patch, std::vector<char> &out)
{
    std::vector<QuantizedVertex> vertices = quantize(patch);
    std::vector<unsigned> indices(patch.faces.begin(), patch.faces.end());
    // Reorders triangles for the vertex cache in place. The fetch step then renumbers vertices in
    // first-use order and returns how many are referenced; unreferenced ones are dropped by the
    // resize.
    meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), vertices.size());
    const size_t used = meshopt_optimizeVertexFetch(vertices.data(), indices.data(), indices.size(),
                                                    vertices.data(), vertices.size(),
                                                    sizeof(QuantizedVertex));
    vertices.resize(used);
    // Each output buffer is sized to the library's bound first, then shrunk to the bytes actually
    // written.
    std::vector<unsigned char> vertexBytes(
        meshopt_encodeVertexBufferBound(vertices.size(), sizeof(QuantizedVertex)));
    vertexBytes.resize(meshopt_encodeVertexBuffer(vertexBytes.data(), vertexBytes.size(),
                                                  vertices.data(), vertices.size(),
                                                  sizeof(QuantizedVertex)));
    std::vector<unsigned char> indexBytes(
        meshopt_encodeIndexBufferBound(indices.size(), vertices.size()));
    indexBytes.resize(meshopt_encodeIndexBuffer(indexBytes.data(), indexBytes.size(),
                                                indices.data(), indices.size()));
    const Header header{uint32_t(vertices.size()), uint32_t(indices.size()),
                        uint32_t(vertexBytes.size())};
    out.resize(sizeof(header) + vertexBytes.size() + indexBytes.size());
    std::memcpy(out.data(), &header, sizeof(header));
    std::memcpy(out.data() + sizeof(header), vertexBytes.data(), vertexBytes.size());
    std::memcpy(out.data() + sizeof(header) + vertexBytes.size(), indexBytes.data(),
                indexBytes.size());
    return true;
}

bool MeshoptCodec::decode(const std::vector<char> &in)
{
    Header header;
    std::memcpy(&header, in.data(), sizeof(header));
    // m_vertices holds raw bytes, so its size is the count times the 16-byte stride.
    m_vertices.resize(size_t(header.vertexCount) * sizeof(QuantizedVertex));
    m_indices.resize(header.indexCount);
    const auto *bytes = reinterpret_cast<const unsigned char *>(in.data()) + sizeof(header);
    if (meshopt_decodeVertexBuffer(m_vertices.data(), header.vertexCount, sizeof(QuantizedVertex),
                                   bytes, header.vertexBytes) != 0)
        return false;
    // The index stream is whatever follows the vertex bytes, up to the end of the input; indices
    // are decoded as 16-bit values.
    return meshopt_decodeIndexBuffer(m_indices.data(), header.indexCount, sizeof(uint16_t),
                                     bytes + header.vertexBytes,
                                     in.size() - sizeof(header) - header.vertexBytes) == 0;
}

}  // namespace tcomp_bench
