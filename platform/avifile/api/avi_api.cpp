// The Video for Windows calls the viewer makes, over our container readers
// and decoders. A stream has one reference; its decoding state and cache
// live with it, so opening and closing a frame decoder costs nothing.
// Nothing below throws across these calls.

#include "vfw.h"

#include "api/avi_testing.h"
#include "api/stream_records.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <utility>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/mem.h>
}

// A hostile file can make libavformat size its tables by the counts it
// claims (an MP4 claiming a billion chunks): no single allocation of the
// libraries may pass this. Their largest honest ones are the planes of the
// largest picture delivered (32768 x 32768 at one byte a sample).
static const size_t largest_library_allocation = (size_t)1 << 30;

void WINAPI AVIFileInit(void)
{
    av_max_alloc(largest_library_allocation);
}

void WINAPI AVIFileExit(void)
{
}

HRESULT WINAPI AVIStreamOpenFromFileA(PAVISTREAM *stream, LPCSTR path, DWORD type, LONG stream_no,
                                      UINT mode, CLSID *handler)
{
    if (stream == NULL)
        return AVIERR_ERROR;
    *stream = NULL;
    if (path == NULL)
        return AVIERR_FILEOPEN;
    if (type != streamtypeVIDEO || stream_no < 0)
        return AVIERR_NODATA;

    IAVIStream *s = new (std::nothrow) IAVIStream();
    if (s == NULL)
        return AVIERR_MEMORY;
    HRESULT result;
    try {
        result = video_source_open(path, stream_no, &s->source);
    } catch (const std::bad_alloc &) {
        result = AVIERR_MEMORY;
    }
    if (result != AVIERR_OK) {
        delete s;
        return result;
    }
    s->decoder = frame_decoder_open(&s->source);
    if (s->decoder == NULL) {
        video_source_close(&s->source);
        delete s;
        return AVIERR_MEMORY;
    }
    *stream = s;
    return AVIERR_OK;
}

HRESULT WINAPI AVIStreamInfoA(PAVISTREAM stream, LPAVISTREAMINFOA info, LONG size)
{
    if (stream == NULL || info == NULL || size < 0)
        return AVIERR_ERROR;
    size_t count = (size_t)size < sizeof(AVISTREAMINFOA) ? (size_t)size : sizeof(AVISTREAMINFOA);
    memcpy(info, &stream->source.info, count);
    return AVIERR_OK;
}

PGETFRAME WINAPI AVIStreamGetFrameOpen(PAVISTREAM stream, LPBITMAPINFOHEADER wanted)
{
    if (stream == NULL)
        return NULL;
    // We deliver 24-bit bottom-up frames only: the best display format, or that asked for by name.
    if (wanted != NULL && wanted != (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT &&
        (wanted->biBitCount != 24 || wanted->biCompression != BI_RGB))
        return NULL;
    // The decoder is made on first need, so a stream only looked at costs nothing.
    char codec[32];
    if (!frame_decoder_ready(stream->decoder, codec, sizeof(codec)) && !stream->missing_codec_told) {
        printf("no decoder for video codec '%s'\n", codec);
        stream->missing_codec_told = true;
    }
    if (stream->spare != NULL)
        return std::exchange(stream->spare, nullptr);
    IGetFrame *decoder = new (std::nothrow) IGetFrame();
    if (decoder == NULL)
        return NULL;
    decoder->stream = stream;
    picture_converter_init(&decoder->converter, stream->source.rotation,
                           stream->source.codec != nullptr ? stream->source.codec->codec_id : 0);
    return decoder;
}

LPVOID WINAPI AVIStreamGetFrame(PGETFRAME decoder, LONG position)
{
    if (decoder == NULL)
        return NULL;
    decoder->shown.reset();
    if (position < 0)
        return NULL;
    IAVIStream *stream = decoder->stream;
    if (stream->ahead == NULL && !stream->read_ahead_off)
        stream->ahead = read_ahead_start(stream->decoder, stream->source.info.dwLength, stream->source.rotation,
                                         stream->source.codec != nullptr ? stream->source.codec->codec_id : 0);
    picture_ref picture = stream->ahead != NULL ? read_ahead_frame(stream->ahead, (uint32_t)position)
                                                : frame_decoder_frame(stream->decoder, (uint32_t)position);
    if (!picture)
        return NULL;
    if (picture->dib) {
        decoder->shown = picture->dib;
    } else {
        // Turned into a DIB here, on the caller's thread, while the stream's
        // own thread goes on decoding.
        decoder->converted = convert_picture(&decoder->converter, picture->frame, std::move(decoder->converted));
        decoder->shown = decoder->converted;
    }
    return decoder->shown ? decoder->shown->data() : NULL;
}

namespace {

void free_frame_decoder(IGetFrame *decoder)
{
    if (decoder != NULL)
        picture_converter_free(&decoder->converter);
    delete decoder;
}

} // namespace

HRESULT WINAPI AVIStreamGetFrameClose(PGETFRAME decoder)
{
    if (decoder == NULL)
        return AVIERR_OK;
    decoder->shown.reset();
    if (decoder->stream->spare == NULL)
        decoder->stream->spare = decoder;
    else
        free_frame_decoder(decoder);
    return AVIERR_OK;
}

// Frame decoders opened on the stream must be closed before this.
ULONG WINAPI AVIStreamRelease(PAVISTREAM stream)
{
    if (stream == NULL)
        return 0;
    free_frame_decoder(stream->spare);
    read_ahead_stop(stream->ahead);
    frame_decoder_close(stream->decoder);
    video_source_close(&stream->source);
    delete stream;
    return 0;
}

uint64_t avi_stream_decode_count(PAVISTREAM stream)
{
    return frame_decoder_decodes(stream->decoder);
}

uint64_t avi_stream_packets_fed(PAVISTREAM stream)
{
    return frame_decoder_packets_fed(stream->decoder);
}

size_t avi_stream_cache_bytes(PAVISTREAM stream)
{
    return frame_decoder_cache(stream->decoder)->bytes;
}

void avi_stream_set_cache_budget(PAVISTREAM stream, size_t budget)
{
    frame_cache_set_budget(frame_decoder_cache(stream->decoder), budget);
}

void avi_stream_set_read_ahead(PAVISTREAM stream, bool on)
{
    stream->read_ahead_off = !on;
    if (!on) {
        read_ahead_stop(stream->ahead);
        stream->ahead = NULL;
    }
}

void avi_stream_wait_read_ahead(PAVISTREAM stream)
{
    if (stream->ahead != NULL)
        read_ahead_wait_idle(stream->ahead);
}
