/*
 * Keeps pictures by frame number in a least-recently-used cache held to a byte budget: order lists
 * numbers newest first, slots maps each number to its picture and its place in order, and bytes
 * sums the pictures' charges. DIB buffers evicted while nobody else holds them go to a small spare
 * pool that frame_cache_buffer hands out again.
 */
#include "cache/frame_cache.h"

#include <unistd.h>

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/frame.h>
}

kept_picture::~kept_picture()
{
    av_frame_free(&frame);
}

// The charge is the AVFrame itself plus the size of every buffer it references, extended ones
// included.
picture_ref keep_frame(const AVFrame *frame)
{
    std::shared_ptr<kept_picture> kept(new (std::nothrow) kept_picture(), std::default_delete<kept_picture>());
    if (!kept)
        return nullptr;
    kept->frame = av_frame_alloc();
    // On failure the shared pointer drops the record, and its destructor frees any frame already
    // allocated.
    if (kept->frame == nullptr || av_frame_ref(kept->frame, frame) < 0)
        return nullptr;
    size_t bytes = sizeof(AVFrame);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; i++)
        if (kept->frame->buf[i] != nullptr)
            bytes += kept->frame->buf[i]->size;
    for (int i = 0; i < kept->frame->nb_extended_buf; i++)
        bytes += kept->frame->extended_buf[i]->size;
    kept->charge = bytes;
    return kept;
}

picture_ref keep_dib(const dib_ref &dib)
{
    if (!dib)
        return nullptr;
    std::shared_ptr<kept_picture> kept(new (std::nothrow) kept_picture(), std::default_delete<kept_picture>());
    if (!kept)
        return nullptr;
    kept->dib = dib;
    kept->charge = picture_memory_charge(dib->size());
    return kept;
}

// Evicts from the back of order, the least recently used, until bytes is within limit or nothing
// is left; at most 4 buffers are kept as spares.
static void evict_to(frame_cache *cache, size_t limit)
{
    while (cache->bytes > limit && !cache->order.empty()) {
        uint32_t oldest = cache->order.back();
        auto it = cache->slots.find(oldest);
        const picture_ref &picture = it->second.picture;
        cache->bytes -= picture->charge;
        // Only an unshared buffer can be reused; one the caller still shows stays its own.
        if (picture->dib && picture.use_count() == 1 && picture->dib.use_count() == 1 && cache->spare.size() < 4)
            cache->spare.push_back(picture->dib);
        cache->slots.erase(it);
        cache->order.pop_back();
    }
}

void frame_cache_init(frame_cache *cache, size_t budget)
{
    cache->budget = budget;
    cache->forward_window = budget;
    cache->bytes = 0;
    cache->order.clear();
    cache->slots.clear();
    cache->spare.clear();
}

void frame_cache_clear(frame_cache *cache)
{
    frame_cache_init(cache, cache->budget);
}

size_t frame_cache_default_budget()
{
    const size_t least = (size_t)256 << 20, most = (size_t)2 << 30;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return least;
    uint64_t memory = (uint64_t)pages * (uint64_t)page;
    // An eighth of physical memory, kept between 256 MiB and 2 GiB: 16 GiB gives 2 GiB, and 1 GiB
    // gives 128 MiB, raised to 256 MiB.
    return (size_t)std::min<uint64_t>(std::max<uint64_t>(memory / 8, least), most);
}

picture_ref frame_cache_find(frame_cache *cache, uint32_t n)
{
    auto it = cache->slots.find(n);
    if (it == cache->slots.end())
        return nullptr;
    // Moving the number to the front marks it most recent; splice keeps the iterator stored in the
    // slot valid.
    cache->order.splice(cache->order.begin(), cache->order, it->second.place);
    return it->second.picture;
}

void frame_cache_put(frame_cache *cache, uint32_t n, const picture_ref &picture, bool forward)
{
    if (!picture)
        return;
    size_t charge = picture->charge;
    // A picture larger than the whole budget is never stored.
    if (charge > cache->budget)
        return;
    auto it = cache->slots.find(n);
    // A picture already held under this number is removed first, so its charge is not counted
    // twice.
    if (it != cache->slots.end()) {
        cache->bytes -= it->second.picture->charge;
        cache->order.erase(it->second.place);
        cache->slots.erase(it);
    }
    size_t limit = forward && cache->forward_window < cache->budget ? cache->forward_window : cache->budget;
    // Makes room for the new charge: with a 100 MB limit and an 8 MB picture, older entries go
    // until 92 MB remain.
    evict_to(cache, limit > charge ? limit - charge : 0);
    cache->order.push_front(n);
    cache->slots[n] = frame_cache::slot{picture, cache->order.begin()};
    cache->bytes += charge;
}

dib_ref frame_cache_buffer(frame_cache *cache, size_t size)
{
    while (!cache->spare.empty()) {
        dib_ref buf = cache->spare.back();
        cache->spare.pop_back();
        // Spares still shared or too small are dropped, not reused.
        if (buf.use_count() == 1 && buf->capacity() >= size) {
            buf->resize(size);
            return buf;
        }
    }
    try {
        dib_ref buf = std::make_shared<picture_bytes>();
        buf->resize(size);
        return buf;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void frame_cache_set_budget(frame_cache *cache, size_t budget)
{
    cache->budget = budget;
    cache->forward_window = budget;
    // A lowered budget takes effect at once, evicting down to it.
    evict_to(cache, budget);
}
