// Decoded pictures kept for stepping back, keyed by packet number, dropped
// least recently used first once their bytes pass the budget. A picture is
// kept either as the decoder made it, to be turned into a DIB when shown
// (half the bytes of a DIB for 4:2:0 video), or as a DIB already.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cache/picture_memory.h"

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// A packed DIB: BITMAPINFOHEADER, then the pixel rows. Shared, so a picture
// handed to the caller stays valid after the cache lets go of it.
typedef std::shared_ptr<picture_bytes> dib_ref;

struct AVFrame;

// A picture as kept: a reference to the decoder's frame, or a DIB ready to
// show. Not changed once made, so the thread that decodes and the player's
// thread may both hold it.
struct kept_picture {
    AVFrame *frame = nullptr;
    dib_ref dib;
    size_t charge = 0;  // bytes it occupies, for the budget
    kept_picture() = default;
    kept_picture(const kept_picture &) = delete;
    kept_picture &operator=(const kept_picture &) = delete;
    ~kept_picture();
};
typedef std::shared_ptr<const kept_picture> picture_ref;

// A new reference to the decoder's `frame`; null when memory runs out.
picture_ref keep_frame(const AVFrame *frame);
// `dib` as a kept picture; null when it is null or memory runs out.
picture_ref keep_dib(const dib_ref &dib);

struct frame_cache {
    size_t budget;
    size_t forward_window;      // bytes kept of pictures met walking forward
    size_t bytes;               // charged for the pictures kept
    std::list<uint32_t> order;  // most recently used first
    struct slot {
        picture_ref picture;
        std::list<uint32_t>::iterator place;
    };
    std::unordered_map<uint32_t, slot> slots;
    std::vector<dib_ref> spare;  // evicted buffers nobody holds, for reuse
};

// The budget on this machine: an eighth of its memory, from 256 MiB to
// 2 GiB. With pictures kept as decoded that holds a whole group of pictures
// (250) at 1080p and 60 and more at 4K, even 10-bit, decoded again behind a
// user stepping back.
size_t frame_cache_default_budget();
// The forward window starts as the whole budget, here and when it changes;
// the decoder keeps it to a number of pictures (enough for the steps back
// after continuous display), so that their buffers are reused instead of
// growing memory to the budget.
void frame_cache_init(frame_cache *cache, size_t budget);
void frame_cache_clear(frame_cache *cache);
// The picture of frame `n`, or null; a hit makes it the most recent.
picture_ref frame_cache_find(frame_cache *cache, uint32_t n);
// Keeps `picture` as frame n's, evicting the least recent down to the
// budget, or down to the forward window for a picture met walking forward.
// A picture larger than the whole budget is not kept.
void frame_cache_put(frame_cache *cache, uint32_t n, const picture_ref &picture, bool forward);
// A buffer of `size` bytes for a new DIB: a spare one when possible;
// null when memory runs out.
dib_ref frame_cache_buffer(frame_cache *cache, size_t size);
void frame_cache_set_budget(frame_cache *cache, size_t budget);
