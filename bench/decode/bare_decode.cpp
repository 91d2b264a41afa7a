/*
 * Decodes every picture of a file and hands each to a sink, the way the viewer would but with no
 * cache. The AVI reader is tried first and libavformat next; either opener builds an unopened
 * codec context and leaves `packet_source` ready to feed it. The send/receive loop then pulls
 * packets through `next_packet`, drains the decoder with an empty packet at the end, and converts
 * each frame into one reused DIB buffer. `close_source` undoes whichever opener ran, so it must
 * follow either.
 */
#include "bare_decode.h"

#include "container/avi/avi_container.h"
#include "container/avi/codec_tags.h"
#include "decode/picture_convert.h"

#include <string.h>

#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Packets of the file's first video stream in decode order: an AVI's
// chunks through our reader, any other file's through libavformat.
struct packet_source {
    bool avi;
    avi_video_stream video;
    size_t next_chunk = 0;
    std::vector<uint8_t> chunk;
    AVFormatContext *format = NULL;
    int stream = -1;
};

AVCodecContext *open_avi(const std::string &path, packet_source *src)
{
    if (avi_open_video(path.c_str(), 0, &src->video) != AVIERR_OK)
        return NULL;
    src->avi = true;
    BITMAPINFOHEADER h;
    memcpy(&h, src->video.format.data(), sizeof(h));
    // An uncompressed DIB has no codec tag, so it goes to the raw video decoder; any other
    // compression value is looked up as a tag.
    AVCodecID id = h.biCompression == BI_RGB ? AV_CODEC_ID_RAWVIDEO : codec_id_for_tag(h.biCompression);
    const AVCodec *codec = avcodec_find_decoder(id);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : NULL;
    if (ctx == NULL)
        return NULL;
    ctx->width = h.biWidth;
    // A negative biHeight marks top-down rows; the decoder takes the magnitude, e.g. -480 gives
    // 480.
    ctx->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    ctx->bits_per_coded_sample = h.biBitCount;
    ctx->codec_tag = h.biCompression;
    // Bytes after the header are the codec's private data, e.g. a 50-byte format with a 40-byte
    // header leaves 10.
    size_t extra = src->video.format.size() - sizeof(BITMAPINFOHEADER);
    if (extra > 0) {
        // libavcodec reads extradata with padding past its end, and av_mallocz zeroes that
        // padding.
        ctx->extradata = (uint8_t *)av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE);
        memcpy(ctx->extradata, src->video.format.data() + sizeof(BITMAPINFOHEADER), extra);
        ctx->extradata_size = (int)extra;
    }
    return ctx;
}

AVCodecContext *open_other(const std::string &path, packet_source *src)
{
    src->avi = false;
    if (avformat_open_input(&src->format, path.c_str(), NULL, NULL) < 0)
        return NULL;
    if (avformat_find_stream_info(src->format, NULL) < 0)
        return NULL;
    const AVCodec *codec = NULL;
    // libavformat picks the stream and its decoder together, and the loop keeps only that stream's
    // packets.
    src->stream = av_find_best_stream(src->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (src->stream < 0 || codec == NULL)
        return NULL;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // If the stream's parameters cannot be copied, the context is freed and NULL is returned.
    if (ctx != NULL && avcodec_parameters_to_context(ctx, src->format->streams[src->stream]->codecpar) < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

// The next packet into `pkt`; false at the end.
bool next_packet(packet_source *src, AVPacket *pkt)
{
    if (!src->avi) {
        // Packets of other streams are released and skipped.
        while (av_read_frame(src->format, pkt) >= 0) {
            if (pkt->stream_index == src->stream)
                return true;
            av_packet_unref(pkt);
        }
        return false;
    }
    while (src->next_chunk < src->video.frames.size()) {
        uint32_t n = (uint32_t)src->next_chunk++;
        // Empty chunks and chunks that fail to read are skipped rather than ending the stream.
        if (src->video.frames[n].size == 0 || !avi_read_frame(&src->video, n, &src->chunk))
            continue;
        // The chunk buffer is reused for the next read, so its bytes are copied into the packet.
        av_new_packet(pkt, (int)src->chunk.size());
        memcpy(pkt->data, src->chunk.data(), src->chunk.size());
        return true;
    }
    return false;
}

void close_source(packet_source *src)
{
    if (src->avi)
        avi_close_video(&src->video);
    // For an AVI the format context is still NULL, and avformat_close_input then does nothing.
    avformat_close_input(&src->format);
}

} // namespace

long bare_decode_all(const std::string &path, bare_picture_sink sink, void *context)
{
    packet_source src;
    AVCodecContext *ctx = open_avi(path, &src);
    // A file the AVI reader accepted but whose codec has no decoder is not tried again through
    // libavformat.
    if (ctx == NULL && !src.avi)
        ctx = open_other(path, &src);
    if (ctx == NULL) {
        close_source(&src);
        return -1;
    }
    // The threads the viewer's decoder uses.
    ctx->thread_count = 0;
    // Frame threading holds pictures back for several packets; the drain below lets them out.
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx, NULL, NULL) < 0) {
        avcodec_free_context(&ctx);
        close_source(&src);
        return -1;
    }

    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    picture_converter converter;
    picture_converter_init(&converter, 0, ctx->codec_id);
    dib_ref out;
    long pictures = 0;
    bool draining = false;
    for (;;) {
        // EAGAIN means the decoder wants input: a packet while any remain, then one empty packet
        // to start draining. A later EAGAIN ends the loop. AVERROR_EOF or an error also ends it.
        int r = avcodec_receive_frame(ctx, frame);
        if (r == AVERROR(EAGAIN)) {
            if (!draining && next_packet(&src, pkt)) {
                avcodec_send_packet(ctx, pkt);
                av_packet_unref(pkt);
            } else if (!draining) {
                avcodec_send_packet(ctx, NULL);
                draining = true;
            } else {
                break;
            }
            continue;
        }
        if (r < 0)
            break;
        // The previous buffer is moved in so the converter can reuse it.
        out = convert_picture(&converter, frame, std::move(out));
        if (!out)
            break;
        // DIB rows are padded to a multiple of 4 bytes, e.g. width 641 gives 1923 bytes, rounded
        // to 1924.
        int stride = (frame->width * 3 + 3) & ~3;
        if (sink != nullptr)
            sink(out->data() + sizeof(BITMAPINFOHEADER), frame->width, frame->height, stride, context);
        av_frame_unref(frame);
        pictures++;
    }
    picture_converter_free(&converter);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    close_source(&src);
    return pictures;
}
