#include "decode/picture_convert.h"

#include "colour/picture_colour.h"
#include "colour/yuv8_fast.h"
#include "decode/dib_layout.h"

#include <string.h>

#include <memory>
#include <new>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Room after the last row: optimised converters may store a few bytes past
// a row's end, and the last row in memory is the picture's top.
const size_t row_slack = 64;

// The same layout without the full-range ("J") marker, which the scaler
// wants as a separate setting.
AVPixelFormat plain_format(AVPixelFormat format, bool *full_range)
{
    *full_range = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default:
        *full_range = false;
        return format;
    }
}

bool is_yuv(AVPixelFormat format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           desc->nb_components >= 3;
}

// Copies top-down rows of width x height into the DIB (bottom-up), turned
// clockwise by `rotation`.
void turn_into(const uint8_t *src, int width, int height, int rotation, uint8_t *dib_pixels)
{
    size_t src_stride = (size_t)width * 3;
    int out_width = rotation == 180 ? width : height;
    int out_height = rotation == 180 ? height : width;
    size_t out_stride = (size_t)dib_stride(out_width, 24);
    for (int oy = 0; oy < out_height; oy++) {
        // DIB row 0 is the bottom of the shown picture.
        uint8_t *out = dib_pixels + (size_t)(out_height - 1 - oy) * out_stride;
        for (int ox = 0; ox < out_width; ox++) {
            int sx, sy;
            if (rotation == 90) {  // shown (ox, oy) comes from source (oy, height-1-ox)
                sx = oy;
                sy = height - 1 - ox;
            } else if (rotation == 270) {
                sx = width - 1 - oy;
                sy = ox;
            } else {
                sx = width - 1 - ox;
                sy = height - 1 - oy;
            }
            memcpy(out + (size_t)ox * 3, src + (size_t)sy * src_stride + (size_t)sx * 3, 3);
        }
    }
}

} // namespace

void picture_converter_init(picture_converter *converter, int rotation, int codec_id)
{
    zimg_converter_init(&converter->colour);
    converter->codec_id = codec_id;
    converter->sws = nullptr;
    converter->rotation = rotation;
    converter->upright.clear();
}

void picture_converter_free(picture_converter *converter)
{
    zimg_converter_free(&converter->colour);
    sws_freeContext(converter->sws);
    converter->sws = nullptr;
    std::vector<uint8_t>().swap(converter->upright);
    std::vector<int16_t>().swap(converter->rows);
}

namespace {

size_t delivered_size(int rotation, const AVFrame *frame, int *shown_width, int *shown_height)
{
    bool sideways = rotation == 90 || rotation == 270;
    *shown_width = sideways ? frame->height : frame->width;
    *shown_height = sideways ? frame->width : frame->height;
    return dib_packed_size(*shown_width, *shown_height);
}

// A buffer of `size` bytes: `reuse` when nobody else holds it.
dib_ref output_buffer(dib_ref reuse, size_t size)
{
    try {
        if (!reuse || reuse.use_count() != 1)
            reuse = std::make_shared<picture_bytes>();
        reuse->resize(size);
        return reuse;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

size_t converted_size(int rotation, const AVFrame *frame)
{
    int shown_width, shown_height;
    size_t size = delivered_size(rotation, frame, &shown_width, &shown_height);
    return size == 0 ? 0 : size + row_slack;
}

namespace {

// The layouts zimg does not take: RGB and palettes need no chroma placed;
// packed YUV is rare (uncompressed capture).
bool scale_into(picture_converter *converter, const AVFrame *frame, const picture_colour &colour, uint8_t *top,
                int stride)
{
    int width = frame->width, height = frame->height;
    bool full_range;
    AVPixelFormat format = plain_format((AVPixelFormat)frame->format, &full_range);
    // Packed YUV wants its chroma interpolated, which only the scaler's
    // accurate path does.
    int flags = is_yuv(format) ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT : SWS_BICUBIC;
    converter->sws = sws_getCachedContext(converter->sws, width, height, format, width, height, AV_PIX_FMT_BGR24,
                                          flags, nullptr, nullptr, nullptr);
    if (converter->sws == nullptr)
        return false;
    if (is_yuv(format)) {
        full_range = full_range || colour.full_range;
        sws_setColorspaceDetails(converter->sws, sws_getCoefficients(colour.matrix), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t *dst[4] = {top, nullptr, nullptr, nullptr};
    int dst_stride[4] = {stride, 0, 0, 0};
    return sws_scale(converter->sws, frame->data, frame->linesize, 0, height, dst, dst_stride) == height;
}

} // namespace

dib_ref convert_picture(picture_converter *converter, const AVFrame *frame, dib_ref reuse)
{
    int width = frame->width, height = frame->height;
    int shown_width, shown_height;
    size_t size = delivered_size(converter->rotation, frame, &shown_width, &shown_height);
    if (size == 0)
        return nullptr;
    dib_ref dib = output_buffer(std::move(reuse), size + row_slack);
    if (!dib)
        return nullptr;
    dib_write_header(dib->data(), shown_width, shown_height);
    uint8_t *pixels = dib->data() + sizeof(BITMAPINFOHEADER);

    uint8_t *top;
    int stride;
    if (converter->rotation == 0) {
        // Bottom-up: start at the last row and walk memory backwards.
        stride = -(int)dib_stride(width, 24);
        top = pixels + (size_t)(-stride) * (size_t)(height - 1);
    } else {
        try {
            converter->upright.resize((size_t)width * 3 * (size_t)height + row_slack);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        top = converter->upright.data();
        stride = width * 3;
    }
    picture_colour colour = colour_of(frame, converter->codec_id);
    bool done;
    if (yuv8_fast_takes(frame, colour)) {
        yuv8_fast_convert(frame, colour, top, stride, &converter->rows);
        done = true;
    } else {
        done = zimg_takes(frame) && zimg_convert(&converter->colour, frame, colour, top, stride);
    }
    if (!done && !scale_into(converter, frame, colour, top, stride))
        return nullptr;
    if (converter->rotation != 0)
        turn_into(converter->upright.data(), width, height, converter->rotation, pixels);
    return dib;
}
