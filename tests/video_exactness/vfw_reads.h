// Reading frames the way the viewer does: the public AVI calls only, a frame
// decoder opened and closed around every frame.
#pragma once

#include "bgr_picture.h"
#include "vfw.h"

#include <string>

enum read_result {
    read_ok,
    read_null,      // the service gave no frame
    read_bad_format // a DIB other than 24-bit, bottom-up, of the stream's size
};

struct frame_read {
    read_result result = read_null;
    bgr_picture picture;
};

// The first video stream of `path`, or null with the open's result in *error.
PAVISTREAM open_video(const std::string &path, HRESULT *error);

// Frame n of `stream`, expected to be width x height.
frame_read read_frame(PAVISTREAM stream, long n, int width, int height);
