// A libavcodec decoder for a stream's codec parameters.
#pragma once

struct AVCodecContext;
struct AVCodecParameters;

// Null when libavcodec has no decoder for the codec or it will not open.
// `name` (at least 32 bytes) then says which codec was asked for.
AVCodecContext *codec_open(const AVCodecParameters *params, char *name, unsigned name_size);

// Threads each decoder opened from now on runs: 0, the default, for as many
// as the machine has. A fuzzer asks for one, for repeatable runs.
void codec_set_thread_count(int count);
