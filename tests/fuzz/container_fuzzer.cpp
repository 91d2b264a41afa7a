// libFuzzer target over the container readers alone (ours for AVI,
// libavformat for the rest): open the input's video stream and read every
// packet forwards, then backwards, each read after the first a seek. No
// decoding, so it reaches deeper into parsing, indexing and seeking in the
// same time.

#include "container/video_source.h"
#include "fuzz_service.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

// Backwards reads each cost a seek; this many keeps an input fast.
static const uint32_t max_backward_reads = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if (!initialised) {
        fuzz_cap_library_allocations();
        initialised = true;
    }
    int fd = fuzz_input_file(data, size, "container_fuzz_input");
    if (fd < 0)
        return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    video_source source;
    if (video_source_open(path, 0, &source) == AVIERR_OK) {
        packet_data packet;
        uint32_t count = (uint32_t)source.index.packets.size();
        for (uint32_t p = 0; p <= count; p++)
            video_source_read(&source, p, &packet);
        for (uint32_t i = 0; i < count && i < max_backward_reads; i++)
            video_source_read(&source, count - 1 - i, &packet);
        video_source_close(&source);
    }
    close(fd);
    return 0;
}
