// Display order from the bitstream itself, for containers that give no
// presentation times (AVI): the picture order counts of H.264 and HEVC, and
// for codecs whose B-pictures lean on the pictures around them, the rule that
// a reference picture shows only once the next one arrives. Reads headers
// only; nothing is decoded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct AVCodecParameters;
struct bitstream_order;

// True when the codec may show pictures in another order than it decodes
// them, or may hold packets that show no picture of their own.
bool bitstream_order_needed(const AVCodecParameters *codec);

// Null when memory runs out.
bitstream_order *bitstream_order_open(const AVCodecParameters *codec);
void bitstream_order_close(bitstream_order *order);

// True when the orders it gives come from the bitstream, not from decode
// order for want of a parser.
bool bitstream_order_known(const bitstream_order *order);

// Orders one segment's packets, added in decode order from its key frame.
void bitstream_order_begin(bitstream_order *order);
void bitstream_order_add(bitstream_order *order, const uint8_t *data, size_t size);
// Per packet added: its display order within the segment (larger shows
// later), and whether it shows no picture of its own but repeats the one
// before it.
void bitstream_order_end(bitstream_order *order, std::vector<int64_t> *orders, std::vector<uint8_t> *repeats);
