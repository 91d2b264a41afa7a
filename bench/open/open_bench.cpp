// Figures for opening a file and reaching its frames through the AVI calls,
// in every container the video service reads, over an hour of 1080p H.264
// (GOP 250) that the ffmpeg tool makes once:
//  (1) opening the MP4 (its index read from the file) against 50 ms;
//  (2) opening the Matroska file without cues and the MPEG-TS file (a pass
//      over every packet) in MB/s against 500 MB/s, and against a bare
//      libavformat packet loop over the same file in the same run;
//  (3) whether that pass shows its progress line, and what it leaves on the
//      console once erased (nothing, when all is well);
//  (4) decodes to reach a frame on first access, against the group length,
//      and for the frames an open GOP shows before its key frame;
//  (5) decodes per step stepping back through a group, against AVI.
// Usage: open_bench <folder for the generated files> [quick]
//        (quick: two minutes of video instead of an hour)

#include "api/avi_testing.h"
#include "vfw.h"

#include "bare_demux.h"
#include "bench_media.h"
#include "console_capture.h"
#include "frame_walks.h"
#include "matroska_cues.h"
#include "page_cache.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const double open_goal_ms = 50;
const double scan_goal_mb_s = 500;

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double megabytes(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

struct timings {
    std::vector<double> ms;
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

struct open_result {
    bool ok;
    double ms;  // AVIStreamOpenFromFileA and AVIStreamInfoA
    AVISTREAMINFOA info;
    std::string console;  // what the open wrote to standard output
};

open_result open_once(const std::string &path)
{
    open_result r = {};
    PAVISTREAM s = NULL;
    r.console = capture_stdout([&]() {
        double t0 = now_ms();
        r.ok = AVIStreamOpenFromFileA(&s, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL) == AVIERR_OK &&
               AVIStreamInfoA(s, &r.info, sizeof(r.info)) == AVIERR_OK;
        r.ms = now_ms() - t0;
    });
    if (s != NULL)
        AVIStreamRelease(s);
    return r;
}

// "shown 23 times, up to 100%" or "not shown", from what the open wrote.
std::string progress_summary(const std::string &console)
{
    const char line_start[] = "indexing";
    int times = 0;
    std::string last;
    for (size_t at = console.find(line_start); at != std::string::npos; at = console.find(line_start, at + 1)) {
        times++;
        size_t end = console.find_first_of("\r\n", at);
        last = console.substr(at + sizeof(line_start), end == std::string::npos ? std::string::npos
                                                                                : end - at - sizeof(line_start));
    }
    if (times == 0)
        return "not shown";
    last.erase(0, last.find_first_not_of(' '));
    return "shown " + std::to_string(times) + " times, up to " + last;
}

struct container_open {
    const char *name;
    std::string path;
    bool scanned;  // the open reads every packet (no index in the file)
    timings opens, bare;
    open_result first;
    int left_text;  // opens that left text on the console
};

// Opens `rounds` times, taking turns with the bare packet loop where the
// open is a pass over the file; the file is read once before, so the page
// cache is warm for all of them.
void time_opens(container_open *c, int rounds)
{
    bare_demux_count(c->path);
    for (int i = 0; i < rounds; i++) {
        if (c->scanned) {
            double t0 = now_ms();
            bare_demux_count(c->path);
            c->bare.ms.push_back(now_ms() - t0);
        }
        open_result r = open_once(c->path);
        if (i == 0)
            c->first = r;
        if (!r.ok) {
            c->first.ok = false;
            return;
        }
        c->opens.ms.push_back(r.ms);
        if (!console_remains(r.console).empty())
            c->left_text++;
    }
}

void print_open(const container_open &c, long frames)
{
    if (!c.first.ok) {
        printf("  %-4s cannot open\n", c.name);
        return;
    }
    long length = (long)c.first.info.dwLength;
    printf("  %-4s best %8.1f ms, median %8.1f ms", c.name, c.opens.best(), c.opens.median());
    if (c.scanned) {
        double mb = megabytes(c.path);
        double rate = mb / (c.opens.best() / 1000), bare_rate = mb / (c.bare.best() / 1000);
        printf(" | %5.0f MB/s (median %4.0f; goal >= %.0f) | bare loop %5.0f MB/s | ratio %.2f", rate,
               mb / (c.opens.median() / 1000), scan_goal_mb_s, bare_rate, rate / bare_rate);
    } else if (strcmp(c.name, "mp4") == 0) {
        printf(" (goal <= %.0f ms)", open_goal_ms);
    }
    printf(" | dwLength %ld %s %ld frames\n", length, length == frames ? "=" : "!=", frames);
}

void print_first_access(const char *name, const std::string &path, const std::vector<long> &places, int gop)
{
    access_figures a;
    if (!first_access(path, places, &a)) {
        printf("  %-4s cannot open\n", name);
        return;
    }
    const char *against = a.max_decodes <= (uint64_t)gop ? "<= one GOP" : "MORE than one GOP";
    printf("  %-4s %2d accesses: max %3llu, mean %6.1f decodes (%s) | %6.1f ms mean (cpu %6.1f), %6.1f ms max%s\n",
           name, a.accesses, (unsigned long long)a.max_decodes, a.mean_decodes, against, a.mean_ms, a.mean_cpu_ms,
           a.max_ms, a.failed ? " | SOME FRAMES NOT DELIVERED" : "");
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: open_bench <folder for generated files> [quick]\n");
        return 2;
    }
    std::string folder = argv[1];
    bool quick = argc > 2 && strcmp(argv[2], "quick") == 0;
    mkdir(folder.c_str(), 0755);
    AVIFileInit();

    bench_media media;
    if (!bench_media_make(folder, quick ? 2 : 60, &media)) {
        printf("the ffmpeg tool could not make the files in %s\n", folder.c_str());
        return 1;
    }
    printf("1920x1080 H.264 (libx264 ultrafast, 3 B-frames), GOP %d, %ld frames a file; %ld cores online\n",
           media.gop, media.frames, sysconf(_SC_NPROCESSORS_ONLN));
    cues_answer cues = matroska_cues(media.mkv);
    printf("Matroska cues: %s\n", cues == CUES_NONE ? "none" : cues == CUES_PRESENT ? "PRESENT" : "cannot tell");
    fflush(stdout);

    // (1)-(3) opening
    const int rounds = quick ? 3 : 5;
    container_open opens[] = {
        {"mp4", media.mp4, false, {}, {}, {}, 0},
        {"mkv", media.mkv, true, {}, {}, {}, 0},
        {"ts", media.ts, true, {}, {}, {}, 0},
        {"avi", media.avi, false, {}, {}, {}, 0},
    };
    for (container_open &c : opens) {
        long packets = bare_demux_count(c.path);
        printf("%-4s %6.0f MB, %ld video packets by av_read_frame\n", c.name, megabytes(c.path), packets);
        fflush(stdout);
        time_opens(&c, c.scanned ? rounds : 3 * rounds);
    }
    printf("page cache held at the end:");
    for (const container_open &c : opens)
        printf(" %s %.0f%%", c.name, 100 * page_cache_resident(c.path));
    printf("\n\n(1)(2) open = AVIStreamOpenFromFileA + AVIStreamInfoA, page cache warm, best/median of %d (mkv, ts) "
           "or %d; MB/s = file size / open time; ratio = open rate / bare loop rate\n",
           rounds, 3 * rounds);
    for (const container_open &c : opens)
        print_open(c, media.frames);

    printf("\n(3) progress line, as the first open wrote it (standard output caught)\n");
    for (const container_open &c : opens) {
        if (!c.first.ok)
            continue;
        std::string remains = console_remains(c.first.console);
        printf("  %-4s %s; left on the console: \"%s\"; opens leaving text: %d of %zu\n", c.name,
               progress_summary(c.first.console).c_str(), visible(remains).c_str(), c.left_text,
               c.opens.ms.size());
        if (!c.first.console.empty())
            printf("       last bytes written: \"%s\"\n",
                   visible(c.first.console.substr(c.first.console.size() > 48 ? c.first.console.size() - 48 : 0))
                       .c_str());
    }
    fflush(stdout);

    // (4) first access
    const int samples = quick ? 6 : 24;
    printf("\n(4) decodes per first access on a fresh stream (GOP %d; goal: at most one GOP, a few more for an "
           "open GOP's leading frames)\n",
           media.gop);
    std::vector<long> places = random_places(media.frames, media.gop, samples);
    for (const container_open &c : opens)
        print_first_access(c.name, c.path, places, media.gop);
    // A frame shown before its open GOP's key frame needs the GOP before.
    std::vector<long> leading;
    for (long key = media.open_gop_first_key; key < media.open_gop_frames; key += media.open_gop_key_step)
        leading.push_back(key - 1);
    printf("  open GOPs, %ld frames, at the frame shown just before each open GOP's key frame:\n",
           media.open_gop_frames);
    print_first_access("mp4", media.open_gop_mp4, leading, media.gop);
    print_first_access("mkv", media.open_gop_mkv, leading, media.gop);

    // (5) stepping back
    long groups = media.frames / media.gop;
    long start = groups / 2 * media.gop;
    printf("\n(5) decodes per step back through the GOP of frames %ld..%ld (bar: no more than AVI)\n", start,
           start + media.gop - 1);
    for (int i = 3; i >= 0; i--) {  // AVI first: the bar
        const container_open &c = opens[i];
        step_back_figures b;
        if (!step_back(c.path, start, media.gop, &b)) {
            printf("  %-4s cannot open\n", c.name);
            continue;
        }
        printf("  %-4s after walking forward through it %5.2f decodes/step (%5.2f ms/step); after jumping to its "
               "end %5.2f (%5.2f ms/step)%s\n",
               c.name, b.after_walk, b.ms_after_walk, b.after_jump, b.ms_after_jump,
               b.failed ? " | SOME FRAMES NOT DELIVERED" : "");
        fflush(stdout);
    }
    return 0;
}
