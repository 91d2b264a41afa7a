// Frame n of a video source as a kept picture (turned into a 24-bit
// bottom-up DIB when shown), from the cache or by decoding.
//
// A decoded picture is known by the packet it was decoded from: the packet's
// number goes into the decoder as its timestamp and comes back with the
// picture, whatever order the decoder shows pictures in. Decoding starts at
// the key frame of the frame's segment, or one segment earlier when the
// frame shows before its segment's key frame (it leans on pictures of the
// segment before), or earlier still when the decoder marked the picture as
// not whole yet from there (a recovery point of periodic intra refresh,
// whole only some frames on); what each start gave is remembered. Pictures
// the decoder makes without their references are never kept, so a frame is
// never answered with another frame's picture.
#pragma once

#include "cache/frame_cache.h"
#include "container/video_source.h"

#include <stdint.h>

struct frame_decoder;

// Null when memory runs out.
frame_decoder *frame_decoder_open(video_source *source);
void frame_decoder_close(frame_decoder *decoder);

// Makes the codec's decoder ready, once; false when libavcodec has none for
// it, with `name` (at least 32 bytes) naming the codec.
bool frame_decoder_ready(frame_decoder *decoder, char *name, unsigned name_size);

// Null when frame n does not exist or cannot be decoded.
picture_ref frame_decoder_frame(frame_decoder *decoder, uint32_t frame);

// Work toward frame n's picture ahead of need, met walking `forward` or not:
// decodes at most `max_pictures` pictures, and keeps at most `keep_before`
// of those that show before it. True once the picture is in the cache or
// cannot be had; false when more work remains (the decoder carries on from
// there next time, unless it is asked for something else).
bool frame_decoder_prefetch(frame_decoder *decoder, uint32_t frame, bool forward, unsigned max_pictures,
                            uint32_t keep_before);
// Frame n's picture is in the cache.
bool frame_decoder_has(frame_decoder *decoder, uint32_t frame);
// Frame n's picture when it is in the cache; decodes nothing.
picture_ref frame_decoder_cached(frame_decoder *decoder, uint32_t frame);
// Bytes of one picture of the stream, as cached (before the first is
// decoded, as a DIB would take); 0 when not known.
size_t frame_decoder_picture_bytes(const frame_decoder *decoder);

// Pictures decoded (or converted, for uncompressed frames) so far.
uint64_t frame_decoder_decodes(const frame_decoder *decoder);
// Packets sent to the codec so far, pictures or not.
uint64_t frame_decoder_packets_fed(const frame_decoder *decoder);
frame_cache *frame_decoder_cache(frame_decoder *decoder);
