// What a PAVISTREAM and a PGETFRAME are inside our video file service.
#pragma once

#include "cache/frame_cache.h"
#include "container/video_source.h"
#include "decode/frame_decoder.h"

struct IAVIStream {
    video_source source;
    frame_decoder *decoder;
    bool missing_codec_told;  // the "no decoder" line is printed once per stream
};

struct IGetFrame {
    IAVIStream *stream;
    dib_ref shown;  // the picture last returned, held until the next call or close
};
