// Inside the libavformat reader: the demuxer, the stream it reads, and what
// it needs to find a packet again.
#pragma once

#include "container/video_source.h"

#include <stdint.h>

#include <vector>

struct AVFormatContext;
struct AVPacket;

struct lavf_state {
    AVFormatContext *format;
    int stream;                    // index of the video stream among all streams
    AVPacket *packet;
    std::vector<int64_t> dts;      // per packet: the decode time, for seeking; no_order when unknown
    std::vector<int64_t> duration; // per packet, in the stream's time base (0 when unknown)
    uint32_t next;                 // packet the demuxer returns next, or no_packet when unknown
    bool seek_by_dts;              // the demuxer's own index counts decode times (MP4), else presentation
    int64_t key_delay;             // presentation less decode time of the last key frame read, or no_order
};

// Builds the frame index by reading every packet of the stream once (no
// decoding). False when the stream has none, or memory runs out.
bool lavf_scan_packets(lavf_state *state, frame_index *index);

// The demuxer's own index, when it lists every packet of the stream (MP4,
// MOV): the index without reading the file. False when it does not.
bool lavf_index_from_demuxer(lavf_state *state, frame_index *index);

// Reads the next packet of the stream from the demuxer; false at the end or
// on a read error. The packet is in state->packet.
bool lavf_read_next(lavf_state *state);

// Stream facts from the demuxer and the index: rate, size as shown, rotation.
void lavf_stream_facts(lavf_state *state, const frame_index &index, video_source *source);
