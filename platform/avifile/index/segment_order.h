// Puts a segment's packets in display order when it is first needed: by the
// presentation times the container gives, else by the bitstream's own order.
#pragma once

#include "container/video_source.h"
#include "index/bitstream_order.h"

struct segment_orderer {
    bitstream_order *bitstream;  // null when decode order is display order
    bool primed;                 // the bitstream's first packet has been read once
    packet_data scratch;
};

// False when memory runs out.
bool segment_orderer_open(segment_orderer *orderer, const video_source &source);
void segment_orderer_close(segment_orderer *orderer);

// Ranks the segment's packets if that is not done yet.
void order_segment(segment_orderer *orderer, video_source *source, uint32_t segment);

// The display orders of packets [begin, end), a run from a key frame, and
// which of them repeat the picture before them; the index is not changed.
void display_orders(segment_orderer *orderer, video_source *source, uint32_t begin, uint32_t end,
                    std::vector<int64_t> *orders, std::vector<uint8_t> *repeats);
