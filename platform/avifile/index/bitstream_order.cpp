#include "index/bitstream_order.h"

#include "index/mpeg4_headers.h"

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

enum order_kind {
    BY_DECODE,   // pictures show in the order they decode
    BY_COUNT,    // H.264, HEVC: each picture carries its order count
    BY_ANCHORS,  // B-pictures show at once, the others when the next one comes
};

struct picture_mark {
    bool shows_at_once;  // a B-picture (BY_ANCHORS)
    bool repeat;
    int64_t count;       // BY_COUNT: the order count within its period
};

bool is_count_codec(AVCodecID id)
{
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC;
}

// Bytes in the length before each NAL unit (MP4 style), or 0 for start codes.
int nal_length_size(const AVCodecParameters *codec)
{
    const uint8_t *x = codec->extradata;
    int size = codec->extradata_size;
    if (x == nullptr || size < 1 || x[0] != 1)
        return 0;
    if (codec->codec_id == AV_CODEC_ID_H264 && size >= 7)
        return (x[4] & 3) + 1;
    if (codec->codec_id == AV_CODEC_ID_HEVC && size >= 23)
        return (x[21] & 3) + 1;
    return 0;
}

} // namespace

struct bitstream_order {
    AVCodecID id;
    order_kind kind;
    AVCodecParserContext *parser;
    AVCodecContext *parser_context;
    int length_size;
    mpeg4_vol vol;
    bool after_packed;   // MPEG-4: the packet before held a packed B-picture
    int64_t period;      // H.264, HEVC: counts restart at each IDR picture
    std::vector<picture_mark> marks;
};

namespace {

// The type of the packet's first picture-carrying NAL unit, or -1.
int first_picture_nal(const bitstream_order *order, const uint8_t *data, size_t size)
{
    bool hevc = order->id == AV_CODEC_ID_HEVC;
    size_t i = 0;
    while (i < size) {
        size_t nal, end;
        if (order->length_size > 0) {
            if (size - i < (size_t)order->length_size)
                return -1;
            size_t length = 0;
            for (int b = 0; b < order->length_size; b++)
                length = length << 8 | data[i + b];
            nal = i + (size_t)order->length_size;
            if (length > size - nal)
                return -1;
            end = nal + length;
        } else {
            while (i + 3 <= size && !(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1))
                i++;
            if (i + 3 > size)
                return -1;
            nal = i + 3;
            end = nal;
        }
        if (nal < size) {
            int type = hevc ? (data[nal] >> 1) & 0x3F : data[nal] & 0x1F;
            if (hevc ? type < 32 : (type >= 1 && type <= 5))
                return type;
        }
        i = end > i ? end : i + 1;
    }
    return -1;
}

// An IDR picture (or HEVC's broken link) starts its order counts afresh.
bool restarts_counts(const bitstream_order *order, int nal_type)
{
    if (order->id == AV_CODEC_ID_HEVC)
        return nal_type >= 16 && nal_type <= 20;
    return nal_type == 5;
}

picture_mark mark_by_count(bitstream_order *order, const uint8_t *data, size_t size)
{
    picture_mark mark = {false, false, 0};
    if (restarts_counts(order, first_picture_nal(order, data, size)))
        order->period++;
    uint8_t *out;
    int out_size;
    av_parser_parse2(order->parser, order->parser_context, &out, &out_size, data, (int)size, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, -1);
    // Counts are 32-bit and may be negative; periods keep them apart.
    mark.count = order->period * ((int64_t)1 << 34) + order->parser->output_picture_number + ((int64_t)1 << 33);
    return mark;
}

picture_mark mark_mpeg4(bitstream_order *order, const uint8_t *data, size_t size)
{
    picture_mark mark = {false, false, 0};
    mpeg4_read_vol(data, size, &order->vol);
    mpeg4_vop vops[2];
    int count = mpeg4_read_vops(data, size, order->vol, vops, 2);
    bool placeholder = false;
    if (count == 1 && !vops[0].coded) {
        // The stand-in after a packed pair shows its B-picture; any other
        // not-coded picture is a dropped frame.
        placeholder = order->after_packed;
        mark.shows_at_once = placeholder;
        mark.repeat = !placeholder;
    } else if (count == 1) {
        mark.shows_at_once = vops[0].type == MPEG4_VOP_B;
    }
    order->after_packed = count >= 2;
    return mark;
}

picture_mark mark_by_type(bitstream_order *order, const uint8_t *data, size_t size)
{
    picture_mark mark = {false, false, 0};
    uint8_t *out;
    int out_size;
    av_parser_parse2(order->parser, order->parser_context, &out, &out_size, data, (int)size, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, -1);
    int type = order->parser->pict_type;
    mark.shows_at_once = type == AV_PICTURE_TYPE_B || type == AV_PICTURE_TYPE_BI;
    return mark;
}

} // namespace

bool bitstream_order_needed(const AVCodecParameters *codec)
{
    if (codec == nullptr)
        return false;
    if (codec->codec_id == AV_CODEC_ID_MPEG4)
        return true;  // not-coded pictures even where no B-pictures are
    const AVCodecDescriptor *desc = avcodec_descriptor_get(codec->codec_id);
    return desc != nullptr && (desc->props & AV_CODEC_PROP_REORDER) != 0;
}

bitstream_order *bitstream_order_open(const AVCodecParameters *codec)
{
    bitstream_order *order = new (std::nothrow) bitstream_order();
    if (order == nullptr)
        return nullptr;
    order->id = codec->codec_id;
    order->kind = BY_DECODE;
    order->parser = nullptr;
    order->parser_context = nullptr;
    order->length_size = nal_length_size(codec);
    order->vol.time_increment_bits = 0;
    order->after_packed = false;
    order->period = 0;
    if (order->id == AV_CODEC_ID_MPEG4) {
        order->kind = BY_ANCHORS;
        if (codec->extradata != nullptr)
            mpeg4_read_vol(codec->extradata, (size_t)codec->extradata_size, &order->vol);
        return order;
    }
    if (!bitstream_order_needed(codec))
        return order;
    order->parser = av_parser_init(order->id);
    order->parser_context = avcodec_alloc_context3(nullptr);
    if (order->parser == nullptr || order->parser_context == nullptr ||
        avcodec_parameters_to_context(order->parser_context, codec) < 0) {
        // No parser for this codec: decode order is the best guess.
        av_parser_close(order->parser);
        order->parser = nullptr;
        avcodec_free_context(&order->parser_context);
        return order;
    }
    order->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    order->kind = is_count_codec(order->id) ? BY_COUNT : BY_ANCHORS;
    return order;
}

bool bitstream_order_known(const bitstream_order *order)
{
    return order->kind != BY_DECODE;
}

void bitstream_order_close(bitstream_order *order)
{
    if (order == nullptr)
        return;
    av_parser_close(order->parser);
    avcodec_free_context(&order->parser_context);
    delete order;
}

void bitstream_order_begin(bitstream_order *order)
{
    order->marks.clear();
    order->after_packed = false;
}

void bitstream_order_add(bitstream_order *order, const uint8_t *data, size_t size)
{
    picture_mark mark = {false, false, 0};
    if (data != nullptr && size > 0 && size <= INT32_MAX) {
        if (order->kind == BY_COUNT)
            mark = mark_by_count(order, data, size);
        else if (order->id == AV_CODEC_ID_MPEG4)
            mark = mark_mpeg4(order, data, size);
        else if (order->kind == BY_ANCHORS)
            mark = mark_by_type(order, data, size);
    }
    try {
        order->marks.push_back(mark);
    } catch (const std::bad_alloc &) {
        // The segment is ordered as far as it got; the rest keeps decode order.
    }
}

void bitstream_order_end(bitstream_order *order, std::vector<int64_t> *orders, std::vector<uint8_t> *repeats)
{
    size_t count = order->marks.size();
    orders->assign(count, 0);
    repeats->assign(count, 0);
    int64_t shown = 0;
    size_t held = SIZE_MAX;  // a reference picture waiting for the next one
    for (size_t i = 0; i < count; i++) {
        const picture_mark &mark = order->marks[i];
        (*repeats)[i] = mark.repeat;
        if (order->kind == BY_COUNT) {
            (*orders)[i] = mark.count;
        } else if (order->kind == BY_DECODE) {
            (*orders)[i] = (int64_t)i;
        } else if (mark.shows_at_once) {
            (*orders)[i] = shown++;
        } else {
            if (held != SIZE_MAX)
                (*orders)[held] = shown++;
            held = i;
        }
    }
    if (held != SIZE_MAX)
        (*orders)[held] = shown++;
}
