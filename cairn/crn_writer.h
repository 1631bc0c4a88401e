#pragma once
// Writes a .crn model file: header, patches (each at a 256-byte boundary, raw
// or compressed), then the patch table and the node/link index. Patches are
// streamed to the file as they are added, the tables written by `finish`.
//
//   cn::CrnWriter writer(path);
//   writer.begin(options);
//   writer.addPatch(patch);         // once per patch, index 0, 1, ...
//   writer.finish(nodes, links);
#include "cairn/crn_format.h"
#include "cairn/tcomp/patch_data.h"
#include "cairn/tcomp/patch_encoder.h"

#include <QFile>
#include <QString>

#include <vector>

namespace cn {

class CrnWriter
{
public:
    struct Options
    {
        bool normals = true;
        bool colors = true;
        bool faces = true;       // false: a point cloud
        bool compressed = false; // patches in the tcomp form
        EncoderParameters encoding; // quantization of compressed patches
    };

    static constexpr uint32_t FILE_IDENTIFIER = 0x314e5243; // "CRN1"

    explicit CrnWriter(const QString &path);
    ~CrnWriter();

    bool begin(const Options &options);
    // Appends a patch; returns its index, or -1 (see errorString()).
    int addPatch(const PatchData &mesh);
    // As above with a given bounding sphere and normal cone.
    int addPatch(const PatchData &mesh, const Sphere &sphere, const int16_t cone[4]);
    // Compressed models: quantizes the patches added from then on on one
    // grid fitted to these (the finest patches of the model, about as the
    // coordinate bits ask for them), so that the vertices neighbouring
    // patches share decode alike and no crack opens between them. False
    // when no grid fits; without effect on raw models.
    bool fitSharedGrid(const std::vector<const PatchData *> &finestPatches);
    // Writes the tables and the header. The model's sphere is that of all
    // patches unless given.
    bool finish(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links,
                const Sphere *modelSphere = nullptr);

    const Header &header() const { return m_header; }
    QString errorString() const { return m_error; }

private:
    bool checkMesh(const PatchData &mesh);
    bool checkIndex(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links);
    std::vector<char> encode(const PatchData &mesh);
    std::vector<char> rawBytes(const PatchData &mesh) const;
    bool writeAligned(const std::vector<char> &bytes, PatchRecord &record);
    bool writeTables(const std::vector<NodeRecord> &nodes, const std::vector<LinkRecord> &links);
    Sphere enclosingSphere() const;
    bool failWith(const QString &reason);

    QFile m_file;
    Options m_options;
    Header m_header;
    std::vector<PatchRecord> m_patches;
    float m_lo[3], m_hi[3]; // box of every position written
    bool m_open = false;
    QString m_error;
};

} // namespace cn
