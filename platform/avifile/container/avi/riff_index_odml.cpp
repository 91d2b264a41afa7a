/*
 * Reads a stream's frames from the OpenDML index tree that starts at the strl's indx chunk. A
 * super index lists further index chunks, which are read recursively to a depth of 4. A standard
 * index appends frames in entry order. odml_walk carries the state shared across the recursion:
 * the header positions already visited and a running count of entries read. Any failure, or a
 * result that fails riff_frames_plausible, leaves the frame list empty. This path never produces
 * palette changes.
 */
#include "container/avi/riff_index.h"

#include "container/avi/riff_bytes.h"

#include <set>

static const uint8_t index_of_indexes = 0x00;  // AVI_INDEX_OF_INDEXES
static const uint8_t index_of_chunks = 0x01;   // AVI_INDEX_OF_CHUNKS
// Set in a standard entry's size field, this bit marks a frame that is not a key frame.
static const uint32_t not_key_bit = 0x80000000u;
static const int max_depth = 4;  // a super index points at standard indexes; allow a little more
// The header fields used are entries per longs at 0, index type at byte 3, entry count at 4, chunk
// id at 8 and, for standard indexes, the 64-bit base at 12.
static const uint64_t header_size = 24;
// Index chunks may overlap at any offset; bound the entries read in all.
static const uint64_t max_entries_read = 4ull * riff_max_frames;

struct odml_walk {
    riff_source *src;
    uint32_t stream_index;
    std::set<uint64_t> visited;  // index chunks already read: no loops, no repeats
    uint64_t entries_read;
    riff_frames *out;
};

// Both super and standard entries spend from one budget. Going past it fails the whole walk.
static bool spend_entry(odml_walk *walk)
{
    return ++walk->entries_read <= max_entries_read;
}

static bool read_index_chunk(odml_walk *walk, const riff_chunk &chunk, int depth);

static bool read_super_index(odml_walk *walk, const riff_chunk &chunk, const uint8_t *header, int depth)
{
    // Super index entries must be 4 longs, or 16 bytes. Only their first 8 bytes, the 64-bit
    // position of the sub-index chunk, are used.
    if (riff_u16(header) != 4)
        return false;
    uint64_t count = riff_u32(header + 4);
    // read_index_chunk has already checked that avail >= header_size, so this subtraction cannot
    // wrap.
    uint64_t room = (chunk.avail - header_size) / 16;
    if (count > room)
        count = room;
    for (uint64_t i = 0; i < count; i++) {
        if (!spend_entry(walk))
            return false;
        uint8_t entry[16];
        if (!riff_read(walk->src, chunk.data + header_size + 16 * i, entry, sizeof(entry)))
            return false;
        uint64_t pos = riff_u64(entry);
        riff_chunk sub;
        if (pos >= walk->src->size) {
            continue;  // in a part the truncated file lacks
        }
        // pos is a local copy, so the cursor move made by riff_next_chunk is discarded. It serves
        // only to read the header at the given position, bounded by the file.
        if (!riff_next_chunk(walk->src, &pos, walk->src->size, &sub))
            continue;
        // One bad sub-index fails the whole walk.
        if (!read_index_chunk(walk, sub, depth + 1))
            return false;
    }
    return true;
}

static bool read_standard_index(odml_walk *walk, const riff_chunk &chunk, const uint8_t *header)
{
    uint32_t longs = riff_u16(header);
    // Each entry needs at least an offset and a size, two longs, even though extra longs are
    // skipped by stride.
    if (longs < 2)
        return false;
    uint64_t stride = 4 * (uint64_t)longs;
    uint64_t base = riff_u64(header + 12);
    uint64_t count = riff_u32(header + 4);
    uint64_t room = (chunk.avail - header_size) / stride;
    if (count > room)
        count = room;
    for (uint64_t i = 0; i < count; i++) {
        // Reaching the frame cap ends the walk with success, keeping the frames read. This differs
        // from exhausting the entry budget, which fails.
        if (walk->out->frames.size() >= riff_max_frames)
            return true;
        if (!spend_entry(walk))
            return false;
        uint8_t entry[8];
        if (!riff_read(walk->src, chunk.data + header_size + stride * i, entry, sizeof(entry)))
            return false;
        uint32_t offset = riff_u32(entry);
        uint32_t size = riff_u32(entry + 4);
        // Rejects an entry whose base + offset would wrap past 64 bits.
        if (UINT64_MAX - offset < base)
            return false;
        // For example, a size of 0x80001000 gives a 4096-byte frame that is not a key frame.
        avi_frame_entry frame{base + offset, size & ~not_key_bit, (size & not_key_bit) ? 0u : AVI_FRAME_KEY};
        walk->out->frames.push_back(frame);
    }
    return true;
}

static bool read_index_chunk(odml_walk *walk, const riff_chunk &chunk, int depth)
{
    // The indx chunk is depth 0. A chain of super indexes deeper than max_depth fails.
    if (depth > max_depth || chunk.avail < header_size)
        return false;
    // An index chunk met again is skipped without error, which stops loops and double-counted
    // frames.
    if (!walk->visited.insert(chunk.pos).second)
        return true;
    uint8_t header[header_size];
    if (!riff_read(walk->src, chunk.data, header, sizeof(header)))
        return false;
    uint32_t chunk_id = riff_u32(header + 8);
    // Only the stream's two digits are checked. Any suffix is accepted.
    if (riff_tag_prefix(chunk_id) != riff_stream_prefix(walk->stream_index))
        return false;
    uint8_t type = header[3];
    if (type == index_of_indexes)
        return read_super_index(walk, chunk, header, depth);
    if (type == index_of_chunks)
        return read_standard_index(walk, chunk, header);
    return false;
}

bool riff_frames_from_odml(riff_source *src, const riff_layout &layout, const riff_chunk &indx,
                           uint32_t stream_index, riff_frames *out)
{
    out->frames.clear();
    out->palette_changes.clear();
    odml_walk walk{src, stream_index, {}, 0, out};
    bool ok = read_index_chunk(&walk, indx, 0);
    // On any failure only frames need clearing, since palette_changes was emptied above and is
    // never filled here.
    if (!ok || out->frames.empty() || !riff_frames_plausible(src, layout, stream_index, out->frames)) {
        out->frames.clear();
        return false;
    }
    return true;
}
