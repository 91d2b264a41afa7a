// The frames of a video stream, as every container reader delivers them:
// its packets in decode order, the places where decoding may start, and
// which packet each frame shows, in display order.
//
// Packets are grouped into segments, each from a key frame up to the next.
// A segment's shown packets take a contiguous run of display ranks, so the
// number of frames, and the segment holding any rank, are known from the
// packet counts alone. Which packet holds which rank inside a segment comes
// from the packets' display order (their presentation times, or the order
// their bitstream gives), which may be learnt only when the segment is
// first needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

const uint32_t no_packet = 0xFFFFFFFFu;
const uint32_t no_rank = 0xFFFFFFFFu;
const int64_t no_order = INT64_MIN;

enum : uint8_t {
    PACKET_KEY = 1 << 0,        // decoding may start here
    PACKET_NOT_SHOWN = 1 << 1,  // decoded for the others, but no frame of its own
    PACKET_REPEAT = 1 << 2,     // a frame with no picture of its own: shows the frame before it
    PACKET_LOST = 1 << 3,       // its data cannot be had (past the end of a truncated file)
};

struct packet_entry {
    uint64_t pos;    // where the container reader finds the packet (its own meaning)
    uint32_t size;
    uint8_t flags;   // PACKET_*
    int64_t order;   // display position: larger shows later; no_order until known
};

struct frame_index {
    std::vector<packet_entry> packets;          // decode order
    std::vector<uint32_t> segment_start;        // first packet of each segment; the first is 0
    std::vector<uint32_t> segment_first_rank;   // one per segment, then the number of ranks
    std::vector<uint8_t> segment_ordered;       // ranks of the segment's packets are set
    std::vector<uint32_t> rank_packet;          // display rank -> packet (ordered segments)
    std::vector<uint32_t> packet_rank;          // packet -> display rank, or no_rank
    // Frame -> rank, where frames are not simply the ranks: an AVI's dropped
    // frames show the rank before them. Empty when frame n is rank n.
    std::vector<uint32_t> frame_rank;
};

// Makes the segments from the packets' key flags (packet 0 always starts
// one) and sizes the rank tables. Packets whose order is already known and
// whose segments are in order among themselves are ranked at once.
// False when memory runs out.
bool frame_index_build(frame_index *index);
void frame_index_clear(frame_index *index);

uint32_t frame_index_frame_count(const frame_index &index);
uint32_t frame_index_rank_count(const frame_index &index);
// The display rank frame n shows, or no_rank.
uint32_t frame_index_rank_of_frame(const frame_index &index, uint32_t frame);
uint32_t frame_index_segment_of_rank(const frame_index &index, uint32_t rank);
uint32_t frame_index_segment_of_packet(const frame_index &index, uint32_t packet);
uint32_t frame_index_segment_end(const frame_index &index, uint32_t segment);  // past its last packet

// Every packet of the segment has its order: ranks its shown packets.
void frame_index_rank_segment(frame_index *index, uint32_t segment);
// A packet that shows before the first packet of its segment, so decoding
// from there cannot make it (it leans on the segment before). The segment
// must be ordered.
bool frame_index_is_leading(const frame_index &index, uint32_t packet);
