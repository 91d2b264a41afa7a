/*
 * Measures how many pictures the AVI calls decode to reach frames, and how long that takes. Each
 * stream is opened with its console output caught and read-ahead off. Decodes are then read as the
 * difference in `avi_stream_decode_count` around each `AVIStreamGetFrame`. `random_places` chooses
 * frames in distinct groups for `first_access`, which gets them in turn on one stream. `step_back`
 * reaches a group's last frame, once by walking forward and once by jumping, each on a fresh
 * stream, then steps back with `walk_back`.
 */
#include "bench_clock.h"
#include "frame_walks.h"

#include "api/avi_testing.h"
#include "vfw.h"

#include "console_capture.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <vector>

#include <time.h>

namespace {



// The open's progress line is caught, so it does not run into the figures.
PAVISTREAM open_stream(const std::string &path)
{
    PAVISTREAM s = NULL;
    HRESULT result;
    // `result` is set inside the lambda; `capture_stdout` runs the work even when it cannot catch
    // the output.
    capture_stdout([&]() { result = AVIStreamOpenFromFileA(&s, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL); });
    if (result != AVIERR_OK)
        return NULL;
    // Decodes are counted: none may happen ahead of need, out of sight.
    avi_stream_set_read_ahead(s, false);
    return s;
}


// Steps back from `from` - 1 to `start`; decodes per step, and ms per step.
void walk_back(PAVISTREAM s, PGETFRAME g, long start, long from, double *per_step, double *ms, int *failed)
{
    uint64_t before = avi_stream_decode_count(s);
    double t0 = now_ms();
    // Steps from `from` - 1 down to `start`, e.g. start 0 and from 249 is 249 steps.
    for (long n = from - 1; n >= start; n--)
        if (AVIStreamGetFrame(g, n) == NULL)
            (*failed)++;
    long steps = from - start;
    *ms = steps > 0 ? (now_ms() - t0) / steps : 0;
    *per_step = steps > 0 ? (double)(avi_stream_decode_count(s) - before) / steps : 0;
}

} // namespace

std::vector<long> random_places(long frames, int gop, int samples)
{
    // Groups are rounded up, e.g. 1000 frames at gop 250 gives 4. That puts the first place at 749
    // and the second at 999.
    long groups = (frames + gop - 1) / gop;
    std::vector<long> places = {(groups / 2 + 1) * gop - 1, frames - 1};
    std::set<long> groups_met = {places[0] / gop, places[1] / gop};
    std::mt19937 random(20240601);  // the same places every run
    // The list can stay short of `samples` + 2 when the tries run out before enough unmet groups
    // turn up.
    for (int tries = 0; (int)places.size() < samples + 2 && tries < samples * 100; tries++) {
        long n = (long)(random() % (uint32_t)frames);
        if (groups_met.insert(n / gop).second)
            places.push_back(n);
    }
    return places;
}

bool first_access(const std::string &path, const std::vector<long> &places, access_figures *out)
{
    *out = access_figures();
    PAVISTREAM s = open_stream(path);
    if (s == NULL)
        return false;
    PGETFRAME g = AVIStreamGetFrameOpen(s, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
    if (g == NULL) {
        AVIStreamRelease(s);
        return false;
    }
    double total_ms = 0, total_cpu_ms = 0;
    uint64_t total_decodes = 0;
    for (long n : places) {
        uint64_t before = avi_stream_decode_count(s);
        double t0 = now_ms(), c0 = cpu_ms();
        // With read-ahead off, the counter difference is this access's own decodes.
        if (AVIStreamGetFrame(g, n) == NULL)
            out->failed++;
        double ms = now_ms() - t0;
        // Processor time covers the whole process, decoder threads included.
        total_cpu_ms += cpu_ms() - c0;
        uint64_t decodes = avi_stream_decode_count(s) - before;
        out->accesses++;
        out->max_decodes = std::max(out->max_decodes, decodes);
        out->max_ms = std::max(out->max_ms, ms);
        total_decodes += decodes;
        total_ms += ms;
    }
    out->mean_decodes = (double)total_decodes / out->accesses;
    out->mean_ms = total_ms / out->accesses;
    out->mean_cpu_ms = total_cpu_ms / out->accesses;
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(s);
    return true;
}

bool step_back(const std::string &path, long start, int gop, step_back_figures *out)
{
    *out = step_back_figures();
    long end = start + gop - 1;  // the group's last frame
    // Pass 0 walks forward from `start` to the end; pass 1 gets the end frame alone. Each pass
    // uses a new stream so the first pass's decoded pictures cannot help the second.
    for (int jump = 0; jump < 2; jump++) {
        PAVISTREAM s = open_stream(path);
        if (s == NULL)
            return false;
        PGETFRAME g = AVIStreamGetFrameOpen(s, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
        if (g == NULL) {
            AVIStreamRelease(s);
            return false;
        }
        for (long n = jump ? end : start; n <= end; n++)
            if (AVIStreamGetFrame(g, n) == NULL)
                out->failed++;
        // Steps back from `end` - 1 to `start`, e.g. start 250 and gop 250 gives end 499 and 249
        // steps.
        if (jump)
            walk_back(s, g, start, end, &out->after_jump, &out->ms_after_jump, &out->failed);
        else
            walk_back(s, g, start, end, &out->after_walk, &out->ms_after_walk, &out->failed);
        AVIStreamGetFrameClose(g);
        AVIStreamRelease(s);
    }
    return true;
}
