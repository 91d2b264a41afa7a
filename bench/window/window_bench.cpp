// What the image window costs the player per frame, with no real decoding:
// the player's loop (copy under the image lock, title, repaint request)
// against the copy alone, at full speed and with a stand-in decode of fixed
// CPU time. Prints the wall time per frame, the time the player spends
// waiting in the window calls, and the CPU the window thread (and, given
// its pid, the X server) spends per frame. Needs DISPLAY.
// Usage: window_bench [X server pid]

#include "image_rec.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int frames_per_run = 240;
const int distinct_frames = 4;

double clock_ms(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double wall_ms()
{
    return clock_ms(CLOCK_MONOTONIC);
}

// User + system time of a /proc stat file, in ms.
double stat_cpu_ms(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return 0;
    char line[1024];
    double ms = 0;
    if (fgets(line, sizeof(line), file) != nullptr) {
        const char *after_name = strrchr(line, ')');
        unsigned long user = 0, system = 0;
        if (after_name != nullptr &&
            sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                   &system) == 2)
            ms = (double)(user + system) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
    }
    fclose(file);
    return ms;
}

// CPU of every thread but this one: the window thread.
double other_threads_cpu_ms()
{
    long self = syscall(SYS_gettid);
    double total = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (struct dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || atol(entry->d_name) == self)
            continue;
        total += stat_cpu_ms(std::string("/proc/self/task/") + entry->d_name + "/stat");
    }
    closedir(tasks);
    return total;
}

void spin_cpu_ms(double ms)
{
    double end = clock_ms(CLOCK_THREAD_CPUTIME_ID) + ms;
    while (clock_ms(CLOCK_THREAD_CPUTIME_ID) < end) {
    }
}

struct figures {
    double wall_per_frame;
    double lock_wait_mean;  // the player's time in lock_image
    double call_wait_mean;  // and in SetWindowTextA and InvalidateRect
    double wait_mean;       // both
    double wait_median;
    double wait_p95;
    double window_cpu_per_frame;
    double server_cpu_per_frame;
};

struct frame_set {
    int width, height;
    size_t size;
    std::vector<std::vector<BYTE>> sources;
    std::vector<BYTE> frame_buf;
};

frame_set make_frames(int width, int height)
{
    frame_set set;
    set.width = width;
    set.height = height;
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    set.size = stride * (size_t)height;
    for (int seed = 0; seed < distinct_frames; seed++) {
        std::vector<BYTE> bits(set.size);
        for (size_t i = 0; i < bits.size(); i++)
            bits[i] = (BYTE)(i * 7 + (i / stride) * 3 + (size_t)seed * 40);
        set.sources.push_back(bits);
    }
    set.frame_buf.assign(set.size, 0);
    return set;
}

// One run of the player's per-frame steps; `window` false leaves out the
// title and the repaint request.
figures run(image_rec *rec, frame_set *set, bool window, double decode_ms, pid_t server)
{
    char title[100];
    std::string server_stat = "/proc/" + std::to_string(server) + "/stat";
    std::vector<double> waits;
    double lock_waits = 0;
    double call_waits = 0;
    double window_cpu = other_threads_cpu_ms();
    double server_cpu = server > 0 ? stat_cpu_ms(server_stat) : 0;
    double start = wall_ms();
    for (int n = 0; n < frames_per_run; n++) {
        if (decode_ms > 0)
            spin_cpu_ms(decode_ms);
        double before_lock = wall_ms();
        lock_image(rec);
        double wait = wall_ms() - before_lock;
        lock_waits += wait;
        memcpy(set->frame_buf.data(), set->sources[(size_t)n % distinct_frames].data(), set->size);
        rec->pixels = set->frame_buf.data();
        unlock_image(rec);
        if (window) {
            snprintf(title, sizeof(title), "[bench] frame %d/%d ", n, frames_per_run);
            double before_calls = wall_ms();
            SetWindowTextA(rec->hwnd, title);
            InvalidateRect(rec->hwnd, NULL, FALSE);
            call_waits += wall_ms() - before_calls;
            wait += wall_ms() - before_calls;
        }
        waits.push_back(wait);
    }
    figures f;
    f.wall_per_frame = (wall_ms() - start) / frames_per_run;
    double total = 0;
    for (double w : waits)
        total += w;
    f.wait_mean = total / (double)waits.size();
    f.lock_wait_mean = lock_waits / (double)waits.size();
    f.call_wait_mean = call_waits / (double)waits.size();
    std::sort(waits.begin(), waits.end());
    f.wait_median = waits[waits.size() / 2];
    f.wait_p95 = waits[waits.size() * 95 / 100];
    // Let the last paints finish before reading the CPU spent on them.
    Sleep(300);
    f.window_cpu_per_frame = (other_threads_cpu_ms() - window_cpu) / frames_per_run;
    f.server_cpu_per_frame =
        server > 0 ? (stat_cpu_ms(server_stat) - server_cpu) / frames_per_run : 0;
    return f;
}

// The run with the least waiting, of three: the machine is shared.
figures best_of_three(image_rec *rec, frame_set *set, bool window, double decode_ms, pid_t server)
{
    figures best = run(rec, set, window, decode_ms, server);
    for (int i = 1; i < 3; i++) {
        figures f = run(rec, set, window, decode_ms, server);
        if (f.wait_mean < best.wait_mean)
            best = f;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    pid_t server = argc > 1 ? (pid_t)atol(argv[1]) : 0;
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "window_bench: DISPLAY is not set\n");
        return 1;
    }
    register_image_class();
    const int sizes[][2] = {{1920, 1080}, {1280, 720}};
    const double decode_ms = 5.0;
    printf("per frame, ms; of three runs of %d frames the one with the least waiting; %s\n",
           frames_per_run,
           getenv("VIEWER_NO_SHM") != nullptr ? "VIEWER_NO_SHM set" : "MIT-SHM when offered");
    printf("%-10s %-26s %7s %22s %15s %8s %8s\n", "size", "loop", "wall",
           "waits mean/median/p95", "lock/title+rp", "window", "server");
    for (const auto &size : sizes) {
        frame_set set = make_frames(size[0], size[1]);
        static image_rec rec;
        memset(&rec, 0, sizeof(rec));
        rec.bih.biSize = 40;
        rec.bih.biWidth = size[0];
        rec.bih.biHeight = size[1];
        rec.bih.biPlanes = 1;
        rec.bih.biBitCount = 24;
        rec.bih.biSizeImage = (DWORD)set.size;
        rec.x = rec.y = 100;
        open_image_window(&rec);
        if (rec.hwnd == NULL) {
            fprintf(stderr, "window_bench: no window\n");
            return 1;
        }
        Sleep(300);  // mapped and exposed

        struct loop_case {
            const char *name;
            bool window;
            double decode_ms;
        };
        const loop_case loops[] = {
            {"copy", false, 0},
            {"copy, window", true, 0},
            {"5 ms decode, copy", false, decode_ms},
            {"5 ms decode, copy, window", true, decode_ms},
        };
        figures results[4];
        for (int i = 0; i < 4; i++) {
            results[i] = best_of_three(&rec, &set, loops[i].window, loops[i].decode_ms, server);
            char label[32];
            snprintf(label, sizeof(label), "%dx%d", size[0], size[1]);
            printf("%-10s %-26s %7.3f %6.3f %7.3f %7.3f %7.3f %7.3f %8.3f %8.3f\n", label,
                   loops[i].name, results[i].wall_per_frame, results[i].wait_mean,
                   results[i].wait_median, results[i].wait_p95, results[i].lock_wait_mean,
                   results[i].call_wait_mean, results[i].window_cpu_per_frame,
                   results[i].server_cpu_per_frame);
        }
        printf("%-10s throughput with the window / without: %.2f at full speed, %.2f with "
               "decoding\n",
               "", results[0].wall_per_frame / results[1].wall_per_frame,
               results[2].wall_per_frame / results[3].wall_per_frame);
        SendMessageA(rec.hwnd, WM_CLOSE, 0, 0);
        Sleep(100);
    }
    return 0;
}
