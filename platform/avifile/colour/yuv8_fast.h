// The commonest pictures (8-bit 4:2:0 and 4:2:2, SDR, BT.601/709-family
// matrices) turned into BGR by integer loops of our own that follow the zimg
// graph's arithmetic for them: the same Catmull-Rom chroma (zimg's bicubic)
// at the same siting, the same matrix and range, to within a code value.
// At 1080p they take about half zimg's time, which continuous display feels.
// Everything else goes through zimg.
#pragma once

#include "colour/picture_colour.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct AVFrame;

// True when this path takes the picture.
bool yuv8_fast_takes(const AVFrame *frame, const picture_colour &colour);

// Rows top first, row y at `top + y * stride`; `scratch` is reused.
void yuv8_fast_convert(const AVFrame *frame, const picture_colour &colour, uint8_t *top, ptrdiff_t stride,
                       std::vector<int16_t> *scratch);
