// What strf says about a stream's frames, for decoding: uncompressed rows,
// or a codec with its parameters and colour table.
#pragma once

#include "container/avi/avi_container.h"

#include <stdint.h>

#include <vector>

struct AVCodecParameters;

// True when strf's compression code names uncompressed DIB rows.
bool avi_format_is_uncompressed(const std::vector<uint8_t> &format);

// The codec's parameters from strf (and strh's handler when strf's code is
// unknown): its id (AV_CODEC_ID_NONE when no decoder is known), tag, size,
// bit depth and private data. Null when memory runs out.
AVCodecParameters *avi_codec_parameters(const avi_video_stream &video);

// For streams of 8 bits or fewer a pixel: true, with strf's colour table.
bool avi_codec_palette(const avi_video_stream &video, std::vector<RGBQUAD> *palette);
