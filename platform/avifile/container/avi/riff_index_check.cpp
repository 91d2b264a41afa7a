/*
 * Checks a candidate frame list against the file, and decodes palette-change chunks.
 * riff_frames_plausible requires every frame to lie inside a movi list. It then samples about 32
 * evenly spaced frames, plus the last one, and requires an 8-byte header just before each with one
 * of the stream's frame tags and the same size. Tag tests compare the low 16 bits to the stream's
 * two digits and the high 16 bits to the two-letter suffix.
 */
#include "container/avi/riff_index.h"

#include "container/avi/riff_bytes.h"

static const size_t sample_count = 32;

bool riff_is_frame_tag(uint32_t tag, uint32_t stream_index)
{
    uint16_t suffix = riff_tag_suffix(tag);
    // For stream 1 this accepts "01db" and "01dc".
    return riff_tag_prefix(tag) == riff_stream_prefix(stream_index) &&
           (suffix == riff_suffix("db") || suffix == riff_suffix("dc"));
}

bool riff_is_palette_tag(uint32_t tag, uint32_t stream_index)
{
    return riff_tag_prefix(tag) == riff_stream_prefix(stream_index) &&
           riff_tag_suffix(tag) == riff_suffix("pc");
}

// A dropped frame reads nothing: some writers give it no chunk, offset 0.
static bool inside_movi(const riff_layout &layout, const avi_frame_entry &frame)
{
    if (frame.size == 0)
        return true;
    for (const riff_movi &movi : layout.movi) {
        // A frame's offset points at its data, so it must lie at least 8 bytes past the list start
        // to leave room for its header.
        if (frame.offset < movi.begin || frame.offset - movi.begin < 8)
            continue;
        // Measured against claimed_end, the end the list's header states, not the end of the file.
        if (frame.offset <= movi.claimed_end && movi.claimed_end - frame.offset >= frame.size)
            return true;
    }
    return false;
}

static bool lands_on_chunk(riff_source *src, uint32_t stream_index, const avi_frame_entry &frame)
{
    if (frame.size == 0)
        return true;
    // Cannot wrap: riff_frames_plausible runs inside_movi on every frame first, which guarantees
    // offset >= 8 for frames with data.
    uint64_t header = frame.offset - 8;
    if (header > src->size || src->size - header < 8)
        return true;  // lost to truncation: reading it will fail, not mislead
    uint8_t bytes[8];
    if (!riff_read(src, header, bytes, sizeof(bytes)))
        return false;
    // Both the tag and the size must match the index entry.
    return riff_is_frame_tag(riff_u32(bytes), stream_index) && riff_u32(bytes + 4) == frame.size;
}

bool riff_frames_plausible(riff_source *src, const riff_layout &layout, uint32_t stream_index,
                           const std::vector<avi_frame_entry> &frames)
{
    for (const avi_frame_entry &frame : frames)
        if (!inside_movi(layout, frame))
            return false;
    if (frames.empty())
        return true;
    // For example, 100 frames give a step of 4: frames 0, 4, ... 96 are checked, then frame 99. A
    // list of fewer than 32 frames is checked in full.
    size_t step = frames.size() / sample_count + 1;
    for (size_t i = 0; i < frames.size(); i += step)
        if (!lands_on_chunk(src, stream_index, frames[i]))
            return false;
    return lands_on_chunk(src, stream_index, frames.back());
}

bool riff_read_palette_change(riff_source *src, uint64_t data, uint64_t size, uint32_t frame,
                              avi_palette_change *change)
{
    uint8_t head[4];
    // The chunk needs its 4-byte header and at least one 4-byte entry.
    if (size < 8 || !riff_read(src, data, head, sizeof(head)))
        return false;
    uint32_t first = head[0];
    // A count byte of 0 stands for 256. With first 250, that is cut to 6 so the change never runs
    // past entry 255.
    uint32_t count = head[1] == 0 ? 256 : head[1];
    if (count > 256 - first)
        count = 256 - first;
    // Entries the chunk's data can hold: a size of 12 leaves room for 2.
    uint64_t room = (size - 4) / 4;
    if (count > room)
        count = (uint32_t)room;
    if (count == 0)
        return false;
    // count is at most 256 here, so this buffer always holds the read.
    uint8_t entries[256 * 4];
    if (!riff_read(src, data + 4, entries, (size_t)count * 4))
        return false;
    change->frame = frame;
    change->first = first;
    change->entries.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        // Palette entries are red, green, blue, flags; RGBQUAD is blue first.
        change->entries[i].rgbRed = entries[4 * i];
        change->entries[i].rgbGreen = entries[4 * i + 1];
        change->entries[i].rgbBlue = entries[4 * i + 2];
        change->entries[i].rgbReserved = 0;
    }
    return true;
}
