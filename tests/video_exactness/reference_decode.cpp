/*
 * Decodes a file's first video stream that is not a cover picture with libavformat and libavcodec,
 * converts each decoded picture to packed BGR with swscale and turns it by the stream's display
 * matrix. decode_run owns every libav object, so each early return frees them. While packets are
 * read, each packet's end offset is stored under its pts; frames leaving the decoder look up their
 * own pts there to get data_end, which the test uses to keep only frames a truncated file still
 * holds. A null packet drains the decoder after the last read.
 */
#include "reference_decode.h"

#include <math.h>

#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The plain format of a full-range ("J") one.
AVPixelFormat plain_format(AVPixelFormat format, bool *full_range)
{
    // Only the five J formats change; any other format passes through, and full_range keeps what
    // the caller set from color_range.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

bool declares_matrix(AVColorSpace space)
{
    // Unspecified, reserved and RGB name no YUV matrix, and values at or past AVCOL_SPC_NB are out
    // of range; these fall back to the size rule.
    return space != AVCOL_SPC_UNSPECIFIED && space != AVCOL_SPC_RESERVED && space != AVCOL_SPC_RGB &&
           space < AVCOL_SPC_NB;
}

bool to_bgr(const AVFrame *frame, bgr_picture *out)
{
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat format = plain_format((AVPixelFormat)frame->format, &full_range);
    // Source and destination sizes are equal, so only the pixel format changes.
    SwsContext *sws = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                     NULL, NULL, NULL);
    if (sws == NULL)
        return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // RGB and palette formats, and those with fewer than three components, skip the matrix setup.
    bool yuv = desc != NULL && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
               desc->nb_components >= 3;
    if (yuv) {
        bool hd = frame->width >= 1280 || frame->height > 576;
        // The declared AVColorSpace value goes to sws_getCoefficients as it is; untagged 1280x720
        // gets BT.709, untagged 720x576 gets BT.601.
        int matrix = declares_matrix(frame->colorspace) ? (int)frame->colorspace
                                                        : hd ? SWS_CS_ITU709 : SWS_CS_ITU601;
        // Destination is full-range RGB; brightness 0 and contrast and saturation 1 << 16, which
        // is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    out->width = frame->width;
    out->height = frame->height;
    out->pixels.assign((size_t)frame->width * frame->height * 3, 0);
    uint8_t *dst[4] = {out->pixels.data(), NULL, NULL, NULL};
    // Rows width * 3 bytes apart with no padding, the layout bgr_picture requires.
    int dst_stride[4] = {frame->width * 3, 0, 0, 0};
    int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    sws_freeContext(sws);
    // Succeeds only when every row was written.
    return rows == frame->height;
}

// Quarter turns clockwise to show the stream upright, read from its display
// matrix the way the ffmpeg tool reads it.
int quarter_turns(const AVStream *stream)
{
    const int32_t *matrix = (const int32_t *)av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, NULL);
    if (matrix == NULL)
        return 0;
    // The library gives the angle counterclockwise, so it is negated for clockwise turns.
    double degrees = -av_display_rotation_get(matrix);
    if (isnan(degrees))
        return 0;
    // The & 3 also folds negative values: -90 degrees rounds to -1, and -1 & 3 is 3 turns.
    return (int)lround(degrees / 90.0) & 3;
}

struct decode_run {
    AVFormatContext *format = NULL;
    AVCodecContext *codec = NULL;
    AVPacket *packet = NULL;
    AVFrame *frame = NULL;
    ~decode_run()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

} // namespace

std::string decode_reference(const std::string &path, reference_video *out)
{
    decode_run run;
    if (avformat_open_input(&run.format, path.c_str(), NULL, NULL) < 0)
        return "libavformat cannot open it";
    if (avformat_find_stream_info(run.format, NULL) < 0)
        return "libavformat cannot read its streams";
    int index = -1;
    // Stops at the first match; cover art is a video stream marked as an attached picture and is
    // skipped, so an audio file holding only cover art gives "no video stream".
    for (unsigned i = 0; i < run.format->nb_streams && index < 0; i++) {
        const AVStream *s = run.format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            index = (int)i;
    }
    if (index < 0)
        return "no video stream";
    AVStream *stream = run.format->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == NULL)
        return "no decoder for its codec";
    run.codec = avcodec_alloc_context3(codec);
    run.packet = av_packet_alloc();
    run.frame = av_frame_alloc();
    if (run.codec == NULL || run.packet == NULL || run.frame == NULL)
        return "out of memory";
    if (avcodec_parameters_to_context(run.codec, stream->codecpar) < 0)
        return "bad codec parameters";
    run.codec->thread_count = 1;
    run.codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(run.codec, codec, NULL) < 0)
        return "the decoder would not open";

    out->frames.clear();
    out->seconds_per_tick = av_q2d(stream->time_base);
    int turns = quarter_turns(stream);
    // Keyed by pts because the decoder reorders frames; each frame finds its packet by its own
    // pts.
    std::map<int64_t, int64_t> data_end_of_pts;
    std::string failure;
    auto receive = [&]() {
        while (failure.empty() && avcodec_receive_frame(run.codec, run.frame) == 0) {
            reference_frame f;
            if (!to_bgr(run.frame, &f.picture))
                failure = "a picture would not convert";
            f.picture = turned_clockwise(f.picture, turns);
            f.pts = run.frame->best_effort_timestamp;
            f.key = run.frame->key_frame || run.frame->pict_type == AV_PICTURE_TYPE_I;
            auto end = data_end_of_pts.find(run.frame->pts);
            // A frame with no pts or no stored packet keeps data_end at -1, which the filter for
            // cut files drops.
            if (run.frame->pts != AV_NOPTS_VALUE && end != data_end_of_pts.end())
                f.data_end = end->second;
            out->frames.push_back(std::move(f));
            av_frame_unref(run.frame);
        }
    };
    while (failure.empty() && av_read_frame(run.format, run.packet) >= 0) {
        if (run.packet->stream_index == index) {
            // A negative pos means the byte offset is unknown, so no entry is stored.
            if (run.packet->pts != AV_NOPTS_VALUE && run.packet->pos >= 0)
                data_end_of_pts[run.packet->pts] = run.packet->pos + run.packet->size;
            avcodec_send_packet(run.codec, run.packet); // a damaged packet fails alone, as in the tool
            receive();
        }
        // Packets of other streams are dropped unread.
        av_packet_unref(run.packet);
    }
    // The null packet starts draining; receive then collects the frames still held in the decoder.
    avcodec_send_packet(run.codec, NULL);
    receive();
    return failure;
}
