/*
 * Reads MPEG-4 Part 2 headers bit by bit, without decoding. mpeg4_read_vol finds a video object
 * layer start code, skips its fields up to the time increment resolution, and keeps the bit width
 * derived from it. mpeg4_read_vops uses that width to reach each VOP's coded bit. For that reason
 * the VOL must be read first; while the width is 0, every VOP stays marked as coded. The bit
 * reader returns zeros past the end and raises overrun instead of failing.
 */
#include "index/mpeg4_headers.h"

namespace {

// Reads bits most significant first; past the end it reads zeros and says so.
struct bit_reader {
    const uint8_t *data;
    size_t size;
    size_t bit;
    bool overrun;
};

// Only the low 32 bits survive a longer read, such as the 79-bit skip, which is fine because those
// reads are only skips.
uint32_t read_bits(bit_reader *r, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; i++) {
        size_t byte = r->bit >> 3;
        uint32_t b = 0;
        if (byte < r->size)
            b = (r->data[byte] >> (7 - (r->bit & 7))) & 1u;
        else
            r->overrun = true;
        v = v << 1 | b;
        r->bit++;
    }
    return v;
}

// Position just after the next start code 00 00 01 xx whose xx satisfies
// `wanted`, at or after `from`; `size` when none.
template <class Wanted>
size_t after_start_code(const uint8_t *data, size_t size, size_t from, Wanted wanted)
{
    // The i + 3 < size bound guarantees that the byte after 00 00 01 exists.
    for (size_t i = from; i + 3 < size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && wanted(data[i + 3]))
            return i + 4;
    return size;
}

// Gives the bits needed to hold 0..resolution-1, with a minimum of 1. For example, 30 gives 29
// (binary 11101), so 5 bits; 1 gives 0, so 1 bit.
int bits_for(uint32_t resolution)
{
    int bits = 0;
    for (uint32_t v = resolution > 0 ? resolution - 1 : 0; v != 0; v >>= 1)
        bits++;
    return bits < 1 ? 1 : bits;
}

} // namespace

bool mpeg4_read_vol(const uint8_t *data, size_t size, mpeg4_vol *vol)
{
    // This looks for start codes 0x20 through 0x2F.
    size_t at = after_start_code(data, size, 0, [](uint8_t c) { return c >= 0x20 && c <= 0x2F; });
    if (at >= size)
        return false;
    bit_reader r = {data + at, size - at, 0, false};
    read_bits(&r, 1);  // random_accessible_vol
    read_bits(&r, 8);  // video_object_type_indication
    int verid = 1;
    if (read_bits(&r, 1)) {  // is_object_layer_identifier
        verid = (int)read_bits(&r, 4);
        read_bits(&r, 3);  // priority
    }
    if (read_bits(&r, 4) == 15)  // aspect_ratio_info: extended
        read_bits(&r, 16);
    if (read_bits(&r, 1)) {  // vol_control_parameters
        read_bits(&r, 3);    // chroma_format, low_delay
        if (read_bits(&r, 1))  // vbv_parameters
            read_bits(&r, 79);
    }
    uint32_t shape = read_bits(&r, 2);
    if (shape == 3 && verid != 1)  // grayscale
        read_bits(&r, 4);
    read_bits(&r, 1);  // marker
    uint32_t resolution = read_bits(&r, 16);
    // A header cut short, or a zero resolution, leaves vol unchanged.
    if (r.overrun || resolution == 0)
        return false;
    vol->time_increment_bits = bits_for(resolution);
    return true;
}

int mpeg4_read_vops(const uint8_t *data, size_t size, const mpeg4_vol &vol, mpeg4_vop *vops, int max)
{
    int count = 0;
    size_t at = 0;
    while (count < max) {
        // Each search resumes just past the previous VOP start code, so a packed pair yields two
        // VOPs.
        at = after_start_code(data, size, at, [](uint8_t c) { return c == 0xB6; });
        if (at >= size)
            break;
        bit_reader r = {data + at, size - at, 0, false};
        mpeg4_vop vop;
        vop.type = (int)read_bits(&r, 2);
        vop.coded = true;
        // Without a VOL the time fields cannot be skipped, so coded stays true.
        if (vol.time_increment_bits > 0) {
            int seconds = 0;
            // Runs of ones end at a zero; the loop stops at 64 or at the end of the data.
            while (read_bits(&r, 1) && !r.overrun && seconds++ < 64) {  // modulo_time_base
            }
            read_bits(&r, 1);  // marker
            read_bits(&r, vol.time_increment_bits);
            read_bits(&r, 1);  // marker
            // If the header runs out, the VOP counts as coded, since there is no way to tell.
            vop.coded = read_bits(&r, 1) != 0 || r.overrun;
        }
        vops[count++] = vop;
    }
    return count;
}
