// Progress of an open that reads the whole file (a container without a
// usable index). Nothing shows for the first half second; after that one
// console line says how far it has come, and it is erased when the open
// ends, so the console reads as if it had never been there.
#pragma once

#include <stdint.h>

struct open_progress {
    bool to_terminal;  // standard output is a terminal
    int64_t started_ns;
    int64_t shown_ns;  // when the line was last written, 0 before any
    int shown_percent;
};

void open_progress_start(open_progress *progress);
void open_progress_update(open_progress *progress, uint64_t done, uint64_t total);
void open_progress_finish(open_progress *progress);
