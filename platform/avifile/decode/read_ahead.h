// Decoding ahead of the player, on a thread of the stream's own. While the
// player copies and shows a frame, the frames after it are decoded, and the
// next one turned into its DIB; once the player pauses (a box waits for the
// user), the frames before it are decoded again from their key frame too,
// and the one before turned, so that a step either way is answered at once.
// The player's own request always comes first: the thread gives way between
// two pictures.
#pragma once

#include "decode/frame_decoder.h"

#include <stdint.h>

struct read_ahead;

// Null when the thread cannot be had; the caller then decodes alone.
// Pictures turn into DIBs as `rotation` and `codec_id` say, the same way
// the player's own conversion turns them.
read_ahead *read_ahead_start(frame_decoder *decoder, uint32_t frames, int rotation, int codec_id);
// Stops the thread and waits for it.
void read_ahead_stop(read_ahead *ahead);

// Frame n for the player: from the cache, or decoded now.
picture_ref read_ahead_frame(read_ahead *ahead, uint32_t frame);

// Waits until the thread has nothing left to do around the frame asked for
// last (the player's pause included); for tests.
void read_ahead_wait_idle(read_ahead *ahead);
