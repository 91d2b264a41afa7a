/*
 * Converts planar YUV frames into packed 8-bit BGR rows through a zimg filter graph, which is
 * rebuilt only when the picture's size, pixel format or colour description changes. zimg_convert
 * compares the cached state and calls build when needed. It then passes the frame's planes to zimg
 * whole, and points zimg's output at a small ring of R, G and B rows that follow zimg's temporary
 * area in the converter's scratch buffer. zimg calls pack_bgr as each output row is finished, and
 * pack_bgr packs or tone maps that ring row into the caller's image. zimg_converter_init must run
 * before the first convert, and zimg_converter_free releases the graph, the scratch buffer and the
 * tone curve tables.
 */
#include "colour/zimg_convert.h"

#include "colour/bgr_pack.h"

#include <string.h>

#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <zimg.h>

namespace {

// Every buffer handed to zimg is aligned to this many bytes, and the rounding masks below work
// only because it is a power of two.
const size_t alignment = 64;

uint8_t *aligned(uint8_t *p)
{
    // Rounds up to the next multiple of 64, so address 0x1001 becomes 0x1040. Scratch is sized
    // with spare alignment bytes so the rounded start stays inside it.
    return (uint8_t *)(((uintptr_t)p + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

// The peak is compared too, so a change in declared peak also forces a rebuild.
bool same_colour(const picture_colour &a, const picture_colour &b)
{
    return a.matrix == b.matrix && a.transfer == b.transfer && a.primaries == b.primaries &&
           a.full_range == b.full_range && a.chroma_siting == b.chroma_siting && a.peak == b.peak;
}

// Nothing in the converter changes until the graph is built and the scratch buffer is sized, so a
// failure here leaves the previous graph in place.
bool build(zimg_converter *c, const AVFrame *frame, const picture_colour &colour)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    zimg_image_format in, out;
    zimg_image_format_default(&in, ZIMG_API_VERSION);
    zimg_image_format_default(&out, ZIMG_API_VERSION);
    in.width = out.width = (unsigned)frame->width;
    in.height = out.height = (unsigned)frame->height;
    // Luma depth stands for all planes, because zimg_takes requires the three components to share
    // one depth.
    int depth = desc->comp[0].depth;
    in.pixel_type = depth > 8 ? ZIMG_PIXEL_WORD : ZIMG_PIXEL_BYTE;
    in.depth = (unsigned)depth;
    in.subsample_w = desc->log2_chroma_w;
    in.subsample_h = desc->log2_chroma_h;
    in.color_family = ZIMG_COLOR_YUV;
    // These casts rely on picture_colour's codes using the same numbering as zimg's enums.
    in.matrix_coefficients = (zimg_matrix_coefficients_e)colour.matrix;
    in.transfer_characteristics = (zimg_transfer_characteristics_e)colour.transfer;
    in.color_primaries = (zimg_color_primaries_e)colour.primaries;
    in.pixel_range = colour.full_range ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
    in.chroma_location = (zimg_chroma_location_e)colour.chroma_siting;

    out.color_family = ZIMG_COLOR_RGB;
    out.matrix_coefficients = ZIMG_MATRIX_RGB;
    out.pixel_range = ZIMG_RANGE_FULL;
    // For HDR, zimg stops at float linear light, and the tone curve in pack_bgr produces the
    // bytes.
    bool hdr = is_hdr(colour);
    if (hdr) {
        // Linear light in the source gamut; the tone curve does the rest.
        out.pixel_type = ZIMG_PIXEL_FLOAT;
        out.transfer_characteristics = ZIMG_TRANSFER_LINEAR;
        out.color_primaries = in.color_primaries;
    } else {
        out.pixel_type = ZIMG_PIXEL_BYTE;
        out.depth = 8;
        // Declared primaries are converted to BT.709 primaries and transfer. Unspecified ones keep
        // the input's, so zimg does no gamut conversion.
        bool wide = colour.primaries != AVCOL_PRI_UNSPECIFIED;
        out.transfer_characteristics = wide ? ZIMG_TRANSFER_BT709 : in.transfer_characteristics;
        out.color_primaries = wide ? ZIMG_PRIMARIES_BT709 : in.color_primaries;
    }
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter_uv = ZIMG_RESIZE_BICUBIC;
    params.dither_type = ZIMG_DITHER_NONE;
    params.cpu_type = ZIMG_CPU_AUTO_64B;
    params.nominal_peak_luminance = sdr_white;  // linear 1.0 is SDR white

    zimg_filter_graph *graph = zimg_filter_graph_build(&in, &out, &params);
    if (graph == nullptr)
        return false;
    size_t tmp_size = 0;
    unsigned lines = 0;
    if (zimg_filter_graph_get_tmp_size(graph, &tmp_size) != ZIMG_ERROR_SUCCESS ||
        zimg_filter_graph_get_output_buffering(graph, &lines) != ZIMG_ERROR_SUCCESS) {
        zimg_filter_graph_free(graph);
        return false;
    }
    // The mask is for a power-of-two ring holding at least `lines` rows; for example, 3 lines give
    // mask 3 and 4 rows. ZIMG_BUFFER_MAX means the whole image must be held.
    unsigned mask = zimg_select_buffer_mask(lines);
    size_t rows = mask == ZIMG_BUFFER_MAX ? (size_t)frame->height : (size_t)mask + 1;
    size_t sample = hdr ? sizeof(float) : 1;
    // Row bytes are rounded up to 64; an 8-bit row 1000 pixels wide takes 1024.
    size_t stride = ((size_t)frame->width * sample + alignment - 1) & ~(alignment - 1);
    try {
        // The size covers zimg's temporary area, three planes of ring rows, and slack for aligning
        // the start and rounding tmp_size up.
        c->scratch.resize(tmp_size + 3 * stride * rows + 3 * alignment);
    } catch (const std::bad_alloc &) {
        zimg_filter_graph_free(graph);
        return false;
    }
    // The old graph is freed only now, after every step that can fail has succeeded.
    zimg_filter_graph_free(c->graph);
    c->graph = graph;
    c->width = frame->width;
    c->height = frame->height;
    c->format = frame->format;
    c->colour = colour;
    c->hdr = hdr;
    // Rounded up so that the ring placed right after the temporary area starts on a 64-byte
    // boundary.
    c->tmp_size = (tmp_size + alignment - 1) & ~(alignment - 1);
    c->ring_mask = mask;
    c->ring_stride = stride;
    // The curve is remade only when peak or primaries differ; init sets primaries to -1 so the
    // first HDR build always makes it.
    if (hdr && (c->curve.source_peak != colour.peak || c->curve.primaries != colour.primaries))
        tone_curve_make(&c->curve, colour.peak, colour.primaries);
    return true;
}

struct pack_job {
    const zimg_converter *converter;
    const uint8_t *planes[3];  // R, G, B rows of the ring
    uint8_t *top;
    ptrdiff_t stride;
    bool past_caches;
};

// zimg calls this for output row i, columns left up to right. It returns 0 so that processing
// continues.
int pack_bgr(void *user, unsigned i, unsigned left, unsigned right)
{
    const pack_job *job = (const pack_job *)user;
    const zimg_converter *c = job->converter;
    // With the ZIMG_BUFFER_MAX mask, i & mask is i itself, so a full-height ring is indexed
    // directly.
    size_t row = (size_t)(i & c->ring_mask) * c->ring_stride;
    // Three bytes per pixel in the destination.
    uint8_t *out = job->top + (ptrdiff_t)i * job->stride + (size_t)left * 3;
    if (c->hdr) {
        const float *r = (const float *)(job->planes[0] + row) + left;
        const float *g = (const float *)(job->planes[1] + row) + left;
        const float *b = (const float *)(job->planes[2] + row) + left;
        tone_map_row(c->curve, r, g, b, right - left, out);
        return 0;
    }
    pack_bgr_row(job->planes[0] + row + left, job->planes[1] + row + left, job->planes[2] + row + left,
                 right - left, out, job->past_caches);
    return 0;
}

} // namespace

// Format -1 and a null graph make the first zimg_convert build.
void zimg_converter_init(zimg_converter *converter)
{
    converter->graph = nullptr;
    converter->width = converter->height = 0;
    converter->format = -1;
    converter->hdr = false;
    converter->tmp_size = 0;
    converter->ring_mask = 0;
    converter->ring_stride = 0;
    converter->curve.source_peak = 0;
    converter->curve.primaries = -1;
}

void zimg_converter_free(zimg_converter *converter)
{
    zimg_filter_graph_free(converter->graph);
    converter->graph = nullptr;
    // Swapping with an empty vector frees the memory, which clear would keep.
    std::vector<uint8_t>().swap(converter->scratch);
    converter->curve.gain.clear();
    converter->curve.encode.clear();
}

// Only planar, native-endian integer YUV is accepted, with up to 4x chroma subsampling in each
// direction.
bool zimg_takes(const AVFrame *frame)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    if (desc == nullptr || desc->nb_components < 3 ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT |
                        AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
        !(desc->flags & AV_PIX_FMT_FLAG_PLANAR))
        return false;
    int depth = desc->comp[0].depth;
    if (depth < 8 || depth > 16 || desc->log2_chroma_w > 2 || desc->log2_chroma_h > 2)
        return false;
    int bytes = depth > 8 ? 2 : 1;
    // Components 0 to 2 must each sit alone in their own plane, unshifted, at one depth. A step
    // equal to the sample size means no interleaving.
    for (int c = 0; c < 3; c++)
        if (desc->comp[c].plane != c || desc->comp[c].step != bytes || desc->comp[c].shift != 0 ||
            desc->comp[c].offset != 0 || desc->comp[c].depth != depth)
            return false;
    return true;
}

bool zimg_convert(zimg_converter *c, const AVFrame *frame, const picture_colour &colour, uint8_t *top,
                  ptrdiff_t stride)
{
    if (c->graph == nullptr || c->width != frame->width || c->height != frame->height ||
        c->format != frame->format || !same_colour(c->colour, colour)) {
        if (!build(c, frame, colour))
            return false;
    }
    zimg_image_buffer_const in;
    memset(&in, 0, sizeof(in));
    in.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; p++) {
        // zimg wants aligned rows; decoders' own pictures are.
        if (((uintptr_t)frame->data[p] | (uintptr_t)frame->linesize[p]) & 63)
            return false;
        in.plane[p].data = frame->data[p];
        in.plane[p].stride = frame->linesize[p];
        // ZIMG_BUFFER_MAX tells zimg that every row of the input plane is available.
        in.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    uint8_t *tmp = aligned(c->scratch.data());
    uint8_t *ring = tmp + c->tmp_size;
    size_t rows = c->ring_mask == ZIMG_BUFFER_MAX ? (size_t)c->height : (size_t)c->ring_mask + 1;
    pack_job job;
    job.converter = c;
    job.top = top;
    job.stride = stride;
    // The absolute stride is used so that a negative (bottom-up) stride still gives the image's
    // byte size.
    job.past_caches = pack_past_caches((size_t)(stride < 0 ? -stride : stride) * (size_t)c->height);
    zimg_image_buffer out;
    memset(&out, 0, sizeof(out));
    out.version = ZIMG_API_VERSION;
    for (int p = 0; p < 3; p++) {
        // The three planes lie one after another in the ring, each holding `rows` rows of
        // ring_stride bytes.
        job.planes[p] = ring + (size_t)p * c->ring_stride * rows;
        out.plane[p].data = ring + (size_t)p * c->ring_stride * rows;
        out.plane[p].stride = (ptrdiff_t)c->ring_stride;
        out.plane[p].mask = c->ring_mask;
    }
    return zimg_filter_graph_process(c->graph, &in, &out, tmp, nullptr, nullptr, pack_bgr, &job) ==
           ZIMG_ERROR_SUCCESS;
}
