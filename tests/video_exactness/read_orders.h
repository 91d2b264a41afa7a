// The orders in which the exactness test asks for frames.
#pragma once

#include <stdint.h>

#include <vector>

std::vector<long> forwards(long count);
std::vector<long> backwards(long count);
// Every frame once, shuffled the same way on every machine for a given seed.
std::vector<long> shuffled(long count, uint32_t seed);
// Around each key frame: the frames on either side of it in turn, then a jump
// far away; then back over every key frame from the frame before it. This is
// where readers that start at the wrong key frame go wrong.
std::vector<long> around_keys(const std::vector<long> &keys, long count);
