// What a PAVISTREAM and a PGETFRAME are inside our video file service.
#pragma once

#include "cache/frame_cache.h"
#include "container/video_source.h"
#include "decode/frame_decoder.h"
#include "decode/picture_convert.h"
#include "decode/read_ahead.h"

struct IGetFrame;

struct IAVIStream {
    video_source source;
    frame_decoder *decoder;
    read_ahead *ahead;        // started at the first frame asked for; null before, or when off
    bool read_ahead_off;      // tests that count decodes turn it off
    bool missing_codec_told;  // the "no decoder" line is printed once per stream
    // The last frame decoder closed, kept for the next one: the player opens
    // one for every frame it shows, and a fresh one would map its DIB buffer
    // and set up its converter anew each time.
    IGetFrame *spare = nullptr;
};

struct IGetFrame {
    IAVIStream *stream;
    dib_ref shown;      // the picture last returned, held until the next call or close
    dib_ref converted;  // the buffer decoded pictures are turned into DIBs in, reused
    picture_converter converter;
};
