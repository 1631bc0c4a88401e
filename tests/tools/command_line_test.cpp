// The tool's command line, and the tool itself run as a program.
#include "tools/command_line.h"

#include "tests/tools/model_reader.h"
#include "tests/tools/test_meshes.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

cn::CommandLine parse(const QString &line)
{
    // Splits on single spaces and drops empty pieces, so each word becomes one argument.
    return cn::parseCommandLine(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

} // namespace

TEST(CommandLine, FilesAndOptions)
{
    // Two files and nothing else: a build with defaults, no compression and 2048 triangles per
    // patch.
    cn::CommandLine line = parse("in.ply out.crn");
    ASSERT_EQ(line.action, cn::CommandLine::Action::Build);
    EXPECT_EQ(line.input, "in.ply");
    EXPECT_EQ(line.output, "out.crn");
    EXPECT_FALSE(line.options.compress);
    EXPECT_EQ(line.options.patchTriangles, 2048u);

    // Options may come before, between and after the two file names.
    line = parse("--compress in.stl --patch-triangles 1000 --position-bits 16 --normal-bits 8 "
                 "--colour-bits 8,8,8 --no-normals --no-colors --threads 3 --group-size 8 --quiet --on-disk --vertex-memory 3 out.crn");
    ASSERT_EQ(line.action, cn::CommandLine::Action::Build) << line.error.toStdString();
    EXPECT_EQ(line.input, "in.stl");
    EXPECT_EQ(line.output, "out.crn");
    EXPECT_TRUE(line.options.compress);
    EXPECT_EQ(line.options.patchTriangles, 1000u);
    EXPECT_EQ(line.options.encoding.coordinateBits, 16);
    EXPECT_EQ(line.options.encoding.normalBits, 8);
    // "--colour-bits 8,8,8" is checked through its green part.
    EXPECT_EQ(line.options.encoding.greenBits, 8);
    EXPECT_EQ(line.options.normals, cn::BuildOptions::Attribute::Off);
    EXPECT_EQ(line.options.colours, cn::BuildOptions::Attribute::Off);
    EXPECT_EQ(line.options.threads, 3u);
    EXPECT_EQ(line.options.groupSize, 8u);
    EXPECT_TRUE(line.options.quiet);
    EXPECT_EQ(line.options.storage, cn::BuildOptions::Storage::Disk);
    // --vertex-memory is given in MiB: 3 becomes 3 << 20 bytes.
    EXPECT_EQ(line.options.vertexMemory, uint64_t(3) << 20);
    EXPECT_EQ(parse("in.ply out.crn --in-memory").options.storage, cn::BuildOptions::Storage::Memory);

    // --help is honoured even without an output file.
    EXPECT_EQ(parse("in.ply --help").action, cn::CommandLine::Action::Help);
}

TEST(CommandLine, MistakesAreReportedNotGuessed)
{
    // Each line has one mistake: a missing output, an extra file, an unknown option, an option
    // with no value, a value out of range or not an integer, position bits out of range with or
    // without --compress, an incomplete colour list, and zero threads.
    for (const char *wrong : {"in.ply", "in.ply out.crn extra", "in.ply out.crn --fast", "in.ply out.crn --patch-triangles",
                              "in.ply out.crn --patch-triangles 8", "in.ply out.crn --patch-triangles 70000",
                              "in.ply out.crn --patch-triangles 1e3", "in.ply out.crn --compress --position-bits 22",
                              "in.ply out.crn --position-bits 10", "in.ply out.crn --compress --colour-bits 5,6",
                              "in.ply out.crn --threads 0"}) {
        const cn::CommandLine line = parse(QString::fromLatin1(wrong));
        EXPECT_EQ(line.action, cn::CommandLine::Action::Error) << wrong;
        EXPECT_FALSE(line.error.isEmpty()) << wrong;
    }
}

namespace {

struct ToolRun
{
    // Stays -1 when the tool did not finish or did not exit normally.
    int code = -1;
    QString out, err;
};

// Runs the built tool and waits without a time limit; a crash gives code -1, otherwise the exit
// code, with both output streams decoded in the local encoding.
ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VEDUTA_BINARY_DIR "/tools/cairn-build"), arguments);
    ToolRun run;
    if (!process.waitForFinished(-1))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

TEST(CairnBuildTool, BuildsAndSummarises)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("sphere.ply"), output = dir.filePath("sphere.crn");
    ASSERT_TRUE(buildtest::writePly(buildtest::bumpySphere(30), input));
    // The summary must count the 7200 triangles of bumpySphere(30) as input.
    const ToolRun run = runTool({input, output, "--patch-triangles", "500"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    for (const char *key : {"levels: ", "nodes: ", "patches: ", "triangles: 7200 input", "time: "})
        EXPECT_TRUE(run.out.contains(QLatin1String(key))) << key << "\n" << run.out.toStdString();
    // The summary's byte count must equal the size of the written file.
    EXPECT_TRUE(run.out.contains(QStringLiteral("bytes: %1\n").arg(QFileInfo(output).size())));

    // Vertices without faces: a point cloud, raw and compressed.
    buildtest::TestMesh cloud = buildtest::bumpySphere(20);
    // Dropping the triangles leaves vertices only.
    cloud.triangles.clear();
    const QString points = dir.filePath("points.ply");
    ASSERT_TRUE(buildtest::writePly(cloud, points));
    // Builds once with --quiet and once with --compress; each must report the input points, one
    // per three coordinates, and read back with matching positions.
    for (const char *compress : {"--quiet", "--compress"}) {
        const ToolRun built = runTool({points, output, "--patch-triangles", "100", compress});
        ASSERT_EQ(built.code, 0) << built.err.toStdString();
        EXPECT_TRUE(built.out.contains(QStringLiteral("points: %1 input").arg(cloud.positions.size() / 3)))
            << built.out.toStdString();
        buildtest::ReadModel model;
        ASSERT_TRUE(buildtest::readModel(output, cloud, model));
        EXPECT_TRUE(model.verticesFound && model.positionsAgree) << compress;
        EXPECT_GT(model.nodes.size(), 3u);
        // A point model has no index face.
        EXPECT_FALSE(model.header.face[cn::Signature::kIndices].present());
    }
}

TEST(CairnBuildTool, FailuresEndWithAReasonAndNoModel)
{
    QTemporaryDir dir;
    const QString output = dir.filePath("out.crn");
    ToolRun run = runTool({dir.filePath("missing.ply"), output});
    // Exit code 1 marks a failed build with the reason on stderr; a command line error below gives
    // 2.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("missing.ply")) << run.err.toStdString();
    run = runTool({dir.filePath("mesh.xyz"), output});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("unknown mesh type")) << run.err.toStdString();
    // Neither failure may leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(output));
    // A mesh without triangles or points, and a model that cannot be written.
    const QString nothing = dir.filePath("nothing.ply");
    ASSERT_TRUE(buildtest::writePly(buildtest::TestMesh(), nothing));
    run = runTool({nothing, output});
    EXPECT_EQ(run.code, 1);
    EXPECT_FALSE(run.err.isEmpty());
    const QString sphere = dir.filePath("sphere.ply");
    ASSERT_TRUE(buildtest::writePly(buildtest::bumpySphere(3), sphere));
    // The output's folder does not exist, so writing fails and the message names the output file.
    run = runTool({sphere, dir.filePath("missing/out.crn")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("out.crn")) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    run = runTool({"--bogus"});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains("usage: cairn-build")) << run.err.toStdString();
    run = runTool({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains("--patch-triangles"));
}

TEST(CairnBuildTool, AnInterruptedBuildLeavesNoModel)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("sphere.ply"), output = dir.filePath("sphere.crn");
    // A large sphere and a single thread keep the build running long enough to be interrupted.
    ASSERT_TRUE(buildtest::writePly(buildtest::bumpySphere(250), input));
    QProcess process;
    process.start(QStringLiteral(VEDUTA_BINARY_DIR "/tools/cairn-build"), {input, output, "--threads", "1"});
    ASSERT_TRUE(process.waitForStarted());
    const QString partial = output + ".partial";
    // Polls in 1 ms steps until the .partial file shows the build is writing, or until the tool
    // has already ended.
    while (!QFileInfo::exists(partial) && process.state() == QProcess::Running)
        QThread::msleep(1);
    ASSERT_EQ(process.state(), QProcess::Running) << "the build ended before it could be interrupted";
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(-1));
    // 130 is 128 plus SIGINT's number 2, the usual exit code of a process stopped by an interrupt.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(process.readAllStandardError().contains("interrupted, no model written"));
    // Neither the final model nor the partial file may remain.
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(partial));
}
