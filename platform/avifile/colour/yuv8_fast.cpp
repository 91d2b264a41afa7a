/*
 * Converts 8-bit 4:2:0 and 4:2:2 YUV pictures to packed BGR in fixed point, for the SDR cases
 * yuv8_fast_takes accepts. For each output row, both chroma planes are first brought to that row's
 * position: filtered vertically for 4:2:0, or used as they are for 4:2:2. Each chroma row is then
 * padded by mirroring two samples on each side and doubled across by a four-tap filter. Luma and
 * the two full-width chroma rows go through the matrix into separate R, G and B byte rows, which
 * pack_bgr_row interleaves into the destination. Each stage runs an AVX2 loop over whole groups of
 * 16 when available; it returns how far it got, and the plain loop finishes the rest.
 */
#include "colour/yuv8_fast.h"

#include "colour/bgr_pack.h"

#include <immintrin.h>
#include <math.h>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <zimg.h>

// Fixed point throughout: chroma and luma carry 5 fraction bits (x 32),
// the weights 15 (x 32768, applied as the processor's rounding multiply-
// high does). The vector loops and the plain ones do the same operations,
// so a picture comes out the same whichever runs.

namespace {

// Catmull-Rom weights, exact in 128ths, a quarter of the way between two
// samples (reversed: three quarters).
const int16_t quarter[4] = {-9, 111, 29, -3};

// Everything the row loops need about one picture, computed once by plan_for.
struct plan {
    bool halved_rows;  // 4:2:0
    bool centred;      // chroma centred across (JPEG family), else co-sited left
    int16_t y_offset;  // 16 for limited range
    // Limited-range luma is stretched by 255/219. The whole part 1 is y itself, so only the
    // fraction is stored.
    int16_t y_fraction;  // Y' scale - 1, x 32768
    // Each matrix term as a whole part and a fraction (x 32768).
    int16_t r_v[2], g_u[2], g_v[2], b_u[2];
};

// Splits a coefficient into its floor and a non-negative fraction. Each term is then x*whole plus
// a rounding multiply-high by the fraction, which can only scale by less than 1. Example:
// full-range BT.709's G-from-U coefficient -0.1873 becomes whole -1 and fraction 26630.
void split(double coefficient, int16_t out[2])
{
    double whole = floor(coefficient);
    long fraction = lround((coefficient - whole) * 32768);
    // A fraction that rounds up to 32768 does not fit in int16, so it carries into the whole part.
    if (fraction == 32768) {
        whole += 1;
        fraction = 0;
    }
    out[0] = (int16_t)whole;
    out[1] = (int16_t)fraction;
}

plan plan_for(const AVFrame *frame, const picture_colour &colour)
{
    // BT.601 weights unless the matrix says otherwise. colour.matrix holds H.273 codes, which the
    // zimg constants share.
    double kr = 0.299, kb = 0.114;
    switch (colour.matrix) {
    case ZIMG_MATRIX_BT709: kr = 0.2126, kb = 0.0722; break;
    case ZIMG_MATRIX_FCC: kr = 0.30, kb = 0.11; break;
    case ZIMG_MATRIX_ST240_M: kr = 0.212, kb = 0.087; break;
    case ZIMG_MATRIX_BT2020_NCL: kr = 0.2627, kb = 0.0593; break;
    default: break;  // BT.601 (470BG, 170M)
    }
    double kg = 1 - kr - kb;
    // Limited-range chroma spans 224 codes, so the chroma terms are stretched by 255/224.
    double c = colour.full_range ? 1.0 : 255.0 / 224;
    plan p;
    p.halved_rows = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
    p.centred = colour.chroma_siting == ZIMG_CHROMA_CENTER;
    p.y_offset = colour.full_range ? 0 : 16;
    p.y_fraction = colour.full_range ? 0 : (int16_t)lround((255.0 / 219 - 1) * 32768);
    // Inverse matrix: R = Y + 2(1-kr)V, B = Y + 2(1-kb)U, and G from the luma equation solved for
    // G. Example: full-range BT.709's R-from-V coefficient 1.5748 splits into 1 and 18835.
    split(2 * (1 - kr) * c, p.r_v);
    split(-2 * (1 - kb) * kb / kg * c, p.g_u);
    split(-2 * (1 - kr) * kr / kg * c, p.g_v);
    split(2 * (1 - kb) * c, p.b_u);
    return p;
}

inline int16_t mulhrs(int16_t a, int16_t b)
{
    // Equals the processor's rounding multiply-high, (a*b + 2^14) >> 15, so the plain loops match
    // the AVX2 ones bit for bit.
    return (int16_t)(((int32_t)a * b + 0x4000) >> 15);
}

inline int16_t term(int16_t x, const int16_t c[2])
{
    // x times whole, wrapped to 16 bits as _mm256_mullo_epi16 does, plus x times fraction/32768
    // rounded.
    return (int16_t)(x * c[0] + mulhrs(x, c[1]));
}

// ---- plain loops -------------------------------------------------------

void vertical_plain(const uint8_t *const r[4], const int16_t w[4], int from, int to, int16_t *out)
{
    for (int x = from; x < to; x++) {
        int16_t upper = (int16_t)(r[0][x] * w[0] + r[1][x] * w[1]);
        int16_t lower = (int16_t)(r[2][x] * w[2] + r[3][x] * w[3]);
        // Each pair's sum fits in int16, but both together need not: 255*111 + 255*29 = 35700. So
        // each is halved first, and the rounding halve completes a divide by 4, taking the 128ths
        // weights (sum 128) to the x32 scale.
        out[x] = (int16_t)(((upper >> 1) + (lower >> 1) + 1) >> 1);
    }
}

void across_plain(const int16_t *v, bool centred, int from, int to, int16_t *out)
{
    for (int i = from; i < to; i++) {
        const int16_t *s = v + i + 2;  // two samples of padding before the row
        int16_t even, odd;
        // Centred: chroma sample i sits between luma 2i and 2i+1. Output 2i is therefore at i -
        // 1/4 (111 on s[0], 29 on s[-1]) and output 2i+1 at i + 1/4. Weights times 256 under
        // mulhrs act as weights over 128.
        if (centred) {
            even = (int16_t)(mulhrs(s[-2], -3 * 256) + mulhrs(s[-1], 29 * 256) + mulhrs(s[0], 111 * 256) +
                             mulhrs(s[1], -9 * 256));
            odd = (int16_t)(mulhrs(s[-1], -9 * 256) + mulhrs(s[0], 111 * 256) + mulhrs(s[1], 29 * 256) +
                            mulhrs(s[2], -3 * 256));
        } else {
            // Co-sited: even outputs are the samples themselves, and odd ones sit halfway, with
            // taps -1, 9, 9, -1 over 16 (18432 and 2048 are 9/16 and 1/16 of 32768). s[0]+s[1] is
            // at most 16320, so the sum fits int16.
            even = s[0];
            odd = (int16_t)(mulhrs((int16_t)(s[0] + s[1]), 18432) - mulhrs((int16_t)(s[-1] + s[2]), 2048));
        }
        out[2 * i] = even;
        out[2 * i + 1] = odd;
    }
}

inline uint8_t to_byte(int16_t v)
{
    // Adds half of 32 and drops the 5 fraction bits, rounding to the nearest code, then clips to
    // 0..255.
    int b = (v + 16) >> 5;
    return (uint8_t)std::min(std::max(b, 0), 255);
}

void rgb_plain(const uint8_t *luma, const int16_t *cb, const int16_t *cr, const plan &p, int from, int to,
               uint8_t *r8, uint8_t *g8, uint8_t *b8)
{
    for (int x = from; x < to; x++) {
        // For full range the offset and fraction are 0, and this is just luma x 32.
        int16_t y = (int16_t)((luma[x] - p.y_offset) * 32);
        y = (int16_t)(y + mulhrs(y, p.y_fraction));
        // Chroma is centred on 128 x 32 = 4096.
        int16_t u = (int16_t)(cb[x] - 4096), v = (int16_t)(cr[x] - 4096);
        r8[x] = to_byte((int16_t)(y + term(v, p.r_v)));
        g8[x] = to_byte((int16_t)(y + term(u, p.g_u) + term(v, p.g_v)));
        b8[x] = to_byte((int16_t)(y + term(u, p.b_u)));
    }
}

// ---- AVX2 loops, 16 samples at a time ------------------------------------

#define AVX2 __attribute__((target("avx2")))

// Same arithmetic as vertical_plain, with arithmetic shifts for >>. The returned count tells
// vertical_plain where to start.
AVX2 int vertical_avx2(const uint8_t *const r[4], const int16_t w[4], int width, int16_t *out)
{
    const __m256i w0 = _mm256_set1_epi16(w[0]), w1 = _mm256_set1_epi16(w[1]), w2 = _mm256_set1_epi16(w[2]),
                  w3 = _mm256_set1_epi16(w[3]), one = _mm256_set1_epi16(1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(r[0] + x)));
        __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(r[1] + x)));
        __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(r[2] + x)));
        __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(r[3] + x)));
        __m256i upper = _mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1));
        __m256i lower = _mm256_add_epi16(_mm256_mullo_epi16(c, w2), _mm256_mullo_epi16(d, w3));
        __m256i sum = _mm256_add_epi16(_mm256_srai_epi16(upper, 1), _mm256_srai_epi16(lower, 1));
        _mm256_storeu_si256((__m256i *)(out + x), _mm256_srai_epi16(_mm256_add_epi16(sum, one), 1));
    }
    return x;
}

AVX2 inline __m256i mulhrs8(__m256i a, int16_t b)
{
    return _mm256_mulhrs_epi16(a, _mm256_set1_epi16(b));
}

// Loads from s-2 to s+17 for each group of 16, which stays inside the padded row of width+4
// because i+16 <= width.
AVX2 int across_avx2(const int16_t *v, bool centred, int width, int16_t *out)
{
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const int16_t *s = v + i + 2;
        __m256i m2 = _mm256_loadu_si256((const __m256i *)(s - 2)), m1 = _mm256_loadu_si256((const __m256i *)(s - 1));
        __m256i s0 = _mm256_loadu_si256((const __m256i *)s), p1 = _mm256_loadu_si256((const __m256i *)(s + 1));
        __m256i p2 = _mm256_loadu_si256((const __m256i *)(s + 2));
        __m256i even, odd;
        if (centred) {
            even = _mm256_add_epi16(_mm256_add_epi16(mulhrs8(m2, -3 * 256), mulhrs8(m1, 29 * 256)),
                                    _mm256_add_epi16(mulhrs8(s0, 111 * 256), mulhrs8(p1, -9 * 256)));
            odd = _mm256_add_epi16(_mm256_add_epi16(mulhrs8(m1, -9 * 256), mulhrs8(s0, 111 * 256)),
                                   _mm256_add_epi16(mulhrs8(p1, 29 * 256), mulhrs8(p2, -3 * 256)));
        } else {
            even = s0;
            odd = _mm256_sub_epi16(mulhrs8(_mm256_add_epi16(s0, p1), 18432),
                                   mulhrs8(_mm256_add_epi16(m1, p2), 2048));
        }
        // unpacklo/hi interleave within each 128-bit lane, so lo holds pairs 0-3 and 8-11 and hi
        // holds pairs 4-7 and 12-15. The two permutes put them back in order as outputs 0-15 and
        // 16-31.
        __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
        _mm256_storeu_si256((__m256i *)(out + 2 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256((__m256i *)(out + 2 * i + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
}

AVX2 inline __m256i term8(__m256i x, const int16_t c[2])
{
    return _mm256_add_epi16(_mm256_mullo_epi16(x, _mm256_set1_epi16(c[0])), mulhrs8(x, c[1]));
}

AVX2 inline __m128i bytes8(__m256i v)
{
    // packus saturates to 0..255, the same clip that to_byte makes.
    __m256i b = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5);
    return _mm_packus_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
}

AVX2 int rgb_avx2(const uint8_t *luma, const int16_t *cb, const int16_t *cr, const plan &p, int width, uint8_t *r8,
                  uint8_t *g8, uint8_t *b8)
{
    const __m256i offset = _mm256_set1_epi16(p.y_offset), bias = _mm256_set1_epi16(4096);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i y = _mm256_slli_epi16(
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(luma + x))), offset), 5);
        y = _mm256_add_epi16(y, mulhrs8(y, p.y_fraction));
        __m256i u = _mm256_sub_epi16(_mm256_loadu_si256((const __m256i *)(cb + x)), bias);
        __m256i v = _mm256_sub_epi16(_mm256_loadu_si256((const __m256i *)(cr + x)), bias);
        _mm_storeu_si128((__m128i *)(r8 + x), bytes8(_mm256_add_epi16(y, term8(v, p.r_v))));
        _mm_storeu_si128((__m128i *)(g8 + x),
                         bytes8(_mm256_add_epi16(_mm256_add_epi16(y, term8(u, p.g_u)), term8(v, p.g_v))));
        _mm_storeu_si128((__m128i *)(b8 + x), bytes8(_mm256_add_epi16(y, term8(u, p.b_u))));
    }
    return x;
}

// ---- one row -------------------------------------------------------------



// Samples past an edge, as zimg takes them: the picture mirrored there,
// the edge sample repeated.
int mirror(int i, int size)
{
    // Examples: -1 maps to 0, -2 to 1, size to size-1, size+1 to size-2. The final clamp keeps
    // reflections of far-out indices on a very short row in range.
    if (i < 0)
        i = -i - 1;
    if (i >= size)
        i = 2 * size - 1 - i;
    return std::min(std::max(i, 0), size - 1);
}

void chroma_row(const uint8_t *plane, int linesize, int rows, int width, int y, const plan &p, bool avx2,
                int16_t *padded)
{
    int16_t *out = padded + 2;
    if (p.halved_rows) {
        // Row 2j sits at chroma row j - 1/4, row 2j + 1 at j + 1/4.
        int base = (y & 1) ? y / 2 : y / 2 - 1;
        int16_t w[4];
        for (int i = 0; i < 4; i++)
            w[i] = (y & 1) ? quarter[i] : quarter[3 - i];
        const uint8_t *r[4];
        for (int i = 0; i < 4; i++)
            r[i] = plane + (ptrdiff_t)mirror(base - 1 + i, rows) * linesize;
        int done = avx2 ? vertical_avx2(r, w, width, out) : 0;
        vertical_plain(r, w, done, width, out);
    } else {
        const uint8_t *row = plane + (ptrdiff_t)y * linesize;
        // 4:2:2 has one chroma row per luma row: no vertical filter, only the x32 scale.
        for (int x = 0; x < width; x++)
            out[x] = (int16_t)(row[x] * 32);
    }
    // Two mirrored samples on each side for the across filters, which read s[-2] to s[2].
    padded[0] = out[mirror(-2, width)];
    padded[1] = out[mirror(-1, width)];
    padded[width + 2] = out[mirror(width, width)];
    padded[width + 3] = out[mirror(width + 1, width)];
}

} // namespace

bool yuv8_fast_takes(const AVFrame *frame, const picture_colour &colour)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        break;
    default:
        return false;
    }
    // Only matrices plan_for has weights for. Any other, YCgCo or constant-luminance BT.2020 among
    // them, makes this return false.
    bool matrix = colour.matrix == ZIMG_MATRIX_BT709 || colour.matrix == ZIMG_MATRIX_BT470_BG ||
                  colour.matrix == ZIMG_MATRIX_ST170_M || colour.matrix == ZIMG_MATRIX_ST240_M ||
                  colour.matrix == ZIMG_MATRIX_FCC || colour.matrix == ZIMG_MATRIX_BT2020_NCL;
    // LEFT and CENTER both put 4:2:0 chroma midway between two luma rows, the position the
    // vertical filter assumes.
    bool siting = colour.chroma_siting == ZIMG_CHROMA_LEFT || colour.chroma_siting == ZIMG_CHROMA_CENTER;
    // colour_of leaves primaries unspecified for SDR shown without a trip through linear light,
    // the only case this conversion handles.
    return matrix && siting && !is_hdr(colour) && colour.primaries == ZIMG_PRIMARIES_UNSPECIFIED &&
           frame->width >= 4 && frame->height >= 4;
}

void yuv8_fast_convert(const AVFrame *frame, const picture_colour &colour, uint8_t *top, ptrdiff_t stride,
                       std::vector<int16_t> *scratch)
{
    // Checked once. The AVX2 loops run only when it is true, and the plain loops otherwise cover
    // whole rows.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    int width = frame->width, height = frame->height;
    plan p = plan_for(frame, colour);
    // Odd sizes round up: a 1921-wide picture has 961 chroma samples, doubled to 1922, of which
    // 1921 are used.
    int chroma_width = (width + 1) / 2, chroma_rows = p.halved_rows ? (height + 1) / 2 : height;
    size_t padded = (size_t)chroma_width + 4, full = (size_t)chroma_width * 2 + 16;
    // Layout: two padded chroma rows of chroma_width+4, two doubled rows of 2*chroma_width+16,
    // then 2*width int16s (4*width bytes) holding the R, G and B byte rows.
    scratch->resize(2 * padded + 2 * full + (size_t)width * 2);
    int16_t *cb_padded = scratch->data(), *cr_padded = cb_padded + padded;
    int16_t *cb = cr_padded + padded, *cr = cb + full;
    uint8_t *r8 = (uint8_t *)(cr + full), *g8 = r8 + width, *b8 = g8 + width;  // 3 * width bytes fit
    // The stride may be negative, so its magnitude times the height gives the picture's size in
    // bytes.
    bool past_caches = pack_past_caches((size_t)(stride < 0 ? -stride : stride) * (size_t)height);
    // Chroma is filtered again for every luma row, because in 4:2:0 the two rows sharing a chroma
    // row sit at different quarter positions.
    for (int y = 0; y < height; y++) {
        chroma_row(frame->data[1], frame->linesize[1], chroma_rows, chroma_width, y, p, avx2, cb_padded);
        chroma_row(frame->data[2], frame->linesize[2], chroma_rows, chroma_width, y, p, avx2, cr_padded);
        int done = avx2 ? across_avx2(cb_padded, p.centred, chroma_width, cb) : 0;
        across_plain(cb_padded, p.centred, done, chroma_width, cb);
        done = avx2 ? across_avx2(cr_padded, p.centred, chroma_width, cr) : 0;
        across_plain(cr_padded, p.centred, done, chroma_width, cr);
        const uint8_t *luma = frame->data[0] + (ptrdiff_t)y * frame->linesize[0];
        done = avx2 ? rgb_avx2(luma, cb, cr, p, width, r8, g8, b8) : 0;
        rgb_plain(luma, cb, cr, p, done, width, r8, g8, b8);
        // Row y goes to top + y*stride; with a negative stride the rows run bottom up in memory.
        pack_bgr_row(r8, g8, b8, (unsigned)width, top + (ptrdiff_t)y * stride, past_caches);
    }
}
