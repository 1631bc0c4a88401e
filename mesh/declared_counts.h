#pragma once
// Plausibility of the element counts a PLY or OFF header declares, checked
// before Assimp reads the file: Assimp allocates by those counts, so a forged
// header (OutOfMemory.off) would make it exhaust the memory.
#include <QString>

// False when the header, recognised by its contents, declares more elements
// than the file has bytes. Files of other kinds pass.
bool declaredCountsFit(const QString &path, qint64 fileSize);
