// Looks inside an open stream, for tests and the benchmark only.
#pragma once

#include "vfw.h"

#include <stddef.h>
#include <stdint.h>

// Pictures decoded (or converted, for uncompressed streams) so far.
uint64_t avi_stream_decode_count(PAVISTREAM stream);
// Packets sent to the codec so far, whether they gave a picture or not.
uint64_t avi_stream_packets_fed(PAVISTREAM stream);
// Bytes the stream's frame cache holds now, and its budget.
size_t avi_stream_cache_bytes(PAVISTREAM stream);
void avi_stream_set_cache_budget(PAVISTREAM stream, size_t budget);
// Decoding ahead of the player on a thread of the stream's own (on unless
// turned off): tests that count decodes turn it off.
void avi_stream_set_read_ahead(PAVISTREAM stream, bool on);
// Waits until decoding ahead has nothing left to do around the frame asked
// for last, as after a user's pause.
void avi_stream_wait_read_ahead(PAVISTREAM stream);
