// AVI files through our own RIFF reader, as a video source.
#pragma once

#include "container/video_source.h"

#include <stddef.h>
#include <stdint.h>

// True when the file's first bytes are those of a RIFF AVI form.
bool avi_source_probe(const uint8_t *head, size_t size);
HRESULT avi_source_open(const char *path, LONG stream_no, video_source *source);
