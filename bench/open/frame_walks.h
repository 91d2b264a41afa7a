// What it costs to reach frames through the AVI calls, counted in pictures
// decoded: the first access to frames here and there in a file, and stepping
// back through a group of pictures frame by frame.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct access_figures {
    int accesses;
    uint64_t max_decodes;
    double mean_decodes;
    double mean_ms, max_ms;
    double mean_cpu_ms;  // the whole process, decoder threads included: steadier on a busy machine
    int failed;  // frames the stream did not deliver
};

// The last frame of the middle group and of the file, then frames at
// `samples` random places (a fixed seed), each in a group not met before, so
// that every access starts from nothing.
std::vector<long> random_places(long frames, int gop, int samples);

// Gets the frames at `places` in turn on one fresh stream.
bool first_access(const std::string &path, const std::vector<long> &places, access_figures *out);

struct step_back_figures {
    double after_walk;     // decodes per step back through a group first walked forward
    double after_jump;     // the same when its last frame was reached directly
    double ms_after_walk;  // per step
    double ms_after_jump;
    int failed;
};

// Steps back through the group of `gop` frames starting at frame `start`,
// each way on a fresh stream.
bool step_back(const std::string &path, long start, int gop, step_back_figures *out);
