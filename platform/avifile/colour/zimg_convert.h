// YUV pictures into packed 8-bit BGR rows through zimg: chroma interpolated
// (bicubic) from where it is sited, the declared matrix and range, deep
// samples at full precision, wide gamut turned to BT.709 in linear light and
// HDR tone mapped. The graph is kept while pictures keep their format.
#pragma once

#include "colour/picture_colour.h"
#include "colour/tone_map.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct AVFrame;
struct zimg_filter_graph;

struct zimg_converter {
    zimg_filter_graph *graph;
    // What the graph was built for.
    int width, height, format;
    picture_colour colour;
    bool hdr;
    std::vector<uint8_t> scratch;  // zimg's temporary buffer and the output rows, aligned within
    size_t tmp_size;
    unsigned ring_mask;
    size_t ring_stride;            // bytes per output row of one plane
    tone_curve curve;
};

void zimg_converter_init(zimg_converter *converter);
void zimg_converter_free(zimg_converter *converter);

// True when zimg takes this picture's sample layout (planar YUV, 8 to 16
// bits); others go another way.
bool zimg_takes(const AVFrame *frame);

// Writes the picture's rows, top first, as packed BGR: row y at
// `top + y * stride`. False when it cannot (memory, a graph zimg refuses).
bool zimg_convert(zimg_converter *converter, const AVFrame *frame, const picture_colour &colour, uint8_t *top,
                  ptrdiff_t stride);
