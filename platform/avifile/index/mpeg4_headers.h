// Just enough of MPEG-4 Part 2 headers to tell, without decoding, what a
// packet holds: how many pictures (VOPs), their coding types, and whether a
// picture is coded at all (a "not coded" VOP stands for a dropped frame).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { MPEG4_VOP_I = 0, MPEG4_VOP_P = 1, MPEG4_VOP_B = 2, MPEG4_VOP_S = 3 };

struct mpeg4_vol {
    int time_increment_bits;  // 0 until a video object layer header has been read
};

struct mpeg4_vop {
    int type;    // MPEG4_VOP_*
    bool coded;  // false for a not-coded VOP (or true when that cannot be told)
};

// Reads the first video object layer header in `data`, if there is one.
bool mpeg4_read_vol(const uint8_t *data, size_t size, mpeg4_vol *vol);
// The first `max` VOPs of a packet; returns how many it holds (up to max).
int mpeg4_read_vops(const uint8_t *data, size_t size, const mpeg4_vol &vol, mpeg4_vop *vops, int max);
