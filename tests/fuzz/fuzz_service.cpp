#include "fuzz_service.h"

#include "api/avi_testing.h"
#include "cache/picture_memory.h"
#include "decode/codec_open.h"
#include "decode/dib_layout.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

void fuzz_cap_library_allocations()
{
    av_max_alloc((size_t)256 << 20);
}

int fuzz_input_file(const uint8_t *data, size_t size, const char *name)
{
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += (size_t)n;
    }
    return fd;
}

uint64_t fuzz_tail_value(const uint8_t *data, size_t size, size_t bytes)
{
    uint64_t v = 0;
    for (size_t i = 0; i < bytes && i < 8 && i < size; i++)
        v = v << 8 | data[size - 1 - i];
    return v;
}

namespace {

// Reads every byte the player would copy: the header, then the rows of a
// 24-bit picture of the header's size. Returns the pixel count. The bytes
// go through memcpy in blocks, which the sanitizer checks a range at a
// time rather than a byte at a time.
uint64_t read_whole_dib(const BITMAPINFOHEADER *dib)
{
    uint64_t width = dib->biWidth < 0 ? 0 : (uint64_t)dib->biWidth;
    uint64_t height = dib->biHeight < 0 ? 0 - (uint64_t)(int64_t)dib->biHeight : (uint64_t)dib->biHeight;
    uint64_t stride = (width * 3 + 3) / 4 * 4;
    uint64_t bytes = stride * height;
    const uint8_t *pixels = (const uint8_t *)dib + sizeof(BITMAPINFOHEADER);
    static uint8_t block[1 << 16];
    uint8_t sum = 0;
    for (uint64_t at = 0; at < bytes; at += sizeof(block)) {
        size_t n = bytes - at < sizeof(block) ? (size_t)(bytes - at) : sizeof(block);
        memcpy(block, pixels + at, n);
        sum = (uint8_t)(sum + block[n - 1]);
    }
    // Kept so every block read stays a real read.
    static volatile uint8_t sink;
    sink = sum;
    (void)sink;
    return width * height;
}

void initialise_once(const fuzz_settings &settings)
{
    static bool initialised = false;
    if (initialised)
        return;
    initialised = true;
    AVIFileInit();
    fuzz_cap_library_allocations();
    dib_set_max_pixels(settings.max_pixels);
    codec_set_thread_count(settings.decoder_threads);
    // Decoders' complaints would drown the fuzzer's own output.
    if (freopen("/dev/null", "w", stdout) == NULL)
        abort();
}

} // namespace

uint64_t fuzz_read_frame(PGETFRAME decoder, uint32_t n)
{
    const BITMAPINFOHEADER *dib = (const BITMAPINFOHEADER *)AVIStreamGetFrame(decoder, (LONG)n);
    return dib != NULL ? read_whole_dib(dib) : 0;
}

void fuzz_service_run(const uint8_t *data, size_t size, const fuzz_settings &settings,
                      fuzz_frame_reader read_frames)
{
    initialise_once(settings);
    int fd = fuzz_input_file(data, size, "fuzz_input");
    if (fd < 0)
        return;
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);

    PAVISTREAM stream = NULL;
    if (AVIStreamOpenFromFileA(&stream, path, streamtypeVIDEO, 0, OF_READ, NULL) == AVIERR_OK) {
        AVISTREAMINFOA info;
        memset(&info, 0, sizeof(info));
        AVIStreamInfoA(stream, &info, sizeof(info));
        avi_stream_set_cache_budget(stream, (size_t)64 << 20);
        PGETFRAME decoder = AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
        if (decoder != NULL) {
            read_frames(stream, decoder, info, data, size);
            AVIStreamGetFrameClose(decoder);
        }
        AVIStreamRelease(stream);
    }
    close(fd);
    // Pictures live in mappings a leak checker cannot see; released streams
    // must leave none behind.
    if (picture_memory_mapped_bytes() != 0) {
        fprintf(stderr, "picture memory still mapped after release: %zu bytes\n",
                picture_memory_mapped_bytes());
        abort();
    }
}
