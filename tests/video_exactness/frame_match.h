// Whether a picture is the reference frame it should be, and which one it
// looks like when it is not. Pictures are compared by the mean of each 8x8
// block and colour: two conversions of one picture (chroma filters, rounding,
// dithering) then differ by under 2 a byte, where pixel by pixel they differ
// by 5; a wrong colour matrix is about 6 off, a neighbouring frame of the
// test pattern over 30.
#pragma once

#include "bgr_picture.h"

#include <vector>

struct block_means {
    int width = 0;
    int height = 0;
    std::vector<float> means; // per 8x8 block (smaller at the edges), B, G, R
};

block_means block_means_of(const bgr_picture &p);

// Mean absolute difference of the block means; huge when the sizes differ.
double block_distance(const block_means &a, const block_means &b);

// Largest distance between two conversions of one picture.
extern const double same_picture_tolerance;

// `got` is frame n: within the tolerance of n, and closer to n than to any
// frame within four of it, so that a neighbour's picture never passes.
bool is_frame(const block_means &got, const std::vector<block_means> &frames, long n);

// The frame `got` is nearest to, or -1 when it is near none (for messages).
long looks_like(const block_means &got, const std::vector<block_means> &frames);
