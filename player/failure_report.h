// Frames that cannot be shown, told on the console: a run of frames that
// fail one after another in the same way is one line, written when the run
// ends, not a line for each frame.
#pragma once

#include "win32.h"

enum frame_failure {
    FAILURE_NONE = 0,
    FAILURE_NO_DECODER,  // no frame decoder could be opened
    FAILURE_BAD_FRAME,   // the frame could not be decoded
    FAILURE_BAD_LAYOUT,  // delivered in a pixel layout the copy cannot convert
};

struct failure_run {
    frame_failure kind;  // FAILURE_NONE: no run is open
    DWORD first;
    DWORD last;
    unsigned bits;         // for FAILURE_BAD_LAYOUT
    unsigned compression;
};

void failure_run_init(failure_run *run);
// Frame `frame_no` failed: it extends the open run when it is the next frame
// and failed the same way, else the open run is told and a new one begins.
void failure_run_add(failure_run *run, frame_failure kind, DWORD frame_no, unsigned bits, unsigned compression);
// Tells the open run, if any, and closes it.
void failure_run_end(failure_run *run);
