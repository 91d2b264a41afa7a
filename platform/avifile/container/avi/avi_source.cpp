// An AVI file's video stream as a video source: our RIFF reader's frames
// become the frame index, strf becomes the codec's parameters, and the
// palette changes ride along with the packets they apply to.

#include "container/avi/avi_source.h"

#include "container/avi/avi_codec.h"
#include "container/avi/avi_container.h"
#include "container/avi/avi_palette.h"
#include "container/avi/riff_source.h"

#include <string.h>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct avi_reader_state {
    avi_video_stream video;
    std::vector<uint32_t> frame_of_packet;  // the chunk each packet's data is in
    bool palettized;
    std::vector<RGBQUAD> base_palette;      // strf's colour table
};

avi_reader_state *state_of(video_source *source)
{
    return (avi_reader_state *)source->reader_state;
}

bool read_avi_packet(video_source *source, uint32_t packet, packet_data *out)
{
    avi_reader_state *state = state_of(source);
    const avi_video_stream &video = state->video;
    out->size = 0;
    out->pts = no_order;
    out->has_palette = false;
    if (packet >= state->frame_of_packet.size())
        return false;
    uint32_t frame = state->frame_of_packet[packet];
    const avi_frame_entry &entry = video.frames[frame];
    if (entry.offset > video.file_size || video.file_size - entry.offset < entry.size)
        return false;
    try {
        out->bytes.resize((size_t)entry.size + AV_INPUT_BUFFER_PADDING_SIZE);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!riff_pread_all(video.fd, entry.offset, out->bytes.data(), entry.size))
        return false;
    memset(out->bytes.data() + entry.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    out->size = entry.size;

    if (state->palettized) {
        std::vector<RGBQUAD> palette;
        avi_palette_at(video, state->base_palette, frame, &palette);
        out->has_palette = true;
        for (size_t i = 0; i < 256; i++) {
            RGBQUAD c = i < palette.size() ? palette[i] : RGBQUAD{0, 0, 0, 0};
            out->palette[i] = 0xFF000000u | ((uint32_t)c.rgbRed << 16) | ((uint32_t)c.rgbGreen << 8) | c.rgbBlue;
        }
    }
    return true;
}

void close_avi(video_source *source)
{
    avi_reader_state *state = state_of(source);
    avi_close_video(&state->video);
    delete state;
    source->reader_state = nullptr;
}

const video_reader avi_reader = {"avi", read_avi_packet, close_avi};

// Frames the file holds: up to the last one whose data lies inside it (an
// index may go on past the end of a truncated file).
uint32_t frames_held(const avi_video_stream &video)
{
    uint32_t held = (uint32_t)video.frames.size();
    while (held > 0) {
        const avi_frame_entry &last = video.frames[held - 1];
        if (last.offset <= video.file_size && video.file_size - last.offset >= last.size)
            break;
        held--;
    }
    return held;
}

// Chunks with data are the packets; a dropped frame (no data) shows the
// frame before it, so frames map to ranks with repeats.
void index_frames(avi_reader_state *state, frame_index *index)
{
    const std::vector<avi_frame_entry> &frames = state->video.frames;
    uint32_t held = frames_held(state->video);
    index->frame_rank.resize(held);
    uint32_t rank = no_rank;
    for (uint32_t f = 0; f < held; f++) {
        if (frames[f].size != 0) {
            rank = (uint32_t)index->packets.size();
            uint8_t flags = (frames[f].flags & AVI_FRAME_KEY) ? PACKET_KEY : 0;
            index->packets.push_back(packet_entry{frames[f].offset, frames[f].size, flags, no_order});
            state->frame_of_packet.push_back(f);
        }
        index->frame_rank[f] = rank;
    }
}

} // namespace

bool avi_source_probe(const uint8_t *head, size_t size)
{
    return size >= 12 && memcmp(head, "RIFF", 4) == 0 &&
           (memcmp(head + 8, "AVI ", 4) == 0 || memcmp(head + 8, "AVIX", 4) == 0);
}

HRESULT avi_source_open(const char *path, LONG stream_no, video_source *source)
{
    avi_reader_state *state = new (std::nothrow) avi_reader_state();
    if (state == nullptr)
        return AVIERR_MEMORY;
    HRESULT result = avi_open_video(path, stream_no, &state->video);
    if (result != AVIERR_OK) {
        delete state;
        return result;
    }
    const avi_video_stream &video = state->video;
    if (video.format.size() < sizeof(BITMAPINFOHEADER)) {
        avi_close_video(&state->video);
        delete state;
        return AVIERR_BADFORMAT;
    }
    try {
        index_frames(state, &source->index);
        state->palettized = avi_codec_palette(video, &state->base_palette);
        if (avi_format_is_uncompressed(video.format)) {
            source->dib_format = video.format;
        } else {
            source->codec = avi_codec_parameters(video);
            if (source->codec == nullptr)
                throw std::bad_alloc();
        }
        if (!frame_index_build(&source->index))
            throw std::bad_alloc();
    } catch (const std::bad_alloc &) {
        avcodec_parameters_free(&source->codec);
        frame_index_clear(&source->index);
        source->dib_format.clear();
        avi_close_video(&state->video);
        delete state;
        return AVIERR_MEMORY;
    }
    source->reader = &avi_reader;
    source->reader_state = state;
    source->info = video.info;
    // The length is what the file holds, whatever strh claims.
    source->info.dwLength = frame_index_frame_count(source->index);
    source->rotation = 0;
    return AVIERR_OK;
}
