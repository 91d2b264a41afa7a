#include "decode/codec_open.h"

#include "container/avi/codec_tags.h"
#include "decode/dib_layout.h"

#include <pthread.h>
#include <stdio.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

int thread_count = 0;

void name_codec(const AVCodecParameters *params, char *name, unsigned name_size)
{
    if (params->codec_tag != 0) {
        char tag[5];
        codec_tag_text(params->codec_tag, tag);
        snprintf(name, name_size, "%s", tag);
    } else {
        snprintf(name, name_size, "%s", avcodec_get_name(params->codec_id));
    }
}

} // namespace

AVCodecContext *codec_open(const AVCodecParameters *params, char *name, unsigned name_size)
{
    name_codec(params, name, name_size);
    // A damaged frame fails alone, and says so in the player's one line.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = params->codec_id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(params->codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (ctx == nullptr)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, params) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // The decoder's own buffers for a picture we would refuse are never made.
    // It counts rows padded to its alignment (at most 64 pixels more), and
    // the delivered size is checked exactly anyway.
    ctx->max_pixels = (int64_t)dib_max_pixels() + 64 * (int64_t)dib_max_dimension;
    ctx->thread_count = thread_count;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The codec's threads start here and take the name this thread has then,
    // so top, perf and /proc tell them from the player's own threads.
    char own_name[16] = "";
    bool renamed = pthread_getname_np(pthread_self(), own_name, sizeof(own_name)) == 0 &&
                   pthread_setname_np(pthread_self(), "codec") == 0;
    int opened = avcodec_open2(ctx, codec, nullptr);
    if (renamed)
        pthread_setname_np(pthread_self(), own_name);
    if (opened < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

void codec_set_thread_count(int count)
{
    thread_count = count;
}
