#pragma once
// The on-disk records of a .crn model file and their (de)serialisation.
// Every multi-byte value is little-endian. Parsing never trusts the bytes:
// anything that does not fit is reported as a failure with a reason.
#include "cairn/tcomp/signature.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cn {

struct Sphere
{
    float center[3] = {0, 0, 0};
    float radius = 0;
};

const int HEADER_SIZE = 96;
const int PATCH_RECORD_SIZE = 36;
const int NODE_RECORD_SIZE = 32;
const int LINK_RECORD_SIZE = 8;
const int INDEX_PREAMBLE_SIZE = 8;
const int PATCH_ALIGNMENT = 256;
const uint8_t COMPRESSION_TCOMP = 2;

struct Header
{
    uint32_t magic = 0;
    Signature vertex;
    Signature face;
    uint8_t compression = 0;
    uint32_t patch_count = 0;
    uint32_t index_size = 0;
    uint64_t totals[2] = {0, 0};
    Sphere sphere;
    uint64_t patch_table_offset = 0;
    uint64_t index_offset = 0;

    Header() { sphere.radius = -1.0f; }
    bool compressed() const { return compression == COMPRESSION_TCOMP; }
};

struct PatchRecord
{
    uint32_t offset = 0; // in units of PATCH_ALIGNMENT bytes
    uint32_t size = 0;   // bytes
    uint32_t reserved = 0;
    Sphere sphere;
    int16_t cone[4] = {0, 0, 0, 0};

    uint64_t byteOffset() const { return uint64_t(offset) * PATCH_ALIGNMENT; }
};

struct NodeRecord
{
    Sphere sphere;
    float error = 0;
    uint32_t reserved = 0;
    uint32_t first_link = 0;
    uint32_t end_link = 0;
};

struct LinkRecord
{
    uint32_t node = 0;  // child node index
    uint32_t patch = 0; // patch drawn between the parent and this child
};

// Parsing. `size` is the number of bytes available at `bytes`.
bool parseHeader(const char *bytes, int size, Header &header, QString *why);
bool parsePatchTable(const char *bytes, int size, uint32_t count, std::vector<PatchRecord> &patches,
                     QString *why);
bool parseIndex(const char *bytes, int size, uint32_t patchCount, std::vector<NodeRecord> &nodes,
                std::vector<LinkRecord> &links, QString *why);

// Size in bytes of a raw patch of nvert vertices and nface faces (with its 4-byte counts).
uint64_t rawPatchSize(const Header &header, uint32_t nvert, uint32_t nface);

// Serialisation, the exact inverse of parsing.
void writeHeader(const Header &header, char *out /* HEADER_SIZE bytes */);
void writePatchRecord(const PatchRecord &patch, char *out /* PATCH_RECORD_SIZE bytes */);
void writeNodeRecord(const NodeRecord &node, char *out /* NODE_RECORD_SIZE bytes */);
void writeLinkRecord(const LinkRecord &link, char *out /* LINK_RECORD_SIZE bytes */);

} // namespace cn
