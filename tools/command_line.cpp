/*
 * Turns the program's arguments into a CommandLine: the action, the input and output paths, the
 * BuildOptions and any error text. parseCommandLine walks the arguments once. Bare words are
 * collected as files, and each "--" option goes to readOption, which may consume the next argument
 * as its value through readNumber or readColourBits. The first bad option stops parsing and leaves
 * the action at Error. Checks that span several arguments, the file count and the "-bits" options
 * needing --compress, run after the walk. usageText documents the same options and ranges.
 */
#include "tools/command_line.h"

namespace cn {

namespace {

// One option that takes a number within [low, high].
bool readNumber(const QStringList &arguments, int &i, long low, long high, long &value, QString &error)
{
    // i points at the option name; on success it is left on the value, so the caller's loop steps
    // past both.
    const QString name = arguments[i];
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    bool ok = false;
    // The value is consumed even when invalid; parsing then stops anyway. A non-number such as
    // "abc" fails toLong and gets the same range message.
    value = arguments[++i].toLong(&ok);
    if (!ok || value < low || value > high) {
        error = QStringLiteral("%1 takes a whole number from %2 to %3").arg(name).arg(low).arg(high);
        return false;
    }
    return true;
}

// --colour-bits R,G,B
bool readColourBits(const QStringList &arguments, int &i, EncoderParameters &encoding, QString &error)
{
    // With no value left, the list is empty, which fails the three-part check. "5,6" or "9,6,5"
    // fail too; only three numbers from 1 to 8 pass.
    const QStringList parts = i + 1 < arguments.size() ? arguments[i + 1].split(QLatin1Char(',')) : QStringList();
    int bits[3] = {0, 0, 0};
    bool ok = parts.size() == 3;
    for (int c = 0; ok && c < 3; ++c) {
        bits[c] = parts[c].toInt(&ok);
        ok = ok && bits[c] >= 1 && bits[c] <= 8;
    }
    if (!ok) {
        error = QStringLiteral("--colour-bits takes three numbers from 1 to 8, such as 5,6,5");
        return false;
    }
    // The value is consumed only on success, and the three channels are set together, never
    // partly.
    ++i;
    encoding.redBits = bits[0];
    encoding.greenBits = bits[1];
    encoding.blueBits = bits[2];
    return true;
}

bool readOption(const QStringList &arguments, int &i, CommandLine &line)
{
    BuildOptions &o = line.options;
    const QString &a = arguments[i];
    long value = 0;
    if (a == QLatin1String("--compress"))
        o.compress = true;
    else if (a == QLatin1String("--no-normals"))
        o.normals = BuildOptions::Attribute::Off;
    else if (a == QLatin1String("--no-colours") || a == QLatin1String("--no-colors"))
        o.colours = BuildOptions::Attribute::Off;
    else if (a == QLatin1String("--quiet"))
        o.quiet = true;
    else if (a == QLatin1String("--on-disk"))
        o.storage = BuildOptions::Storage::Disk;
    else if (a == QLatin1String("--in-memory"))
        o.storage = BuildOptions::Storage::Memory;
    else if (a == QLatin1String("--patch-triangles")) {
        if (!readNumber(arguments, i, BuildOptions::MIN_PATCH_TRIANGLES, BuildOptions::MAX_PATCH_TRIANGLES, value, line.error))
            return false;
        o.patchTriangles = uint32_t(value);
    } else if (a == QLatin1String("--group-size")) {
        if (!readNumber(arguments, i, 2, 64, value, line.error))
            return false;
        o.groupSize = uint32_t(value);
    } else if (a == QLatin1String("--position-bits")) {
        if (!readNumber(arguments, i, 1, 21, value, line.error))
            return false;
        o.encoding.coordinateBits = int(value);
    } else if (a == QLatin1String("--normal-bits")) {
        if (!readNumber(arguments, i, 2, 15, value, line.error))
            return false;
        o.encoding.normalBits = int(value);
    } else if (a == QLatin1String("--colour-bits") || a == QLatin1String("--color-bits")) {
        // Returns directly, since readColourBits sets the error itself.
        return readColourBits(arguments, i, o.encoding, line.error);
    } else if (a == QLatin1String("--vertex-memory")) {
        // Megabytes, shifted into bytes: 1024 gives 1 GiB. Zero is allowed and puts all vertex
        // work of a build on disk into scratch files.
        if (!readNumber(arguments, i, 0, long(1) << 30, value, line.error))
            return false;
        o.vertexMemory = uint64_t(value) << 20;
    } else if (a == QLatin1String("--threads")) {
        if (!readNumber(arguments, i, 1, 256, value, line.error))
            return false;
        o.threads = unsigned(value);
    } else {
        line.error = QStringLiteral("unknown option %1").arg(a);
        return false;
    }
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList files;
    bool quantization = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Help wins wherever it appears, unless an earlier option already failed and ended
        // parsing.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        // Anything not starting with "--", including "-x" and a bare "--", counts as a file name.
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            files << a;
            continue;
        }
        // Any option ending in "-bits" counts, both spellings of the colour option included;
        // invalid ones have already ended parsing.
        quantization = quantization || a.endsWith(QLatin1String("-bits"));
        if (!readOption(arguments, i, line))
            return line;
    }
    // Exactly two files: input first, output second, wherever the options fall among them.
    if (files.size() != 2) {
        line.error = QStringLiteral("expected an input mesh and an output file");
        return line;
    }
    // Checked after the walk, so --compress may come after the bit options.
    if (quantization && !line.options.compress) {
        line.error = QStringLiteral("the --*-bits options set the quantization of --compress");
        return line;
    }
    line.input = files[0];
    line.output = files[1];
    line.action = CommandLine::Action::Build;
    return line;
}

QString usageText()
{
    return QStringLiteral(
        "usage: cairn-build input.{ply,obj,stl,off,vmi} output.crn [options]\n"
        "Builds a multiresolution model for the viewer from a triangle mesh, or from\n"
        "a point cloud (a file with vertices and no faces).\n"
        "\n"
        "  --compress             store patches in the compressed form\n"
        "  --position-bits B      compressed positions: bits per axis within a patch (1-21, default 12)\n"
        "  --normal-bits B        compressed normals: bits (2-15, default 10)\n"
        "  --colour-bits R,G,B    compressed colours: bits per channel (1-8 each, default 5,6,5)\n"
        "  --patch-triangles N    most triangles (points) of one patch (16-65535, default 2048)\n"
        "  --group-size N         patches simplified together (2-64, default 4)\n"
        "  --no-normals           leave vertex normals out\n"
        "  --no-colours           leave vertex colours out\n"
        "  --threads N            worker threads (default: one per processor)\n"
        "  --on-disk              keep the triangles in scratch files next to the output while\n"
        "                         building (binary PLY input; the default from 33 554 432 triangles)\n"
        "  --vertex-memory MB     on disk: most memory for welding the positions and summing the\n"
        "                         normals in memory, the fastest way; larger meshes have that done\n"
        "                         in scratch files too (default: a quarter of the physical memory)\n"
        "  --in-memory            keep them in memory, however many there are\n"
        "  --quiet                no progress bar\n"
        "  --help                 this text\n");
}

} // namespace cn
