// Every container libavformat reads (MP4, MOV, Matroska, WebM, MPEG-TS and
// -PS, raw streams, ...), as a video source.
#pragma once

#include "container/video_source.h"

HRESULT lavf_source_open(const char *path, LONG stream_no, video_source *source);
