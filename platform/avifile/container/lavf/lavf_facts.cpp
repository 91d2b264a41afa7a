// The stream facts a viewer shows for a libavformat stream: the frame rate
// as users know it, the picture size as shown (turned upright) and the
// length in frames.

#include "container/lavf/lavf_state.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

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

// Frames a second over the stream's shown frames, from the steps between
// their times in showing order. A step far longer than the usual one is a
// jump in the clock (two recordings joined, a broadcast discontinuity), not
// time the pictures stand for, so only steps of runs without one count.
// 0 when the times do not tell.
double measured_rate(const lavf_state *state, const frame_index &index)
{
    std::vector<int64_t> times;
    for (uint32_t p = 0; p < index.packets.size(); p++) {
        const packet_entry &packet = index.packets[p];
        if (packet.flags & PACKET_NOT_SHOWN)
            continue;
        int64_t t = packet.order != no_order ? packet.order : state->dts[p];
        if (t == no_order)
            return 0;
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); i++)
        if (times[i] > times[i - 1])
            steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return 0;
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    int64_t usual = sorted[sorted.size() / 2];
    // A variable-rate file changes its step by a few times; a jump is far more.
    const int64_t jump_factor = 8;
    double counted = 0, span = 0;
    for (int64_t step : steps)
        if (step <= usual * jump_factor) {
            counted++;
            span += (double)step;
        }
    const AVStream *st = state->format->streams[state->stream];
    double seconds = span * av_q2d(st->time_base);
    return seconds > 0 ? counted / seconds : 0;
}

// Frames a second: the rate the stream declares where the demuxer's two
// readings of it agree, else what the frames' times measure, else 25.
AVRational average_rate(const lavf_state *state, const frame_index &index)
{
    const AVStream *st = state->format->streams[state->stream];
    AVRational declared = st->avg_frame_rate, guessed = st->r_frame_rate;
    double rate = 0;
    if (declared.num > 0 && declared.den > 0 && guessed.num > 0 && guessed.den > 0 &&
        fabs(av_q2d(declared) / av_q2d(guessed) - 1) < familiar_tolerance)
        rate = av_q2d(declared);
    if (!(rate > 0))
        rate = measured_rate(state, index);
    if (!(rate > 0) && declared.num > 0 && declared.den > 0)
        rate = av_q2d(declared);
    if (!(rate > 0) && guessed.num > 0 && guessed.den > 0)
        rate = av_q2d(guessed);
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
