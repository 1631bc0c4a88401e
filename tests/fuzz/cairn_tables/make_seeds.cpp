// Writes the seed corpus of the table loader's fuzz target:
//   cairn_tables_make_seeds <corpus folder>
// Small well-formed models of every kind (valid_*) and a few damaged ones.
#include "cairn/crn_writer.h"
#include "tests/cairn/model/model_fixtures.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes one model file in this order: begin with the options, add the patches in turn, then
// finish with an index built for that many patches. It returns false at the first step that fails:
// begin, a negative addPatch result, or finish.
bool write(const QString &path, const std::vector<cn::PatchData> &patches, const cn::CrnWriter::Options &options)
{
    cn::CrnWriter writer(path);
    if (!writer.begin(options))
        return false;
    for (const cn::PatchData &patch : patches)
        if (writer.addPatch(patch) < 0)
            return false;
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;
    testsupport::threeLevelIndex(int(patches.size()), nodes, links);
    return writer.finish(nodes, links);
}

// Copies a model with one byte changed; `at` counts from the index block when fromIndex is set.
bool damage(const QString &from, const QString &to, int at, char value, bool fromIndex = false)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    cn::Header header;
    // The header is parsed only to learn index_offset; a file whose header does not parse gives
    // false instead of a seed.
    if (!cn::parseHeader(bytes.constData(), bytes.size(), header, nullptr))
        return false;
    if (fromIndex)
        at += int(header.index_offset);
    // An offset at or past the end gives false, so the copy always keeps the original length.
    if (at >= bytes.size())
        return false;
    bytes[at] = value;
    QFile out(to);
    // True only when the whole changed copy was written.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly one argument is taken. Otherwise the usage is printed and the exit code is 2, which
    // differs from the 1 used for a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    using testsupport::gridPatch;
    // raw keeps the default Options, packed turns on compression, and cloud turns off faces,
    // normals and colours for a point model.
    cn::CrnWriter::Options raw;
    cn::CrnWriter::Options packed;
    packed.compressed = true;
    cn::CrnWriter::Options cloud;
    cloud.faces = cloud.normals = cloud.colors = false;
    cn::PatchData points = gridPatch(4, 3, 0, false, false);
    // With its faces cleared the patch is vertices only, matching the cloud options it is written
    // with.
    points.faces.clear();

    // The valid seeds are chained with &&, so the first failure skips the rest. They must be
    // written before the damaged seeds, which are copied from them.
    bool ok = write(dir.filePath("valid_raw.crn"), {gridPatch(3, 3, 0, true, true), gridPatch(4, 3, 5, true, true, true)}, raw)
              && write(dir.filePath("valid_compressed.crn"),
                       {gridPatch(3, 3, 0, true, true), gridPatch(4, 3, 5, true, true, true)}, packed)
              && write(dir.filePath("valid_points.crn"), {points}, cloud)
              && write(dir.filePath("valid_fan.crn"), {testsupport::fanPatch(256, false, false)},
                       [] { cn::CrnWriter::Options o; o.normals = o.colors = false; return o; }());
    // With fromIndex set, bad_link changes the byte 8 + 3 * 32 + 4 = 108 past index_offset to 9.
    // bad_stream sets absolute offset 256 + 9 = 265 of the compressed model to 0xff.
    ok = ok && damage(dir.filePath("valid_raw.crn"), dir.filePath("bad_link.crn"), 8 + 3 * 32 + 4, 9, true)
         && damage(dir.filePath("valid_compressed.crn"), dir.filePath("bad_stream.crn"), 256 + 9, char(0xff));
    if (!ok)
        std::fprintf(stderr, "could not write the seeds\n");
    // Exits with 0 only when every seed was written.
    return ok ? 0 : 1;
}
