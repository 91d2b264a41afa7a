// Opening a file through libavformat, and reading its video packets again
// in any order. The frame index comes from the demuxer's own index where it
// lists every packet (MP4), else from one pass over the packets.

#include "container/lavf/lavf_source.h"

#include "container/lavf/lavf_state.h"
#include "index/segment_order.h"

#include <string.h>
#include <sys/stat.h>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Packets read after a seek while looking for the one wanted, before giving
// that way up.
const uint32_t max_reads_after_seek = 4096;
// Packets read through from the start of a segment, at most, to see which
// show before its key frame.
const uint32_t leading_window = 64;

lavf_state *state_of(video_source *source)
{
    return (lavf_state *)source->reader_state;
}

int video_stream_number(AVFormatContext *format, LONG stream_no)
{
    LONG seen = 0;
    for (unsigned i = 0; i < format->nb_streams; i++) {
        const AVStream *st = format->streams[i];
        // Cover art is a picture, not a video.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (seen++ == stream_no)
            return (int)i;
    }
    return -1;
}

bool needs_stream_info(const AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    return par->codec_id == AV_CODEC_ID_NONE || par->width <= 0 || par->height <= 0;
}

bool packet_matches(const lavf_state *state, const frame_index &index, uint32_t p, const AVPacket *pkt)
{
    const packet_entry &entry = index.packets[p];
    if (entry.size != (uint32_t)pkt->size)
        return false;
    if (entry.pos != UINT64_MAX && pkt->pos >= 0)
        return entry.pos == (uint64_t)pkt->pos;
    if (state->dts[p] != no_order && pkt->dts != AV_NOPTS_VALUE)
        return state->dts[p] == pkt->dts;
    return true;
}

// The key frame at or before packet p, where a seek can land.
uint32_t key_before(const frame_index &index, uint32_t p)
{
    while (p > 0 && !(index.packets[p].flags & PACKET_KEY))
        p--;
    return p;
}

int64_t seek_time(const lavf_state *state, const frame_index &index, uint32_t p)
{
    int64_t dts = state->dts[p], pts = index.packets[p].order;
    if (state->seek_by_dts) {
        // MP4 lists decode times but seeks to a presentation time: a key
        // frame's decode time, earlier by the B-frames' delay, would land on
        // the key frame before and cost a whole group read for nothing.
        return dts != no_order && state->key_delay != no_order ? dts + state->key_delay : dts;
    }
    if (pts == no_order)
        return dts;
    return dts == no_order || pts < dts ? pts : dts;
}

// Reads packets after a seek until packet k comes; true with it in
// state->packet. False when the seek landed past it, or never reaches it.
bool read_until(lavf_state *state, const frame_index &index, uint32_t k, uint32_t limit)
{
    const packet_entry &wanted = index.packets[k];
    for (uint32_t reads = 0; reads < limit; reads++) {
        if (!lavf_read_next(state))
            return false;
        const AVPacket *pkt = state->packet;
        if (packet_matches(state, index, k, pkt))
            return true;
        bool past = (wanted.pos != UINT64_MAX && pkt->pos >= 0 && (uint64_t)pkt->pos > wanted.pos) ||
                    (state->dts[k] != no_order && pkt->dts != AV_NOPTS_VALUE && pkt->dts > state->dts[k]);
        av_packet_unref(state->packet);
        if (past)
            return false;
    }
    return false;
}

// Puts packet k, a key frame, in state->packet: a seek by time, else by
// byte position, else from the start.
bool land_on(lavf_state *state, const frame_index &index, uint32_t k)
{
    AVFormatContext *format = state->format;
    int64_t ts = seek_time(state, index, k);
    if (ts != no_order && av_seek_frame(format, state->stream, ts, AVSEEK_FLAG_BACKWARD) >= 0 &&
        read_until(state, index, k, max_reads_after_seek))
        return true;
    uint64_t pos = index.packets[k].pos;
    if (pos != UINT64_MAX && !(format->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
        avformat_seek_file(format, -1, INT64_MIN, (int64_t)pos, (int64_t)pos, AVSEEK_FLAG_BYTE) >= 0 &&
        read_until(state, index, k, max_reads_after_seek))
        return true;
    // From the very start: slow, but every demuxer can do it.
    int64_t first = seek_time(state, index, 0);
    bool rewound = (first != no_order && av_seek_frame(format, state->stream, first, AVSEEK_FLAG_BACKWARD) >= 0) ||
                   avformat_seek_file(format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    return rewound && read_until(state, index, k, k + max_reads_after_seek);
}

// No key frame after packet `from` up to packet p.
bool no_key_after(const frame_index &index, uint32_t from, uint32_t p)
{
    for (uint32_t q = p; q > from; q--)
        if (index.packets[q].flags & PACKET_KEY)
            return false;
    return true;
}

// Leaves packet p in state->packet.
bool position_at(lavf_state *state, const frame_index &index, uint32_t p)
{
    uint32_t from;
    // Reading on is cheaper than a seek while no key frame comes first.
    // Looking back only as far as the demuxer's place keeps reading through
    // a long group in order linear in its length.
    if (state->next != no_packet && state->next <= p && no_key_after(index, state->next, p)) {
        if (!lavf_read_next(state))
            return false;
        from = state->next;
    } else {
        uint32_t key = key_before(index, p);
        if (!land_on(state, index, key))
            return false;
        from = key;
    }
    for (uint32_t q = from;; q++) {
        if (!packet_matches(state, index, q, state->packet))
            return false;
        if (q == p)
            return true;
        av_packet_unref(state->packet);
        if (!lavf_read_next(state))
            return false;
    }
}

bool read_lavf_packet(video_source *source, uint32_t p, packet_data *out)
{
    lavf_state *state = state_of(source);
    out->size = 0;
    out->pts = no_order;
    out->has_palette = false;
    bool found = position_at(state, source->index, p);
    state->next = found ? p + 1 : no_packet;
    if (!found) {
        av_packet_unref(state->packet);
        return false;
    }
    AVPacket *pkt = state->packet;
    try {
        out->bytes.resize((size_t)pkt->size + AV_INPUT_BUFFER_PADDING_SIZE);
    } catch (const std::bad_alloc &) {
        av_packet_unref(pkt);
        return false;
    }
    memcpy(out->bytes.data(), pkt->data, (size_t)pkt->size);
    memset(out->bytes.data() + pkt->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    out->size = (size_t)pkt->size;
    out->pts = pkt->pts == AV_NOPTS_VALUE ? no_order : pkt->pts;
    av_packet_unref(pkt);
    return true;
}

void free_state(lavf_state *state)
{
    av_packet_free(&state->packet);
    avformat_close_input(&state->format);
    delete state;
}

void close_lavf(video_source *source)
{
    free_state(state_of(source));
    source->reader_state = nullptr;
}

const video_reader lavf_reader = {"libavformat", read_lavf_packet, close_lavf};

// What the decoder can never show as a frame of the stream: packets before
// the first key frame, and the first key frame's leading pictures (they
// lean on pictures the file does not hold). False when memory runs out.
bool hide_unshowable_start(video_source *source)
{
    frame_index &index = source->index;
    uint32_t count = (uint32_t)index.packets.size();
    uint32_t key = 0;
    while (key < count && !(index.packets[key].flags & PACKET_KEY))
        key++;
    if (key == count) {  // no key frame marked at all: trust the first packet
        index.packets[0].flags |= PACKET_KEY;
        key = 0;
    }
    for (uint32_t p = 0; p < key; p++)
        index.packets[p].flags |= PACKET_NOT_SHOWN;

    uint32_t end = key + 1;
    while (end < count && end - key < leading_window && !(index.packets[end].flags & PACKET_KEY))
        end++;
    segment_orderer orderer;
    if (!segment_orderer_open(&orderer, *source))
        return false;
    std::vector<int64_t> orders;
    std::vector<uint8_t> repeats;
    display_orders(&orderer, source, key, end, &orders, &repeats);
    segment_orderer_close(&orderer);
    for (uint32_t p = key + 1; p < end && p - key < orders.size(); p++)
        if (orders[p - key] != no_order && orders[0] != no_order && orders[p - key] < orders[0])
            index.packets[p].flags |= PACKET_NOT_SHOWN;
    return true;
}

// Demuxers that turn any text, or pictures of text, into "video": a text
// file chosen by mistake is not a film of itself.
bool renders_text(const AVInputFormat *format)
{
    static const char *const text_formats[] = {"tty", "bintext", "xbin", "adf", "idf"};
    for (const char *name : text_formats)
        if (strcmp(format->name, name) == 0)
            return true;
    return false;
}

HRESULT open_demuxer(const char *path, LONG stream_no, lavf_state *state)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return AVIERR_FILEOPEN;
    if (!S_ISREG(st.st_mode))
        return AVIERR_FILEREAD;
    // A damaged packet fails alone, and says so in the player's one line.
    av_log_set_level(AV_LOG_QUIET);
    if (avformat_open_input(&state->format, path, nullptr, nullptr) < 0)
        return AVIERR_BADFORMAT;
    if (renders_text(state->format->iformat))
        return AVIERR_BADFORMAT;
    int stream = video_stream_number(state->format, stream_no);
    if (stream < 0 || needs_stream_info(state->format->streams[stream])) {
        if (avformat_find_stream_info(state->format, nullptr) < 0)
            return AVIERR_BADFORMAT;
        stream = video_stream_number(state->format, stream_no);
    }
    if (stream < 0)
        return AVIERR_NODATA;
    if (needs_stream_info(state->format->streams[stream]))
        return AVIERR_BADFORMAT;
    state->stream = stream;
    for (unsigned i = 0; i < state->format->nb_streams; i++)
        state->format->streams[i]->discard = (int)i == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    state->packet = av_packet_alloc();
    return state->packet != nullptr ? AVIERR_OK : AVIERR_MEMORY;
}

} // namespace

bool lavf_read_next(lavf_state *state)
{
    for (;;) {
        if (av_read_frame(state->format, state->packet) < 0)
            return false;
        const AVPacket *pkt = state->packet;
        if (pkt->stream_index != state->stream) {
            av_packet_unref(state->packet);
            continue;
        }
        if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE &&
            pkt->pts >= pkt->dts)
            state->key_delay = pkt->pts - pkt->dts;
        return true;
    }
}

HRESULT lavf_source_open(const char *path, LONG stream_no, video_source *source)
{
    lavf_state *state = new (std::nothrow) lavf_state();
    if (state == nullptr)
        return AVIERR_MEMORY;
    state->next = no_packet;
    state->key_delay = no_order;
    HRESULT result = open_demuxer(path, stream_no, state);
    if (result != AVIERR_OK) {
        free_state(state);
        return result;
    }
    source->reader = &lavf_reader;
    source->reader_state = state;
    source->codec = avcodec_parameters_alloc();
    if (source->codec == nullptr ||
        avcodec_parameters_copy(source->codec, state->format->streams[state->stream]->codecpar) < 0)
        result = AVIERR_MEMORY;
    try {
        if (result == AVIERR_OK && !lavf_index_from_demuxer(state, &source->index) &&
            !lavf_scan_packets(state, &source->index))
            result = AVIERR_NODATA;
        if (result == AVIERR_OK && (!hide_unshowable_start(source) || !frame_index_build(&source->index)))
            result = AVIERR_MEMORY;
    } catch (const std::bad_alloc &) {
        result = AVIERR_MEMORY;
    }
    if (result != AVIERR_OK) {
        avcodec_parameters_free(&source->codec);
        frame_index_clear(&source->index);
        source->reader = nullptr;
        source->reader_state = nullptr;
        free_state(state);
        return result;
    }
    lavf_stream_facts(state, source->index, source);
    return AVIERR_OK;
}
