// The plainest decode of a file: its packets (an AVI's chunks through our
// reader, other files' through libavformat) straight into libavcodec and
// the service's own colour conversion, one reused output buffer, no cache.
#pragma once

#include <stdint.h>

#include <string>

// Sees each picture, in display order, as 24-bit bottom-up rows `stride`
// bytes apart (the DIB layout); `rows` is the bottom row.
typedef void (*bare_picture_sink)(const uint8_t *rows, int width, int height, int stride, void *context);

// Decodes and converts every frame of `path` to 24-bit bottom-up rows, with
// the threads and the colour conversion the AVI service uses. Returns the
// number of pictures made, or -1 when the file cannot be read.
long bare_decode_all(const std::string &path, bare_picture_sink sink = nullptr, void *context = nullptr);
