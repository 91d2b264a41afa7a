#include "colour/picture_colour.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <zimg.h>

namespace {

// Decoders pass the bitstream's 8-bit codes on unchecked, so they are read
// as numbers: the enum types need not hold them.
int code_of(const void *field)
{
    int code;
    memcpy(&code, field, sizeof(code));
    return code;
}

bool full_range_format(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

int matrix_of(const AVFrame *frame)
{
    int matrix = code_of(&frame->colorspace);
    switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
    case AVCOL_SPC_YCGCO:
        return matrix;
    default:
        // Undeclared: what HD and SD material is made with.
        return frame->width >= 1280 || frame->height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
}

// Where the chroma samples of subsampled pictures sit: as declared, else
// centred for the JPEG family, MPEG-1 and Theora, and co-sited with the left
// luma sample for the MPEG-2 family and the codecs after it.
int siting_of(const AVFrame *frame, int codec_id)
{
    switch (code_of(&frame->chroma_location)) {
    case AVCHROMA_LOC_LEFT: return ZIMG_CHROMA_LEFT;
    case AVCHROMA_LOC_CENTER: return ZIMG_CHROMA_CENTER;
    case AVCHROMA_LOC_TOPLEFT: return ZIMG_CHROMA_TOP_LEFT;
    case AVCHROMA_LOC_TOP: return ZIMG_CHROMA_TOP;
    case AVCHROMA_LOC_BOTTOMLEFT: return ZIMG_CHROMA_BOTTOM_LEFT;
    case AVCHROMA_LOC_BOTTOM: return ZIMG_CHROMA_BOTTOM;
    default: break;
    }
    switch (codec_id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MJPEGB:
    case AV_CODEC_ID_LJPEG:
    case AV_CODEC_ID_JPEGLS:
    case AV_CODEC_ID_AMV:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_THEORA:
        return ZIMG_CHROMA_CENTER;
    default:
        return ZIMG_CHROMA_LEFT;
    }
}

// The brightest the content goes: its content light level, else its
// mastering display's peak, else the 1000 cd/m² most HDR is graded to.
double peak_of(const AVFrame *frame)
{
    const AVFrameSideData *light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    if (light != nullptr && light->size >= sizeof(AVContentLightMetadata)) {
        const AVContentLightMetadata *cll = (const AVContentLightMetadata *)light->data;
        if (cll->MaxCLL > 0)
            return cll->MaxCLL;
    }
    const AVFrameSideData *mastering = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    if (mastering != nullptr && mastering->size >= sizeof(AVMasteringDisplayMetadata)) {
        const AVMasteringDisplayMetadata *m = (const AVMasteringDisplayMetadata *)mastering->data;
        if (m->has_luminance && m->max_luminance.den > 0 && m->max_luminance.num > 0)
            return av_q2d(m->max_luminance);
    }
    return 1000;
}

} // namespace

picture_colour colour_of(const AVFrame *frame, int codec_id)
{
    picture_colour colour;
    colour.matrix = matrix_of(frame);
    colour.full_range = full_range_format(frame->format) || frame->color_range == AVCOL_RANGE_JPEG;
    colour.chroma_siting = siting_of(frame, codec_id);
    colour.transfer = code_of(&frame->color_trc);
    colour.primaries = code_of(&frame->color_primaries);
    colour.peak = 0;
    if (colour.transfer == AVCOL_TRC_SMPTE2084 || colour.transfer == AVCOL_TRC_ARIB_STD_B67) {
        colour.peak = peak_of(frame);  // (1000 cd/m² is also HLG's nominal display)
    } else if (colour.primaries != AVCOL_PRI_BT2020) {
        // SDR in (or near enough to) the BT.709 gamut: shown as it is, with
        // no trip through linear light.
        colour.transfer = AVCOL_TRC_UNSPECIFIED;
        colour.primaries = AVCOL_PRI_UNSPECIFIED;
    } else if (colour.transfer != AVCOL_TRC_BT2020_10 && colour.transfer != AVCOL_TRC_BT2020_12 &&
               colour.transfer != AVCOL_TRC_BT709 && colour.transfer != AVCOL_TRC_SMPTE170M) {
        colour.transfer = AVCOL_TRC_BT2020_10;  // SDR BT.2020 with no usable curve declared
    }
    if (is_hdr(colour) && colour.primaries != AVCOL_PRI_BT2020 && colour.primaries != AVCOL_PRI_SMPTE432 &&
        colour.primaries != AVCOL_PRI_BT709)
        colour.primaries = AVCOL_PRI_BT2020;  // HDR is made in BT.2020 unless it says otherwise
    return colour;
}

bool is_hdr(const picture_colour &colour)
{
    return colour.peak > 0;
}
