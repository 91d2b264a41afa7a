// A decoded picture as the 24-bit bottom-up DIB every frame is delivered in:
// YUV turned into RGB with the matrix and range the picture declares (else
// BT.709 for HD and BT.601 below, limited range), deeper samples brought to
// 8 bits, and the picture turned upright as the file asks.
#pragma once

#include "cache/frame_cache.h"

struct AVFrame;
struct SwsContext;

struct picture_converter {
    SwsContext *sws;
    int rotation;                    // clockwise degrees: 0, 90, 180 or 270
    std::vector<uint8_t> upright;    // rows before turning, when the picture turns
};

void picture_converter_init(picture_converter *converter, int rotation);
void picture_converter_free(picture_converter *converter);

// Null when the picture is too large to deliver or memory runs out. The DIB
// is written over `reuse` when nobody else holds that buffer.
dib_ref convert_picture(picture_converter *converter, const AVFrame *frame, dib_ref reuse);
// Bytes of the DIB the frame's picture turns into, turned by `rotation`;
// 0 when it cannot be delivered.
size_t converted_size(int rotation, const AVFrame *frame);

// The YUV matrix a picture is converted with (an AVColorSpace value).
int picture_matrix(const AVFrame *frame);
