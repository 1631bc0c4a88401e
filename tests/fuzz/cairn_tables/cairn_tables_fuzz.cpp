// Fuzz target: a whole .crn file in memory goes through the model's loading
// phases (header, patch table, node/link index) and, once ready, every patch
// is read, decoded and reordered. Nothing in the bytes may crash, assert,
// leak or read out of bounds.
#include "cairn/cairn.h"
#include "tests/cairn/model/memory_source.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

const uint32_t kMaxPatches = 32; // bounds the work per input

void discardMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(discardMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cn::Cairn model;
    model.open(new testsupport::MemorySource(QByteArray(reinterpret_cast<const char *>(data), int(size))), true);
    if (model.phase() != 3)
        return 0;
    const uint32_t patches = uint32_t(model.patches().size());
    for (uint32_t p = 0; p < patches && p < kMaxPatches; ++p) {
        const cn::PatchView view = model.loadPatch(p);
        if (view.valid())
            model.releasePatch(p, view.mem);
    }
    return 0;
}
