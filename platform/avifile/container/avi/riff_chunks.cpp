/*
 * Reads the chunk headers of one RIFF level and clamps each chunk to its parent and to the file.
 * Callers keep a position cursor, call riff_next_chunk until it returns false, and descend into a
 * list through riff_list_begin and riff_list_end.
 */
#include "container/avi/riff_chunks.h"

#include "container/avi/riff_bytes.h"

bool riff_next_chunk(riff_source *src, uint64_t *pos, uint64_t end, riff_chunk *chunk)
{
    // Clamping to the file size keeps avail from counting bytes past the end of a truncated file.
    if (end > src->size)
        end = src->size;
    if (*pos > end || end - *pos < 8)
        return false;
    uint8_t header[8];
    if (!riff_read(src, *pos, header, sizeof(header)))
        return false;
    chunk->id = riff_u32(header);
    chunk->size = riff_u32(header + 4);
    chunk->pos = *pos;
    chunk->data = *pos + 8;
    uint64_t room = end - chunk->data;
    chunk->avail = chunk->size < room ? chunk->size : room;
    chunk->list_type = 0;

    // Chunk data is padded to an even length, so a size of 5 advances 6 bytes. When the padded
    // size reaches or passes the parent's end, the cursor goes to end and the next call returns
    // false.
    uint64_t padded = (uint64_t)chunk->size + (chunk->size & 1u);
    *pos = padded < room ? chunk->data + padded : end;

    // A list of size 0 was never finished; its type is still there to read.
    if (riff_is_list(*chunk) && (chunk->avail >= 4 || (chunk->size == 0 && room >= 4))) {
        uint8_t type[4];
        if (riff_read(src, chunk->data, type, sizeof(type)))
            chunk->list_type = riff_u32(type);
    }
    return true;
}

bool riff_is_list(const riff_chunk &chunk)
{
    return chunk.id == riff_tag("RIFF") || chunk.id == riff_tag("LIST");
}

uint64_t riff_list_begin(const riff_chunk &chunk)
{
    // A list with fewer than 4 bytes has no room for children, so begin equals end.
    return chunk.avail >= 4 ? chunk.data + 4 : chunk.data + chunk.avail;
}

uint64_t riff_list_end(const riff_chunk &chunk)
{
    return chunk.data + chunk.avail;
}

bool riff_tag_is_text(uint32_t tag)
{
    for (int i = 0; i < 4; i++) {
        uint8_t c = (uint8_t)(tag >> (8 * i));
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}
