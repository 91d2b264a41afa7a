// The pictures a file should show, from a decode that shares nothing with the
// video service: libavformat and libavcodec on one thread, the whole file in
// order, each picture converted and turned as the viewer is to show it.
#pragma once

#include "bgr_picture.h"

#include <stdint.h>

#include <string>
#include <vector>

struct reference_frame {
    bgr_picture picture;
    int64_t pts = 0;       // in the stream's time base
    bool key = false;      // a key (intra) picture
    int64_t data_end = -1; // file offset just past its packet; -1 when not known
};

struct reference_video {
    std::vector<reference_frame> frames; // in presentation order
    double seconds_per_tick = 0;         // the stream's time base
};

// Decodes the first video stream that is not a cover picture. Colour: the
// matrix and range the stream declares; else BT.709 for HD (width >= 1280 or
// height > 576), BT.601 below, limited range. Returns "" or what went wrong.
std::string decode_reference(const std::string &path, reference_video *out);
