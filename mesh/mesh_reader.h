#pragma once
// One mesh file reader: the file ending it serves, its read operation and its
// own table of error messages, indexed by the code the read returns.
#include <QString>

struct PolyMesh;

struct MeshReader
{
    const char *ending;                                // compared without regard to case
    int (*open)(PolyMesh &mesh, const QString &path); // 0 on success, else an error code
    const char *const *messages;                       // messages[code]; messages[0] is success
    int messageCount;

    // The table's message for code, "Unknown error" for a code outside it.
    QString errorMessage(int code) const;
};

// The readers in dispatch order: PLY, STL, OFF, OBJ, VMI.
extern const MeshReader plyReader;
extern const MeshReader stlReader;
extern const MeshReader offReader;
extern const MeshReader objReader;
extern const MeshReader vmiReader;

// The first reader whose ending ends the file name; null for an unknown type.
const MeshReader *readerForFile(const QString &fileName);

// Reads path into mesh with the reader its name selects and writes the
// reader's message ("Unknown type" for no reader) to the debug log when the
// read fails. Returns the reader's code, -1 for an unknown type.
int importMesh(PolyMesh &mesh, const QString &path);
