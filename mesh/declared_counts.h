#pragma once
// Plausibility of the header of a PLY or OFF file, checked before Assimp
// reads the file: Assimp allocates by the declared counts, so a forged header
// (OutOfMemory.off, a truncated binary PLY) would make it exhaust the memory,
// and it reads a PLY without "end_header" for ever.
#include <QString>

enum class DeclaredCounts {
    Fit,       // plausible, or a file of another kind
    Malformed, // a PLY header that never ends
    TooLarge,  // more data declared than the file holds
};

// Checks the header, recognised by the file's contents, against its size.
DeclaredCounts checkDeclaredCounts(const QString &path, qint64 fileSize);
