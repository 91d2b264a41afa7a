// What a container reader delivers: one video stream's facts, its codec, its
// frame index, and its packets on request. Our RIFF reader serves AVI files;
// libavformat serves every other container.
#pragma once

#include "index/frame_index.h"
#include "vfw.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct AVCodecParameters;
struct video_source;

// One packet's data as read, with room after it for the decoder's padding.
struct packet_data {
    std::vector<uint8_t> bytes;
    size_t size;
    int64_t pts;           // the container's presentation time, or no_order
    bool has_palette;      // palette (0xAARRGGBB) is in force from this packet on
    uint32_t palette[256];
};

struct video_reader {
    const char *name;
    // Reads packet `packet` (decode order). Reading the packet after the one
    // read last is cheap; any other costs a seek. False when its data cannot
    // be had.
    bool (*read_packet)(video_source *source, uint32_t packet, packet_data *out);
    void (*close)(video_source *source);
};

struct video_source {
    const video_reader *reader;
    void *reader_state;
    AVISTREAMINFOA info;          // dwLength and rcFrame as shown
    AVCodecParameters *codec;     // the compressed frames' codec; null for uncompressed DIB rows
    // For uncompressed frames: the whole strf (BITMAPINFOHEADER, then masks or
    // colour table) that describes their rows. Converted by us, not libavcodec.
    std::vector<uint8_t> dib_format;
    int rotation;                 // clockwise degrees (0, 90, 180, 270) that stand the picture upright
    frame_index index;
};

// Opens `path` and its video stream number `stream_no` (counting video
// streams only): AVI through our reader, anything else through libavformat.
// AVIERR_OK, or an AVIERR_* code with nothing left open.
HRESULT video_source_open(const char *path, LONG stream_no, video_source *source);
void video_source_close(video_source *source);

// Reads `packet`; false when there is no such packet or its data cannot be had.
bool video_source_read(video_source *source, uint32_t packet, packet_data *out);
