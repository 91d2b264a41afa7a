// A decoded picture as the 24-bit bottom-up DIB every frame is delivered in,
// the same way on every path: planar YUV through the colour conversion
// (colour/: our own loops for 8-bit 4:2:0 and 4:2:2, zimg for the rest),
// other layouts (RGB, palettes, packed YUV) through the scaler, and the
// picture turned upright as the file asks.
#pragma once

#include "cache/frame_cache.h"
#include "colour/zimg_convert.h"

struct AVFrame;
struct SwsContext;

struct picture_converter {
    zimg_converter colour;
    SwsContext *sws;
    int rotation;                    // clockwise degrees: 0, 90, 180 or 270
    int codec_id;                    // the stream's AVCodecID, for its colour rules
    std::vector<uint8_t> upright;    // rows before turning, when the picture turns
    std::vector<int16_t> rows;       // the 8-bit path's working rows
};

void picture_converter_init(picture_converter *converter, int rotation, int codec_id);
void picture_converter_free(picture_converter *converter);

// Null when the picture is too large to deliver or memory runs out. The DIB
// is written over `reuse` when nobody else holds that buffer.
dib_ref convert_picture(picture_converter *converter, const AVFrame *frame, dib_ref reuse);
// Bytes of the DIB the frame's picture turns into, turned by `rotation`;
// 0 when it cannot be delivered.
size_t converted_size(int rotation, const AVFrame *frame);
