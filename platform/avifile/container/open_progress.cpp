#include "container/open_progress.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

const int64_t quiet_ns = 500000000;    // opens shorter than this show nothing
const int64_t refresh_ns = 100000000;  // the line changes at most this often
const char line_format[] = "\rindexing %3d%%";
const int line_width = 14;             // "indexing 100%"

int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

} // namespace

void open_progress_start(open_progress *progress)
{
    // A pipe or file would keep the line and its erasure: only a terminal shows it.
    progress->to_terminal = isatty(STDOUT_FILENO) != 0;
    progress->started_ns = now_ns();
    progress->shown_ns = 0;
    progress->shown_percent = -1;
}

void open_progress_update(open_progress *progress, uint64_t done, uint64_t total)
{
    int64_t now = now_ns();
    if (!progress->to_terminal || now - progress->started_ns < quiet_ns || now - progress->shown_ns < refresh_ns)
        return;
    int percent = total == 0 ? 0 : (int)(done >= total ? 100 : done * 100 / total);
    if (percent == progress->shown_percent)
        return;
    printf(line_format, percent);
    fflush(stdout);
    progress->shown_ns = now;
    progress->shown_percent = percent;
}

void open_progress_finish(open_progress *progress)
{
    if (progress->shown_ns == 0)
        return;
    printf("\r%*s\r", line_width, "");
    fflush(stdout);
    progress->shown_ns = 0;
}
