#pragma once
// VMI: the viewer's own binary dump of a PolyMesh (layout in vmi_reader.cpp).
#include <QString>

#include <cstdint>

struct PolyMesh;

namespace vmi {

const char magic[4] = {'V', 'M', 'I', 'M'};
const uint32_t version = 1;
const int headerSize = 16;
const int vertexRecordSize = 32;
const int faceRecordSize = 28;

enum ReadError {
    NoError = 0,
    CannotOpen,
    NotVmi,
    UnsupportedVersion,
    WrongSize,
    BadFaceIndex,
    OutOfMemory,
    ReadErrorCount
};

int read(PolyMesh &mesh, const QString &path);
// Writes the live and deleted elements alike; false when the file cannot be written.
bool write(const PolyMesh &mesh, const QString &path);

} // namespace vmi
