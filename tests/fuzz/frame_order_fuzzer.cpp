// libFuzzer target over the whole video service, reading the frames in an
// order the input chooses: forwards, backwards, at random, or in strides
// that cross key frames. Each order makes the service order segments and
// restart its decoder differently, on damaged files too.

#include "api/avi_testing.h"
#include "fuzz_service.h"

#include <stddef.h>
#include <stdint.h>

// Enough reads to cross several segments both ways.
static const uint32_t max_reads = 32;
// Each read may decode its whole segment again, so reads stop once the
// pictures decoded add up to this many pixels, each counted as at least
// min_picture_cost for its fixed costs (about a quarter of a second under
// the sanitizers): long segments of large pictures are slow, not stuck.
static const uint64_t max_pixels_decoded = (uint64_t)1 << 22;
static const uint64_t min_picture_cost = (uint64_t)1 << 14;
// Packets that give no picture cost no pixels but still their time (about
// 25 us each under the sanitizers): a read that finds no picture goes
// through its whole segment, and 32 reads back through 2,900 damaged
// one-byte packets took two seconds.
static const uint64_t max_packets_fed = 8192;

static void read_frames(PAVISTREAM stream, PGETFRAME decoder, const AVISTREAMINFOA &info, const uint8_t *data,
                        size_t size)
{
    uint32_t length = info.dwLength;
    if (length == 0) {
        fuzz_read_frame(decoder, 0);
        return;
    }
    // Pictures may be larger than the container says (up to the limit).
    uint64_t width = info.rcFrame.right > 0 ? (uint64_t)info.rcFrame.right : 1;
    uint64_t height = info.rcFrame.bottom > 0 ? (uint64_t)info.rcFrame.bottom : 1;
    uint64_t picture_pixels = width * height > min_picture_cost ? width * height : min_picture_cost;
    // The last byte picks the order, the seven before it steer it.
    uint64_t tail = fuzz_tail_value(data, size, 8);
    unsigned order = (unsigned)(tail & 3);
    uint64_t steer = tail >> 8;
    uint32_t reads = length < max_reads ? length : max_reads;
    uint32_t stride = (uint32_t)(steer % 7) + 2;
    uint32_t n = (uint32_t)(steer % length);
    for (uint32_t i = 0; i < reads && avi_stream_decode_count(stream) * picture_pixels < max_pixels_decoded &&
                         avi_stream_packets_fed(stream) < max_packets_fed;
         i++) {
        switch (order) {
        case 0:  // forwards, as playing does
            n = i;
            break;
        case 1:  // backwards from the last frame, as stepping back does
            n = length - 1 - i;
            break;
        case 2:  // at random, some frames twice
            steer = steer * 6364136223846793005u + 1442695040888963407u;
            n = (uint32_t)((steer >> 33) % length);
            break;
        default:  // strides forwards then back, across segment borders
            n = (uint32_t)(((uint64_t)n + (i % 2 == 0 ? stride : length - 1)) % length);
            break;
        }
        uint64_t pixels = fuzz_read_frame(decoder, n);
        if (pixels > picture_pixels)
            picture_pixels = pixels;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // This target is about order, the other about pictures as the player
    // decodes them: small pictures and one decoder thread let many decodes
    // fit the time limit, and make every run repeatable.
    fuzz_service_run(data, size, fuzz_settings{1024 * 1024, 1}, read_frames);
    return 0;
}
