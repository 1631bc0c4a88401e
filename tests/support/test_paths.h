#pragma once
// Where tests find the repository's files and a scratch folder of their own.
#include <QString>

namespace testsupport {

// A path inside the source tree, e.g. sourcePath("tests/base/data/x.sli").
QString sourcePath(const QString &relative);

// Debian's assimp-testmodels folder (real meshes nobody here wrote).
QString assimpModelsDir();

} // namespace testsupport
