#include "pixel_format.h"

#include <string.h>

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

bool build_channel(uint32_t mask, uint32_t table[256])
{
    if (mask == 0)
        return false;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0)
        shift++;
    unsigned width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1u) != 0)
        width++;

    for (uint32_t value = 0; value < 256; value++) {
        uint64_t scaled;
        if (width <= 8)
            scaled = value >> (8 - width);
        else  // wider channels (30-bit visuals): spread 0..255 over the whole range
            scaled = (uint64_t)value * ((1ull << width) - 1) / 255;
        table[value] = (uint32_t)(scaled << shift) & mask;
    }
    return true;
}

uint32_t load32(const BYTE *p)
{
    uint32_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

void store32(BYTE *p, uint32_t value)
{
    memcpy(p, &value, sizeof(value));
}

// BGR -> BGRX, the unused byte zero. Four pixels from three 32-bit loads;
// the words are little-endian here (has_direct_conversion checks).
void bgr_to_bgrx(const BYTE *source, BYTE *target, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t w0 = load32(source + 3 * i);      // B0 G0 R0 B1
        uint32_t w1 = load32(source + 3 * i + 4);  // G1 R1 B2 G2
        uint32_t w2 = load32(source + 3 * i + 8);  // R2 B3 G3 R3
        store32(target + 4 * i, w0 & 0xFFFFFFu);
        store32(target + 4 * i + 4, (w0 >> 24) | ((w1 & 0xFFFFu) << 8));
        store32(target + 4 * i + 8, (w1 >> 16) | ((w2 & 0xFFu) << 16));
        store32(target + 4 * i + 12, w2 >> 8);
    }
    for (; i < count; i++) {
        const BYTE *p = source + 3 * i;
        store32(target + 4 * i, (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with SSSE3, sixteen pixels a step: a 1080p paint converts in
// two thirds of the scalar loop's time (0.65 ms against 0.98 here).
__attribute__((target("ssse3"))) void bgr_to_bgrx_ssse3(const BYTE *source, BYTE *target, size_t count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i spread_high = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const BYTE *in = source + 3 * i;
        // Three words of 16 bytes hold 16 pixels; a pixel's bytes may span two.
        __m128i a = _mm_loadu_si128((const __m128i *)in);
        __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
        __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
        BYTE *out = target + 4 * i;
        _mm_storeu_si128((__m128i *)out, _mm_shuffle_epi8(a, spread));
        _mm_storeu_si128((__m128i *)(out + 16), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_storeu_si128((__m128i *)(out + 32), _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_storeu_si128((__m128i *)(out + 48), _mm_shuffle_epi8(c, spread_high));
    }
    bgr_to_bgrx(source + 3 * i, target + 4 * i, count - i);
}

// With AVX2, 32 pixels a step, and the image written past the caches: it
// goes to the X server, not back to us, and a store that misses the cache
// would first read the line it overwrites. A 4K paint takes 1.3 ms in a
// quiet loop, against 1.5 to 2.2 ms for the SSSE3 loop.
__attribute__((target("avx2"))) void bgr_to_bgrx_avx2(const BYTE *source, BYTE *target, size_t count)
{
    // Each 32-byte load holds 8 pixels in its first 24 bytes; the lanes
    // get 12 bytes each, 4 pixels, which the shuffle spreads to 16.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    if (((uintptr_t)target & 3) != 0) {  // never a 32-byte boundary
        bgr_to_bgrx_ssse3(source, target, count);
        return;
    }
    // Pixels one by one up to a 32-byte boundary of the target (stores past
    // the caches must be aligned).
    size_t i = std::min(count, (32 - ((uintptr_t)target & 31)) % 32 / 4);
    bgr_to_bgrx(source, target, i);
    // The last load of a step reads 8 bytes past its 96: the step needs
    // three pixels more than its own 32 in the row.
    bool streamed = false;
    for (; i + 35 <= count; i += 32) {
        const BYTE *in = source + 3 * i;
        BYTE *out = target + 4 * i;
        for (int k = 0; k < 4; k++) {
            __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)(in + 24 * k)), lanes);
            _mm256_stream_si256((__m256i *)(out + 32 * k), _mm256_shuffle_epi8(v, spread));
        }
        streamed = true;
    }
    if (streamed)
        _mm_sfence();  // seen by the server before the request that follows
    bgr_to_bgrx_ssse3(source + 3 * i, target + 4 * i, count - i);
}

bool have_ssse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool have_avx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

void bgr_to_bgrx_fastest(const BYTE *source, BYTE *target, size_t count)
{
#if defined(__x86_64__) || defined(__i386__)
    if (have_avx2()) {
        bgr_to_bgrx_avx2(source, target, count);
        return;
    }
    if (have_ssse3()) {
        bgr_to_bgrx_ssse3(source, target, count);
        return;
    }
#endif
    bgr_to_bgrx(source, target, count);
}

void bgrx_to_bgrx(const BYTE *source, BYTE *target, size_t count)
{
    for (size_t i = 0; i < count; i++)
        store32(target + 4 * i, load32(source + 4 * i) & 0xFFFFFFu);
}

void bgrx_to_bgr(const BYTE *source, BYTE *target, size_t count)
{
    for (size_t i = 0; i < count; i++)
        memcpy(target + 3 * i, source + 4 * i, 3);
}

} // namespace

bool build_channel_tables(const pixel_format *format, channel_tables *tables)
{
    unsigned bits = format->bits_per_pixel;
    if (bits != 16 && bits != 24 && bits != 32)
        return false;
    return build_channel(format->red_mask, tables->red) &&
           build_channel(format->green_mask, tables->green) &&
           build_channel(format->blue_mask, tables->blue);
}

bool has_direct_conversion(const pixel_format *format)
{
    return std::endian::native == std::endian::little && !format->msb_first &&
           (format->bits_per_pixel == 32 || format->bits_per_pixel == 24) &&
           format->red_mask == 0xFF0000u && format->green_mask == 0x00FF00u &&
           format->blue_mask == 0x0000FFu;
}

void convert_pixels(const BYTE *source, unsigned source_bytes_per_pixel, BYTE *target,
                    const pixel_format *format, const channel_tables *tables, size_t count)
{
    if (count == 0)
        return;  // an empty row may come with no pixels at all
    if (!has_direct_conversion(format)) {
        convert_pixels_through_tables(source, source_bytes_per_pixel, target, format, tables,
                                      count);
        return;
    }
    if (format->bits_per_pixel == 32) {
        if (source_bytes_per_pixel == 3)
            bgr_to_bgrx_fastest(source, target, count);
        else
            bgrx_to_bgrx(source, target, count);
    } else {
        if (source_bytes_per_pixel == 3)
            memcpy(target, source, 3 * count);
        else
            bgrx_to_bgr(source, target, count);
    }
}

void convert_pixels_through_tables(const BYTE *source, unsigned source_bytes_per_pixel,
                                   BYTE *target, const pixel_format *format,
                                   const channel_tables *tables, size_t count)
{
    unsigned target_bytes = format->bits_per_pixel / 8;
    for (size_t i = 0; i < count; i++) {
        const BYTE *bgr = source + i * source_bytes_per_pixel;
        uint32_t pixel = tables->blue[bgr[0]] | tables->green[bgr[1]] | tables->red[bgr[2]];
        BYTE *out = target + i * target_bytes;
        for (unsigned b = 0; b < target_bytes; b++) {
            unsigned byte_shift = format->msb_first ? 8 * (target_bytes - 1 - b) : 8 * b;
            out[b] = (BYTE)(pixel >> byte_shift);
        }
    }
}
