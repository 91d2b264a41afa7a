// The stream facts a viewer shows for a libavformat stream: the frame rate
// as users know it, the picture size as shown (turned upright) and the
// length in frames.

#include "container/lavf/lavf_state.h"

#include <math.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

// A rate this close to a familiar one is that one (timestamps in whole
// milliseconds blur 29.97 a little).
const double familiar_tolerance = 0.0005;

bool familiar_rate(double rate, AVRational *out)
{
    static const int ntsc[] = {24, 30, 48, 60, 120, 240};
    double best_error = familiar_tolerance;
    bool found = false;
    for (int base : ntsc) {
        double r = base * 1000.0 / 1001.0;
        double error = fabs(rate - r) / r;
        if (error < best_error) {
            best_error = error;
            *out = AVRational{base * 1000, 1001};
            found = true;
        }
    }
    double whole = floor(rate + 0.5);
    if (whole >= 1 && fabs(rate - whole) / whole < best_error) {
        *out = AVRational{(int)whole, 1};
        found = true;
    }
    return found;
}

// Frames a second: from the time the shown frames span, else from what the
// demuxer says, else 25.
AVRational average_rate(const lavf_state *state, const frame_index &index)
{
    const AVStream *st = state->format->streams[state->stream];
    uint32_t frames = frame_index_rank_count(index);
    // Presentation times when every shown packet has one, else decode times.
    int64_t first = INT64_MAX, last = INT64_MIN, last_duration = 0;
    bool have_times = true;
    for (uint32_t p = 0; p < index.packets.size() && have_times; p++) {
        const packet_entry &packet = index.packets[p];
        if (packet.flags & PACKET_NOT_SHOWN)
            continue;
        int64_t t = packet.order != no_order ? packet.order : state->dts[p];
        if (t == no_order) {
            have_times = false;
            break;
        }
        first = std::min(first, t);
        if (t >= last) {
            last = t;
            last_duration = state->duration[p];
        }
    }
    double seconds = 0;
    if (have_times && frames >= 2 && last > first) {
        double span = (double)(last - first);
        // The span runs from the first frame's start to the last one's start.
        span += last_duration > 0 ? (double)last_duration : span / (frames - 1);
        seconds = span * av_q2d(st->time_base);
    }
    double rate = 0;
    if (seconds > 0)
        rate = frames / seconds;
    else if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        rate = av_q2d(st->avg_frame_rate);
    else if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0)
        rate = av_q2d(st->r_frame_rate);
    if (!(rate > 0) || rate > 1e6)
        return AVRational{25, 1};
    AVRational known;
    if (familiar_rate(rate, &known))
        return known;
    AVRational r;
    av_reduce(&r.num, &r.den, (int64_t)llround(rate * 1000), 1000, INT32_MAX);
    return r.num > 0 ? r : AVRational{25, 1};
}

// Clockwise degrees that stand the picture upright, from the display matrix.
int rotation_of(const AVStream *st)
{
    const uint8_t *matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    double counter_clockwise = av_display_rotation_get((const int32_t *)matrix);
    if (isnan(counter_clockwise))
        return 0;
    long degrees = lround(-counter_clockwise / 90.0) * 90 % 360;
    return (int)(degrees < 0 ? degrees + 360 : degrees);
}

} // namespace

void lavf_stream_facts(lavf_state *state, const frame_index &index, video_source *source)
{
    const AVStream *st = state->format->streams[state->stream];
    const AVCodecParameters *par = st->codecpar;
    AVISTREAMINFOA &info = source->info;
    memset(&info, 0, sizeof(info));
    info.fccType = streamtypeVIDEO;
    info.fccHandler = par->codec_tag;
    AVRational rate = average_rate(state, index);
    info.dwRate = (DWORD)rate.num;
    info.dwScale = (DWORD)rate.den;
    info.dwLength = frame_index_frame_count(index);
    for (const packet_entry &packet : index.packets)
        info.dwSuggestedBufferSize = std::max(info.dwSuggestedBufferSize, packet.size);
    info.dwQuality = 0xFFFFFFFFu;  // the default quality

    source->rotation = rotation_of(st);
    bool sideways = source->rotation == 90 || source->rotation == 270;
    info.rcFrame.right = sideways ? par->height : par->width;
    info.rcFrame.bottom = sideways ? par->width : par->height;

    const AVDictionaryEntry *title = av_dict_get(st->metadata, "title", nullptr, 0);
    if (title != nullptr)
        snprintf(info.szName, sizeof(info.szName), "%s", title->value);
}
