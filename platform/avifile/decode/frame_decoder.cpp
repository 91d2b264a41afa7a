#include "decode/frame_decoder.h"

#include "cache/picture_memory.h"
#include "decode/codec_open.h"
#include "decode/dib_layout.h"
#include "decode/picture_convert.h"
#include "decode/raw_frames.h"
#include "index/segment_order.h"

#include <string.h>

#include <algorithm>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Packets fed past the one wanted before its picture is given up for lost:
// more than any decoder holds back.
const uint32_t max_decoder_delay = 64;
// Pictures kept walking forward, at most: those read ahead, and the forty-
// odd a user steps back through at once after continuous display while the
// read-ahead decodes the rest of the group behind them again (at 4K that
// takes it seconds). Fewer pictures than the budget would hold means their
// buffers come round again sooner, and fresh memory costs the kernel's page
// faults.
const size_t forward_pictures = 48;
// Pictures the codec holds besides those cached (references, frames in its
// threads), and DIBs beside the cache (the player's, its window's, those
// turned ahead), as the budget counts them.
const size_t pictures_outside = 14;
const size_t dibs_outside = 10;
// Starts of the decoder toward one picture with no picture finished in
// between, at most. One start makes most pictures (a second, from the key
// frame before, is made within the same call; a recovery point met for the
// first time takes up to four); a few more allow for other frames' work
// moving the run on meanwhile.
const unsigned most_restarts = 8;

// What starting the decoder at a segment's key frame was seen to give.
struct restart_point {
    // Display rank from which its pictures are whole; below it the decoder
    // marked one as not whole yet (a leading picture, or one decoded before
    // the refresh from a recovery point was complete). 0 until then.
    uint32_t whole_from = 0;
    // Its own picture was not whole: a recovery point that is no intra
    // picture, started one packet earlier (see restart()).
    bool gradual = false;
};

} // namespace

struct frame_decoder {
    video_source *source;
    segment_orderer orderer;
    frame_cache cache;  // pictures by packet number
    size_t picture_charge;  // bytes of the last picture kept; 0 before any
    packet_data packet;

    // Uncompressed frames.
    bool uncompressed;
    bool raw_usable;
    raw_layout raw;

    // Compressed frames: one run of the decoder from a key frame on.
    bool codec_tried;
    AVCodecContext *ctx;
    AVPacket *pkt;
    AVFrame *frame;
    bool fed_ever;
    bool running;
    bool draining;
    uint32_t run_start;              // the key frame the run started at
    bool run_leans_back;             // fed from the packet before it
    uint32_t next_feed;              // packet fed next
    std::vector<uint32_t> pending;   // fed, picture not out yet
    bool palette_sent;
    uint32_t palette[256];
    // The decoder gives out, marked, the pictures it knows are not whole yet
    // (H.264 drops them otherwise): they tell where a restart gives whole ones.
    bool marks_not_whole;
    std::vector<restart_point> restart_points;  // per segment

    // The packet the decoder was last started again for, and how often since
    // any work toward a picture finished.
    uint32_t restarted_for;
    unsigned restarts;

    uint32_t last_rank;  // asked for last, no_rank before any
    uint32_t keep_before;  // pictures kept before the one worked toward, at most
    uint64_t decodes;
    uint64_t packets_fed;
};

namespace {

frame_index &index_of(frame_decoder *d)
{
    return d->source->index;
}

bool shown(const frame_index &index, uint32_t packet)
{
    return (index.packets[packet].flags & PACKET_NOT_SHOWN) == 0;
}

// The picture of `packet` is good in the current run: it does not show
// before the key frame the run started at while leaning on what came before,
// nor before the run's pictures were seen to be whole.
bool trusted(frame_decoder *d, uint32_t packet)
{
    const frame_index &index = index_of(d);
    uint32_t start_segment = frame_index_segment_of_packet(index, d->run_start);
    const restart_point &point = d->restart_points[start_segment];
    if (packet < d->run_start || (point.gradual && !d->run_leans_back))
        return false;
    uint32_t rank = index.packet_rank[packet];
    if (rank != no_rank && rank < point.whole_from)
        return false;
    return frame_index_segment_of_packet(index, packet) != start_segment || !frame_index_is_leading(index, packet);
}

// Whether a run starting at the segment's key frame is fed from the packet
// before it.
bool leans_back(const frame_decoder *d, uint32_t segment)
{
    return segment > 0 && d->restart_points[segment].gradual;
}

bool is_pending(const frame_decoder *d, uint32_t packet)
{
    return std::find(d->pending.begin(), d->pending.end(), packet) != d->pending.end();
}

void restart(frame_decoder *d, uint32_t start)
{
    if (d->fed_ever)
        avcodec_flush_buffers(d->ctx);
    if (d->marks_not_whole)
        d->ctx->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    d->running = true;
    d->draining = false;
    d->run_start = start;
    // Fed first after a flush, a recovery point that is no intra picture has
    // no picture to refer to; when its frame_num is 0 the H.264 decoder makes
    // no stand-in for one, loses its slices, and still counts the recovery
    // from it. The packet before gives it one.
    d->run_leans_back = leans_back(d, frame_index_segment_of_packet(index_of(d), start));
    d->next_feed = d->run_leans_back ? start - 1 : start;
    d->pending.clear();
    d->palette_sent = false;
}

// Puts the packet's palette with it when the decoder has not had it yet.
// True when it did; the decoder has it once the packet is taken.
bool attach_palette(frame_decoder *d)
{
    const packet_data &data = d->packet;
    if (!data.has_palette || (d->palette_sent && memcmp(d->palette, data.palette, sizeof(d->palette)) == 0))
        return false;
    uint8_t *side = av_packet_new_side_data(d->pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side == nullptr)
        return false;
    memcpy(side, data.palette, AVPALETTE_SIZE);
    return true;
}

// Sends the next packet to the decoder, its number as its timestamp. False
// when the decoder takes no input until a picture is taken out; the packet
// is then sent again later.
bool feed(frame_decoder *d)
{
    frame_index &index = index_of(d);
    uint32_t packet = d->next_feed++;
    // Ranks of what the decoder holds are needed to tell what it dropped.
    uint32_t segment = frame_index_segment_of_packet(index, packet);
    if (index.segment_start[segment] == packet)
        order_segment(&d->orderer, d->source, segment);
    if (!video_source_read(d->source, packet, &d->packet) || d->packet.size > INT32_MAX)
        return true;
    d->pkt->data = d->packet.bytes.data();  // copied by the decoder
    d->pkt->size = (int)d->packet.size;
    d->pkt->pts = packet;
    if (index.packets[packet].flags & PACKET_KEY)
        d->pkt->flags |= AV_PKT_FLAG_KEY;
    bool with_palette = attach_palette(d);
    d->fed_ever = true;
    int r = avcodec_send_packet(d->ctx, d->pkt);
    av_packet_unref(d->pkt);
    if (r == AVERROR(EAGAIN)) {
        d->next_feed = packet;
        return false;
    }
    if (with_palette && r >= 0) {
        memcpy(d->palette, d->packet.palette, sizeof(d->palette));
        d->palette_sent = true;
    }
    if (r >= 0)
        d->pending.push_back(packet);
    d->packets_fed++;
    return true;
}

// More input for the decoder while a picture is converted: its threads go
// on decoding meanwhile instead of waiting for the next packet.
void feed_ahead(frame_decoder *d, uint32_t target)
{
    if (!d->draining && d->next_feed < index_of(d).packets.size() && d->next_feed <= target + max_decoder_delay)
        feed(d);
}

// The budget covers the pictures that live beside the cache too: those the
// codec holds for reference and in its threads, and the DIBs the player,
// its window and the read-ahead hold. Taken from it once a picture's size
// is known, unless the budget is too small to share.
void leave_room_outside(frame_decoder *d, size_t dib_size)
{
    size_t outside = pictures_outside * d->picture_charge + dibs_outside * dib_size;
    if (d->cache.budget > 2 * outside)
        frame_cache_set_budget(&d->cache, d->cache.budget - outside);
}

// Walking forward keeps as many pictures as forward_pictures, at most.
void limit_forward_window(frame_decoder *d)
{
    size_t picture = frame_decoder_picture_bytes(d);
    if (picture != 0)
        d->cache.forward_window = std::min(d->cache.forward_window, forward_pictures * picture);
}

// The picture the decoder made of `packet` is whole. One it marks as not
// whole yet tells how far from the run's key frame pictures are whole; when
// it is the key frame's own, the run is given up, to start again leaning on
// the packet before.
bool whole_picture(frame_decoder *d, uint32_t packet)
{
    if (!(d->frame->flags & AV_FRAME_FLAG_CORRUPT))
        return true;
    const frame_index &index = index_of(d);
    if (packet < d->run_start)
        return false;
    restart_point &point = d->restart_points[frame_index_segment_of_packet(index, d->run_start)];
    uint32_t rank = index.packet_rank[packet];
    if (rank != no_rank)
        point.whole_from = std::max(point.whole_from, rank + 1);
    if (packet == d->run_start && d->run_start > 0 && !d->run_leans_back) {
        point.gradual = true;
        d->running = false;
    }
    return false;
}

// Takes a picture the decoder made: forgets the pictures it will no longer
// make, and keeps this one in the cache if it is good and may be wanted.
picture_ref take_picture(frame_decoder *d, uint32_t target, bool forward)
{
    frame_index &index = index_of(d);
    int64_t pts = d->frame->pts;
    if (pts < 0 || pts >= (int64_t)index.packets.size() || !is_pending(d, (uint32_t)pts))
        return nullptr;
    uint32_t packet = (uint32_t)pts;
    uint32_t rank = index.packet_rank[packet];
    // The decoder shows pictures in display order: those still held back
    // that show earlier were dropped.
    d->pending.erase(std::remove_if(d->pending.begin(), d->pending.end(),
                                    [&](uint32_t p) {
                                        uint32_t r = index.packet_rank[p];
                                        return p == packet || (r != no_rank && rank != no_rank && r < rank);
                                    }),
                     d->pending.end());
    d->decodes++;
    if (!whole_picture(d, packet) || !shown(index, packet) || !trusted(d, packet))
        return nullptr;

    size_t dib_size = converted_size(d->source->rotation, d->frame);
    if (dib_size == 0)
        return nullptr;
    // Pictures too far before the target to survive in the cache are not kept.
    uint32_t target_rank = index.packet_rank[target];
    size_t picture_size = frame_decoder_picture_bytes(d);
    if (picture_size != 0 && rank < target_rank) {
        size_t room = forward ? std::min(d->cache.budget, d->cache.forward_window) : d->cache.budget;
        if (target_rank - rank > std::min<size_t>(room / picture_size, d->keep_before))
            return nullptr;
    }
    picture_ref picture = frame_cache_find(&d->cache, packet);
    if (picture)
        return picture;  // made before; the same again
    // Kept as decoded (4:2:0 is half the bytes of its DIB) and turned into
    // a DIB only when it is about to be shown.
    picture = keep_frame(d->frame);
    if (picture) {
        bool first = d->picture_charge == 0;
        d->picture_charge = picture->charge;
        if (first) {
            leave_room_outside(d, dib_size);
            limit_forward_window(d);
        }
    }
    frame_cache_put(&d->cache, packet, picture, forward);
    return picture;
}

// Runs the decoder on toward `target`'s picture: true when it is made (in
// `result`) or will not be; false when `max_pictures` pictures came first
// and more work remains (the run carries on from there next time).
bool run_to(frame_decoder *d, uint32_t target, bool forward, unsigned max_pictures, picture_ref *result)
{
    frame_index &index = index_of(d);
    for (unsigned pictures = 0;;) {
        int r = avcodec_receive_frame(d->ctx, d->frame);
        if (r == AVERROR(EAGAIN)) {
            if (d->next_feed < index.packets.size() && d->next_feed <= target + max_decoder_delay) {
                feed(d);
            } else if (d->next_feed < index.packets.size()) {
                return true;  // fed well past it and still nothing: lost
            } else if (!d->draining) {
                // What the H.264 decoder still holds at the end comes out
                // unmarked even when not whole; without the flag it drops it.
                d->ctx->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
                avcodec_send_packet(d->ctx, nullptr);
                d->draining = true;
            } else {
                d->running = false;
                return true;
            }
            continue;
        }
        if (r == AVERROR_EOF) {
            d->running = false;
            return true;
        }
        if (r < 0)
            continue;  // this picture is lost; the ones after it still come
        uint32_t packet = d->frame->pts >= 0 ? (uint32_t)d->frame->pts : no_packet;
        feed_ahead(d, target);
        picture_ref picture = take_picture(d, target, forward);
        av_frame_unref(d->frame);
        if (!d->running)
            return true;  // started where its pictures cannot be trusted
        if (packet == target) {
            *result = picture;
            return true;
        }
        // Fed, and the decoder has moved past it without making it.
        if (target < d->next_feed && !is_pending(d, target))
            return true;
        if (++pictures >= max_pictures)
            return false;
    }
}

// The segment whose key frame the decoder starts at for `target`: its own,
// the one before when the picture shows before its segment's key frame, and
// further back past each start seen to give it not whole yet.
uint32_t start_segment(frame_decoder *d, uint32_t target)
{
    frame_index &index = index_of(d);
    uint32_t own = frame_index_segment_of_packet(index, target);
    uint32_t segment = own;
    if (frame_index_is_leading(index, target) && segment > 0)
        segment--;
    uint32_t rank = index.packet_rank[target];
    while (segment > 0 && rank < d->restart_points[segment].whole_from)
        segment--;
    if (segment != own)
        order_segment(&d->orderer, d->source, segment);
    return segment;
}

// Decodes toward `target`'s picture, from the key frame it needs: as
// run_to.
bool decode_toward(frame_decoder *d, uint32_t target, bool forward, unsigned max_pictures, picture_ref *result)
{
    frame_index &index = index_of(d);
    result->reset();
    uint32_t segment = frame_index_segment_of_packet(index, target);
    for (;;) {
        uint32_t start_at = start_segment(d, target);
        uint32_t start = index.segment_start[start_at];
        bool lean = leans_back(d, start_at);
        bool reachable = is_pending(d, target) || (target >= d->next_feed && start <= d->next_feed);
        // A run that cannot make a good picture of it starts again earlier;
        // one that started there already goes on, or every call would start
        // it anew.
        bool better_start = !trusted(d, target) && (d->run_start != start || d->run_leans_back != lean);
        if (!d->running || !reachable || better_start) {
            // A damaged stream that keeps the decoder from settling on the
            // picture would otherwise start it again for ever.
            d->restarts = d->restarted_for == target ? d->restarts + 1 : 1;
            d->restarted_for = target;
            if (d->restarts > most_restarts)
                return true;
            restart(d, start);
        }
        if (!run_to(d, target, forward, max_pictures, result))
            return false;
        // Done, unless the run showed that its start cannot give the picture
        // whole and another start now would.
        if (*result || trusted(d, target))
            break;
        uint32_t next_at = start_segment(d, target);
        if (index.segment_start[next_at] == d->run_start && leans_back(d, next_at) == d->run_leans_back)
            break;
        if (max_pictures != UINT32_MAX)
            return false;  // work ahead of need: the next call starts it
    }
    d->restarted_for = no_packet;
    // Started at a key frame that is a recovery point, not a fresh start, the
    // H.264 decoder drops at the end of the stream the pictures it decoded
    // before it showed any; from the key frame before, it keeps them. Rare,
    // so done in one go.
    if (!*result && !d->running && d->run_start == index.segment_start[segment] && segment > 0) {
        order_segment(&d->orderer, d->source, segment - 1);
        restart(d, index.segment_start[segment - 1]);
        run_to(d, target, forward, UINT32_MAX, result);
    }
    return true;
}

picture_ref raw_picture(frame_decoder *d, uint32_t packet, bool forward)
{
    if (!d->raw_usable || !video_source_read(d->source, packet, &d->packet))
        return nullptr;
    const raw_layout &layout = d->raw;
    // A chunk too short for the frame fails before its picture is allocated.
    size_t size = dib_packed_size(layout.width, layout.height);
    if (size == 0 || d->packet.size < raw_bytes_needed(layout))
        return nullptr;
    dib_ref dib = frame_cache_buffer(&d->cache, size);
    if (!dib)
        return nullptr;
    dib_write_header(dib->data(), layout.width, layout.height);
    RGBQUAD palette[256];
    for (size_t i = 0; i < 256; i++) {
        uint32_t c = d->packet.palette[i];
        palette[i] = RGBQUAD{(BYTE)c, (BYTE)(c >> 8), (BYTE)(c >> 16), 0};
    }
    if (!raw_convert(layout, d->packet.bytes.data(), d->packet.size, d->packet.has_palette ? palette : nullptr,
                     d->packet.has_palette ? 256 : 0, dib->data() + sizeof(BITMAPINFOHEADER)))
        return nullptr;
    d->decodes++;
    picture_ref picture = keep_dib(dib);
    frame_cache_put(&d->cache, packet, picture, forward);
    return picture;
}

// The packet whose picture frame n shows, and its rank; no_packet when
// there is none.
uint32_t packet_of_frame(frame_decoder *d, uint32_t frame, uint32_t *rank_out)
{
    frame_index &index = index_of(d);
    uint32_t rank = frame_index_rank_of_frame(index, frame);
    if (rank == no_rank)
        return no_packet;
    // A frame with no picture of its own shows the frame before it.
    for (;;) {
        order_segment(&d->orderer, d->source, frame_index_segment_of_rank(index, rank));
        uint32_t packet = index.rank_packet[rank];
        if (packet == no_packet || !(index.packets[packet].flags & PACKET_REPEAT)) {
            *rank_out = rank;
            return packet;
        }
        if (rank == 0)
            return no_packet;
        rank--;
    }
}

// Works toward the picture of `packet`: true when done (the picture, or
// null when it cannot be had, in `result`).
bool work_on(frame_decoder *d, uint32_t packet, bool forward, unsigned max_pictures, picture_ref *result)
{
    *result = frame_cache_find(&d->cache, packet);
    if (*result)
        return true;
    if (d->uncompressed) {
        *result = raw_picture(d, packet, forward);
        return true;
    }
    if (d->ctx == nullptr)
        return true;
    return decode_toward(d, packet, forward, max_pictures, result);
}

} // namespace

frame_decoder *frame_decoder_open(video_source *source)
{
    frame_decoder *d = new (std::nothrow) frame_decoder();
    if (d == nullptr)
        return nullptr;
    d->source = source;
    if (!segment_orderer_open(&d->orderer, *source)) {
        delete d;
        return nullptr;
    }
    try {
        d->restart_points.resize(source->index.segment_start.size());
    } catch (const std::bad_alloc &) {
        segment_orderer_close(&d->orderer);
        delete d;
        return nullptr;
    }
    frame_cache_init(&d->cache, frame_cache_default_budget());
    limit_forward_window(d);
    d->uncompressed = source->codec == nullptr;
    d->raw_usable = d->uncompressed && raw_layout_from_format(source->dib_format, &d->raw);
    d->last_rank = no_rank;
    d->restarted_for = no_packet;
    return d;
}

void frame_decoder_close(frame_decoder *d)
{
    if (d == nullptr)
        return;
    av_frame_free(&d->frame);
    av_packet_free(&d->pkt);
    avcodec_free_context(&d->ctx);
    segment_orderer_close(&d->orderer);
    delete d;
}

bool frame_decoder_ready(frame_decoder *d, char *name, unsigned name_size)
{
    if (d->uncompressed)
        return true;
    if (!d->codec_tried) {
        d->codec_tried = true;
        d->ctx = codec_open(d->source->codec, name, name_size);
        d->pkt = av_packet_alloc();
        d->frame = av_frame_alloc();
        if (d->pkt == nullptr || d->frame == nullptr)
            avcodec_free_context(&d->ctx);
        d->marks_not_whole = d->ctx != nullptr && d->ctx->codec_id == AV_CODEC_ID_H264;
        if (d->marks_not_whole)
            d->ctx->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    }
    return d->ctx != nullptr;
}

picture_ref frame_decoder_frame(frame_decoder *d, uint32_t frame)
{
    try {
        uint32_t rank;
        uint32_t packet = packet_of_frame(d, frame, &rank);
        if (packet == no_packet)
            return nullptr;
        bool forward = d->last_rank != no_rank && rank == d->last_rank + 1;
        d->last_rank = rank;
        d->keep_before = UINT32_MAX;
        picture_ref picture;
        work_on(d, packet, forward, UINT32_MAX, &picture);
        return picture;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool frame_decoder_prefetch(frame_decoder *d, uint32_t frame, bool forward, unsigned max_pictures,
                            uint32_t keep_before)
{
    d->keep_before = keep_before;
    try {
        uint32_t rank;
        uint32_t packet = packet_of_frame(d, frame, &rank);
        if (packet == no_packet)
            return true;
        picture_ref picture;
        return work_on(d, packet, forward, max_pictures, &picture);
    } catch (const std::bad_alloc &) {
        return true;
    }
}

bool frame_decoder_has(frame_decoder *d, uint32_t frame)
{
    try {
        uint32_t rank;
        uint32_t packet = packet_of_frame(d, frame, &rank);
        return packet != no_packet && frame_cache_find(&d->cache, packet) != nullptr;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

picture_ref frame_decoder_cached(frame_decoder *d, uint32_t frame)
{
    try {
        uint32_t rank;
        uint32_t packet = packet_of_frame(d, frame, &rank);
        return packet == no_packet ? nullptr : frame_cache_find(&d->cache, packet);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

uint64_t frame_decoder_decodes(const frame_decoder *d)
{
    return d->decodes;
}

uint64_t frame_decoder_packets_fed(const frame_decoder *d)
{
    return d->packets_fed;
}

frame_cache *frame_decoder_cache(frame_decoder *d)
{
    return &d->cache;
}

size_t frame_decoder_picture_bytes(const frame_decoder *d)
{
    if (d->picture_charge != 0)
        return d->picture_charge;
    // Before the first: what a DIB of the frame would take.
    const RECT &rc = d->source->info.rcFrame;
    return picture_memory_charge(dib_packed_size(rc.right, rc.bottom));
}
