// libFuzzer target over the whole video service, as the player drives it:
// open (our AVI reader or libavformat, by the file's first bytes),
// information, a frame decoder, frames 0, 1, the last and one chosen by the
// input, then close and release.

#include "fuzz_service.h"

#include <stddef.h>
#include <stdint.h>

static void read_frames(PAVISTREAM, PGETFRAME decoder, const AVISTREAMINFOA &info, const uint8_t *data,
                        size_t size)
{
    uint32_t length = info.dwLength;
    uint32_t chosen = (uint32_t)fuzz_tail_value(data, size, 4);
    uint32_t frames[4] = {0, 1, length - 1, length > 0 ? chosen % length : 0};
    for (uint32_t n : frames)
        fuzz_read_frame(decoder, n);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Decoder threads as the player has them; pictures up to 4K (4096 x
    // 2304), large enough for the paths only large pictures take.
    fuzz_service_run(data, size, fuzz_settings{4096 * 2304, 0}, read_frames);
    return 0;
}
