// The frame index of a libavformat stream: the demuxer's own index where it
// lists every packet, else one pass over the packets without decoding.

#include "container/lavf/lavf_state.h"

#include "container/open_progress.h"
#include "index/bitstream_order.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// More packets than any real stream holds (about 46 hours at 25 a second);
// keeps a hostile file from taking unbounded memory.
const uint32_t max_packets = 1u << 22;

void add_packet(lavf_state *state, frame_index *index, int64_t pos, uint32_t size, uint8_t flags, int64_t pts,
                int64_t dts, int64_t duration)
{
    index->packets.push_back(packet_entry{pos >= 0 ? (uint64_t)pos : UINT64_MAX, size, flags, pts});
    state->dts.push_back(dts);
    state->duration.push_back(duration > 0 ? duration : 0);
}

bool inside_file(const AVIndexEntry *entry, int64_t file_size)
{
    return entry->pos >= 0 && entry->pos <= file_size && file_size - entry->pos >= entry->size;
}

// A muxer that did not know the presentation times (a stream copied out of
// AVI) writes the decode times in their place. Where every packet's two
// times are equal for a codec that may reorder, they are left for the
// bitstream to confirm, segment by segment, as the MP4 family's are.
void forget_decode_times_as_presentation(const lavf_state *state, frame_index *index)
{
    if (!bitstream_order_needed(state->format->streams[state->stream]->codecpar))
        return;
    bool both = false;
    for (uint32_t p = 0; p < index->packets.size(); p++) {
        int64_t pts = index->packets[p].order, dts = state->dts[p];
        if (pts == no_order || dts == no_order)
            continue;
        if (pts != dts)
            return;
        both = true;
    }
    if (both)
        for (packet_entry &packet : index->packets)
            packet.order = no_order;
}

} // namespace

bool lavf_index_from_demuxer(lavf_state *state, frame_index *index)
{
    AVStream *st = state->format->streams[state->stream];
    // Only the MP4 family's index is whole from the start (not fragmented).
    if (strstr(state->format->iformat->name, "mov") == nullptr)
        return false;
    int count = avformat_index_get_entries_count(st);
    if (count <= 0 || st->nb_frames != count || (uint32_t)count > max_packets)
        return false;
    // Packets the file does not hold (it was cut short, or its tables claim
    // more than it has) are not frames of it; left out before anything is
    // allocated for them.
    int64_t file_size = state->format->pb != nullptr ? avio_size(state->format->pb) : -1;
    while (file_size >= 0 && count > 0 && !inside_file(avformat_index_get_entry(st, count - 1), file_size))
        count--;
    index->packets.reserve((size_t)count);
    for (int i = 0; i < count; i++) {
        const AVIndexEntry *e = avformat_index_get_entry(st, i);
        const AVIndexEntry *next = i + 1 < count ? avformat_index_get_entry(st, i + 1) : nullptr;
        uint8_t flags = (e->flags & AVINDEX_KEYFRAME) ? PACKET_KEY : 0;
        if (e->flags & AVINDEX_DISCARD_FRAME)
            flags |= PACKET_NOT_SHOWN;
        int64_t duration = next != nullptr ? next->timestamp - e->timestamp : 0;
        // Presentation times come with the packets, when a segment is first read.
        add_packet(state, index, e->pos, (uint32_t)e->size, flags, no_order, e->timestamp, duration);
    }
    state->seek_by_dts = true;
    state->next = 0;  // nothing has been read yet
    return !index->packets.empty();
}

bool lavf_scan_packets(lavf_state *state, frame_index *index)
{
    AVIOContext *io = state->format->pb;
    int64_t total = io != nullptr ? avio_size(io) : 0;
    open_progress progress;
    open_progress_start(&progress);
    AVPacket *pkt = state->packet;
    uint32_t count = 0;
    while (count < max_packets && lavf_read_next(state)) {
        uint8_t flags = (pkt->flags & AV_PKT_FLAG_KEY) ? PACKET_KEY : 0;
        if (pkt->flags & AV_PKT_FLAG_DISCARD)
            flags |= PACKET_NOT_SHOWN;
        add_packet(state, index, pkt->pos, (uint32_t)pkt->size, flags,
                   pkt->pts == AV_NOPTS_VALUE ? no_order : pkt->pts,
                   pkt->dts == AV_NOPTS_VALUE ? no_order : pkt->dts, pkt->duration);
        av_packet_unref(pkt);
        if (++count % 256 == 0 && total > 0)
            open_progress_update(&progress, (uint64_t)avio_tell(io), (uint64_t)total);
    }
    open_progress_finish(&progress);
    forget_decode_times_as_presentation(state, index);
    state->seek_by_dts = false;
    state->next = no_packet;  // the demuxer is at the end
    return count != 0;
}
