// The two clocks every benchmark reads: the wall clock, and the processor
// time of the whole process (decoder threads included), which a busy machine
// disturbs less.
#pragma once

#include <time.h>

#include <chrono>

inline double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double cpu_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
