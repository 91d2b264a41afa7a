// What the fuzzers share: the cap on libav* allocations, the input as a
// file, and one pass through the service's calls as the player makes them
// (open, information, a frame decoder, some frames, close and release), with
// the frames to read chosen by each target.
#pragma once

#include "vfw.h"

#include <stddef.h>
#include <stdint.h>

// libavformat sizes some tables by what a file claims (an MP4's chunk or
// sample counts), so a few kilobytes can make it allocate gigabytes before
// our code sees anything. Every target caps single libav* allocations at
// 256 MiB, far above what the seeds need, to keep to faults of our own;
// the viewer has no such cap (see findings/README).
void fuzz_cap_library_allocations();

// The input as a file without touching the disk: a descriptor, or -1.
int fuzz_input_file(const uint8_t *data, size_t size, const char *name);

// The input's last bytes as a number (the fuzzer steers choices with them;
// containers mostly ignore what trails the file).
uint64_t fuzz_tail_value(const uint8_t *data, size_t size, size_t bytes);

// Reads frame n and every byte of the picture the player would copy;
// returns the picture's pixel count, 0 when there is none.
uint64_t fuzz_read_frame(PGETFRAME decoder, uint32_t n);

// Reads some frames of an open stream through `decoder`.
typedef void (*fuzz_frame_reader)(PAVISTREAM stream, PGETFRAME decoder, const AVISTREAMINFOA &info,
                                  const uint8_t *data, size_t size);

// How a target runs the service. Tiny inputs can claim pictures of
// gigabytes, which the service rightly decodes; smaller limits keep the
// fuzzer's memory and time for finding faults, with the same code paths.
struct fuzz_settings {
    uint64_t max_pixels;  // pictures larger are not delivered
    int decoder_threads;  // 0: as the player runs, as many as the machine has
};

// Opens the input through the service and hands the stream, a frame decoder
// and the stream's information to `read_frames`; aborts when a released
// stream leaves picture memory mapped. The settings of the first call hold.
void fuzz_service_run(const uint8_t *data, size_t size, const fuzz_settings &settings,
                      fuzz_frame_reader read_frames);
