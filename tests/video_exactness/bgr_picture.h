// A picture in the plain form the exactness test compares: rows from the top,
// 3 bytes a pixel (B, G, R), no padding.
#pragma once

#include <stdint.h>

#include <vector>

struct bgr_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The picture turned clockwise by `quarters` quarter turns.
bgr_picture turned_clockwise(const bgr_picture &p, int quarters);
