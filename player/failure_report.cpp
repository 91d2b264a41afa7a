/*
 * Groups failing frames into runs of consecutive frame numbers with the same failure kind (and,
 * for layout failures, the same bits and compression), and prints one line per run.
 * failure_run_add extends the open run or ends it and opens another; failure_run_end prints and
 * closes it, so the caller must end the last run after the final frame.
 */
#include "failure_report.h"

#include "texts.h"

#include <stdio.h>

void failure_run_init(failure_run *run)
{
    run->kind = FAILURE_NONE;
    run->first = 0;
    run->last = 0;
    run->bits = 0;
    run->compression = 0;
}

void failure_run_end(failure_run *run)
{
    unsigned first = (unsigned)run->first, last = (unsigned)run->last;
    bool one = first == last;
    switch (run->kind) {
    case FAILURE_NONE:
        return;
    case FAILURE_NO_DECODER:
        if (one)
            printf(TEXT_NO_DECODER, first);
        else
            printf(TEXT_NO_DECODER_RUN, first, last);
        break;
    case FAILURE_BAD_FRAME:
        if (one)
            printf(TEXT_BAD_FRAME, first);
        else
            printf(TEXT_BAD_FRAME_RUN, first, last);
        break;
    case FAILURE_BAD_LAYOUT:
        if (one)
            printf(TEXT_BAD_LAYOUT, first, run->bits, run->compression);
        else
            printf(TEXT_BAD_LAYOUT_RUN, first, last, run->bits, run->compression);
        break;
    }
    // Closing the run makes a repeated call print nothing.
    run->kind = FAILURE_NONE;
}

void failure_run_add(failure_run *run, frame_failure kind, DWORD frame_no, unsigned bits, unsigned compression)
{
    // A frame extends only when numbered exactly one past the last: run 4..6 takes frame 7, but
    // frame 9 prints 4..6 and starts 9..9.
    bool extends = run->kind == kind && run->last + 1 == frame_no &&
                   (kind != FAILURE_BAD_LAYOUT || (run->bits == bits && run->compression == compression));
    if (extends) {
        run->last = frame_no;
        return;
    }
    failure_run_end(run);
    run->kind = kind;
    run->first = frame_no;
    run->last = frame_no;
    run->bits = bits;
    run->compression = compression;
}
