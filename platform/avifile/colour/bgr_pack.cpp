#include "colour/bgr_pack.h"

#include <immintrin.h>

#include <algorithm>

namespace {

// Pictures larger than this are not read again while still in the caches
// (a 4K DIB is 25 MB): writing them past the caches spares memory the
// reads a store that misses would make first.
const size_t large_picture = (size_t)16 << 20;

void pack_plain(const uint8_t *r, const uint8_t *g, const uint8_t *b, unsigned width, uint8_t *bgr)
{
    for (unsigned x = 0; x < width; x++) {
        bgr[3 * x + 0] = b[x];
        bgr[3 * x + 1] = g[x];
        bgr[3 * x + 2] = r[x];
    }
}

// 16 pixels at a time: interleaved to BGRX, then the X bytes squeezed out.
// With `streamed`, the rows go past the caches (aligned stores need the row
// aligned first, a few pixels one by one).
template <bool streamed>
__attribute__((target("ssse3"))) void pack_ssse3(const uint8_t *r, const uint8_t *g, const uint8_t *b,
                                                  unsigned width, uint8_t *bgr)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i drop_x = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    unsigned x = 0;
    if (streamed) {
        // 3x = -address (mod 16); 11 is the inverse of 3 modulo 16.
        x = std::min(width, (unsigned)(((16 - (uintptr_t)bgr % 16) % 16) * 11 % 16));
        pack_plain(r, g, b, x, bgr);
    }
    for (; x + 16 <= width; x += 16) {
        __m128i vb = _mm_loadu_si128((const __m128i *)(b + x));
        __m128i vg = _mm_loadu_si128((const __m128i *)(g + x));
        __m128i vr = _mm_loadu_si128((const __m128i *)(r + x));
        __m128i bg_lo = _mm_unpacklo_epi8(vb, vg), bg_hi = _mm_unpackhi_epi8(vb, vg);
        __m128i r_lo = _mm_unpacklo_epi8(vr, zero), r_hi = _mm_unpackhi_epi8(vr, zero);
        __m128i p0 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bg_lo, r_lo), drop_x);
        __m128i p1 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bg_lo, r_lo), drop_x);
        __m128i p2 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bg_hi, r_hi), drop_x);
        __m128i p3 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bg_hi, r_hi), drop_x);
        // Four runs of 12 bytes into three stores of 16.
        __m128i *out = (__m128i *)(bgr + 3 * x);
        __m128i w0 = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
        __m128i w1 = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
        __m128i w2 = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
        if (streamed) {
            _mm_stream_si128(out, w0);
            _mm_stream_si128(out + 1, w1);
            _mm_stream_si128(out + 2, w2);
        } else {
            _mm_storeu_si128(out, w0);
            _mm_storeu_si128(out + 1, w1);
            _mm_storeu_si128(out + 2, w2);
        }
    }
    if (streamed)
        _mm_sfence();  // before the picture is handed to another thread
    pack_plain(r + x, g + x, b + x, width - x, bgr + 3 * x);
}

} // namespace

void pack_bgr_row(const uint8_t *r, const uint8_t *g, const uint8_t *b, unsigned width, uint8_t *bgr,
                  bool past_caches)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (!ssse3)
        pack_plain(r, g, b, width, bgr);
    else if (past_caches)
        pack_ssse3<true>(r, g, b, width, bgr);
    else
        pack_ssse3<false>(r, g, b, width, bgr);
}

bool pack_past_caches(size_t picture_bytes)
{
    return picture_bytes > large_picture;
}
