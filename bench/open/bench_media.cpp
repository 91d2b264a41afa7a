#include "bench_media.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const int clip_rate = 25;
const int clip_gop = 250;
const int clip_frames = clip_gop;  // one GOP a clip: each copy starts with a key frame
const int open_gop_clip_frames = 2 * clip_gop;
const int open_gop_minutes = 2;

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs an ffmpeg command that writes `path` (to its standard output when
// `to_pipe`), through a temporary name so a run cut short leaves no file
// that looks finished.
bool make(const std::string &path, const std::string &command_to, bool to_pipe = false)
{
    if (exists(path))
        return true;
    std::string part = path + ".part";
    printf("making %s\n", path.c_str());
    fflush(stdout);
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + command_to +
                          (to_pipe ? "pipe:1 > '" : "'") + part + "'";
    return system(command.c_str()) == 0 && rename(part.c_str(), path.c_str()) == 0;
}

// ultrafast keeps making it cheap; the bitrate keeps an hour near 1.6 GB.
bool make_clip(const std::string &path, int frames, const std::string &x264_params)
{
    return make(path, "-f lavfi -i testsrc2=size=1920x1080:rate=" + std::to_string(clip_rate) + " -frames:v " +
                          std::to_string(frames) + " -c:v libx264 -preset ultrafast -b:v 3500k -bf 3 -g " +
                          std::to_string(clip_gop) + " -keyint_min " + std::to_string(clip_gop) +
                          " -sc_threshold 0 -pix_fmt yuv420p -x264-params " + x264_params + " -f mp4 ");
}

// The concat demuxer's input naming `clip` `copies` times; "" on failure.
std::string concat_input(const std::string &clip, const std::string &list, int copies)
{
    FILE *f = fopen(list.c_str(), "w");
    if (f == NULL)
        return "";
    for (int i = 0; i < copies; i++)
        fprintf(f, "file '%s'\n", clip.c_str());
    fclose(f);
    return "-f concat -safe 0 -i '" + list + "' -c copy ";
}

} // namespace

bool bench_media_make(const std::string &folder, int minutes, bench_media *media)
{
    std::string clip = folder + "/clip_1080p.mp4";
    std::string open_clip = folder + "/clip_1080p_open_gop.mp4";
    if (!make_clip(clip, clip_frames, "open-gop=0") || !make_clip(open_clip, open_gop_clip_frames, "open-gop=1"))
        return false;

    int copies = minutes * 60 * clip_rate / clip_frames;
    std::string name = folder + "/repeat_" + std::to_string(minutes) + "min";
    std::string concat = concat_input(clip, name + ".txt", copies);
    media->mp4 = name + ".mp4";
    media->mkv = name + ".mkv";
    media->ts = name + ".ts";
    media->avi = name + ".avi";
    media->frames = (long)copies * clip_frames;
    media->gop = clip_gop;
    // AVI needs its rate told, or it takes a time base that doubles the frames;
    // a muxer writing Matroska to a pipe cannot go back to add the cues.
    if (concat.empty() || !make(media->mp4, concat + "-f mp4 ") || !make(media->ts, concat + "-f mpegts ") ||
        !make(media->avi, concat + "-r " + std::to_string(clip_rate) + " -bsf:v h264_mp4toannexb -f avi ") ||
        !make(media->mkv, concat + "-f matroska ", true))
        return false;

    int open_copies = open_gop_minutes * 60 * clip_rate / open_gop_clip_frames;
    std::string open_name = folder + "/open_gop_" + std::to_string(open_gop_minutes) + "min";
    std::string open_concat = concat_input(open_clip, open_name + ".txt", open_copies);
    media->open_gop_mp4 = open_name + ".mp4";
    media->open_gop_mkv = open_name + ".mkv";
    media->open_gop_frames = (long)open_copies * open_gop_clip_frames;
    media->open_gop_first_key = clip_gop;  // each copy starts closed; its second GOP is open
    media->open_gop_key_step = open_gop_clip_frames;
    return !open_concat.empty() && make(media->open_gop_mp4, open_concat + "-f mp4 ") &&
           make(media->open_gop_mkv, open_concat + "-f matroska ", true);
}
