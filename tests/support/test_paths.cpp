/*
 * Builds paths from the source folder fixed at compile time and a fixed system models folder.
 */
#include "tests/support/test_paths.h"

namespace testsupport {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(VEDUTA_SOURCE_DIR "/") + relative;
}

QString assimpModelsDir()
{
    return QStringLiteral("/usr/share/assimp/models");
}

} // namespace testsupport
