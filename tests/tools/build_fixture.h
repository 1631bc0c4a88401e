#pragma once
// Builds models of test meshes into a temporary folder and reads them back.
#include "tests/tools/model_reader.h"
#include "tests/tools/test_meshes.h"
#include "tools/build_options.h"
#include "tools/cairn_builder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace buildtest {

class BuildFixture : public ::testing::Test
{
protected:
    // Writes the mesh as `ending` ("ply" or "stl"), builds it and reads the
    // model back; false (with a test failure) when any step fails.
    bool buildAndRead(const TestMesh &mesh, const cn::BuildOptions &options, ReadModel &model,
                      const char *ending = "ply")
    {
        const QString input = dir.filePath(QStringLiteral("mesh.%1").arg(QLatin1String(ending)));
        const QString output = dir.filePath(QStringLiteral("model%1.crn").arg(++m_builds));
        const bool written = QLatin1String(ending) == QLatin1String("stl") ? writeStl(mesh, input) : writePly(mesh, input);
        EXPECT_TRUE(written);
        cn::CairnBuilder builder(options);
        if (!builder.build(input, output)) {
            ADD_FAILURE() << builder.errorString().toStdString();
            return false;
        }
        summary = builder.summary();
        lastOutput = output;
        return readModel(output, mesh, model);
    }

    static cn::BuildOptions smallPatches(uint32_t triangles, uint32_t groupSize = 4)
    {
        cn::BuildOptions options;
        options.patchTriangles = triangles;
        options.groupSize = groupSize;
        options.quiet = true;
        return options;
    }

    QTemporaryDir dir;
    cn::BuildSummary summary;
    QString lastOutput;

private:
    int m_builds = 0;
};

} // namespace buildtest
