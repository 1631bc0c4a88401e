// libFuzzer entry for the tcomp patch decoder.
#include "tests/fuzz/tcomp_decoder/tcomp_decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tcomp_fuzz::decodeAndCheck(data, size);
    return 0;
}
