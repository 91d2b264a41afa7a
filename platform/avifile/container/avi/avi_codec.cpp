#include "container/avi/avi_codec.h"

#include "container/avi/codec_tags.h"
#include "decode/dib_layout.h"

#include <string.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

bool has_start_code(const uint8_t *data, size_t size, uint8_t code)
{
    for (size_t i = 0; i + 3 < size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code)
            return true;
    return false;
}

// MPEG-4 writers may put user data that changes decoding (DivX's "packed
// B-frames" mark) only in the first chunk, before its first picture. A
// decoder started at a later key frame would miss it, so those headers join
// the codec private data.
void add_stream_headers(const avi_video_stream &video, std::vector<uint8_t> *private_data)
{
    const uint8_t user_data = 0xB2, picture = 0xB6;
    if (video.frames.empty() || has_start_code(private_data->data(), private_data->size(), user_data))
        return;
    uint32_t first = 0;
    while (first < video.frames.size() && video.frames[first].size == 0)
        first++;
    std::vector<uint8_t> chunk;
    if (first == video.frames.size() || !avi_read_frame(&video, first, &chunk))
        return;
    for (size_t i = 0; i + 3 < chunk.size(); i++) {
        if (chunk[i] == 0 && chunk[i + 1] == 0 && chunk[i + 2] == 1 && chunk[i + 3] == picture) {
            if (has_start_code(chunk.data(), i, user_data))
                private_data->insert(private_data->end(), chunk.begin(), chunk.begin() + (long)i);
            return;
        }
    }
}

} // namespace

bool avi_format_is_uncompressed(const std::vector<uint8_t> &format)
{
    if (format.size() < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    memcpy(&h, format.data(), sizeof(h));
    return h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS ||
           h.biCompression == mmioFOURCC('D', 'I', 'B', ' ') ||
           h.biCompression == mmioFOURCC('R', 'G', 'B', ' ') ||
           h.biCompression == mmioFOURCC('R', 'A', 'W', ' ');
}

AVCodecParameters *avi_codec_parameters(const avi_video_stream &video)
{
    BITMAPINFOHEADER h;
    memcpy(&h, video.format.data(), sizeof(h));
    uint32_t tag = h.biCompression;
    AVCodecID id = codec_id_for_tag(tag);
    if (id == AV_CODEC_ID_NONE && video.info.fccHandler != 0) {
        AVCodecID by_handler = codec_id_for_tag(video.info.fccHandler);
        if (by_handler != AV_CODEC_ID_NONE) {
            id = by_handler;
            tag = video.info.fccHandler;
        }
    }

    AVCodecParameters *params = avcodec_parameters_alloc();
    if (params == nullptr)
        return nullptr;
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = id;
    // An unknown code stays strf's own, so a message can name it.
    params->codec_tag = id == AV_CODEC_ID_NONE ? h.biCompression : tag;
    // A size past what we deliver is left for the decoder to find in the data.
    int64_t height = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    if (dib_packed_size(h.biWidth, height) != 0) {
        params->width = h.biWidth;
        params->height = (int)height;
    }
    params->bits_per_coded_sample = h.biBitCount;

    // Codec private data (a colour table for palettized codecs) follows the
    // 40-byte header, whatever biSize says: some writers count it in biSize.
    std::vector<uint8_t> private_data(video.format.begin() + sizeof(BITMAPINFOHEADER), video.format.end());
    if (id == AV_CODEC_ID_MPEG4)
        add_stream_headers(video, &private_data);
    if (!private_data.empty() && private_data.size() < (1u << 24)) {
        params->extradata = (uint8_t *)av_mallocz(private_data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        if (params->extradata == nullptr) {
            avcodec_parameters_free(&params);
            return nullptr;
        }
        memcpy(params->extradata, private_data.data(), private_data.size());
        params->extradata_size = (int)private_data.size();
    }
    return params;
}

bool avi_codec_palette(const avi_video_stream &video, std::vector<RGBQUAD> *palette)
{
    BITMAPINFOHEADER h;
    memcpy(&h, video.format.data(), sizeof(h));
    palette->clear();
    if (h.biBitCount == 0 || h.biBitCount > 8)
        return false;
    size_t extra = video.format.size() - sizeof(BITMAPINFOHEADER);
    size_t full = (size_t)1 << h.biBitCount;
    size_t count = std::min(extra / sizeof(RGBQUAD), full);
    if (h.biClrUsed != 0 && h.biClrUsed < count)
        count = h.biClrUsed;
    palette->resize(count);
    // The colour table ends strf.
    if (count != 0)
        memcpy(palette->data(), video.format.data() + video.format.size() - count * sizeof(RGBQUAD),
               count * sizeof(RGBQUAD));
    return true;
}
