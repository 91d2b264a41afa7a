#include "bench_media.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const int clip_seconds = 10;
const int clip_rate = 25;
const int clip_gop = clip_seconds * clip_rate;  // one group per clip: each copy starts with a key frame

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs an ffmpeg command that writes `path`, through a temporary name so a
// run cut short leaves no file that looks finished.
bool make(const std::string &path, const std::string &command_to)
{
    if (exists(path))
        return true;
    std::string part = path + ".part";
    printf("making %s\n", path.c_str());
    fflush(stdout);
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + command_to + "'" + part + "'";
    return system(command.c_str()) == 0 && rename(part.c_str(), path.c_str()) == 0;
}

} // namespace

bool bench_media_make(const std::string &folder, int minutes, bench_media *media)
{
    // ultrafast keeps making it cheap; the bitrate keeps an hour near 1.6 GB.
    std::string clip = folder + "/clip_1080p.mp4";
    if (!make(clip, "-f lavfi -i testsrc2=size=1920x1080:rate=" + std::to_string(clip_rate) +
                        " -frames:v " + std::to_string(clip_gop) +
                        " -c:v libx264 -preset ultrafast -b:v 3500k -bf 3 -g " + std::to_string(clip_gop) +
                        " -keyint_min " + std::to_string(clip_gop) +
                        " -sc_threshold 0 -pix_fmt yuv420p -f mp4 "))
        return false;

    int copies = minutes * 60 / clip_seconds;
    std::string name = folder + "/repeat_" + std::to_string(minutes) + "min";
    std::string list = name + ".txt";
    FILE *f = fopen(list.c_str(), "w");
    if (f == NULL)
        return false;
    for (int i = 0; i < copies; i++)
        fprintf(f, "file '%s'\n", clip.c_str());
    fclose(f);

    media->mp4 = name + ".mp4";
    media->mkv = name + ".mkv";
    media->ts = name + ".ts";
    media->avi = name + ".avi";
    media->frames = (long)copies * clip_gop;
    media->gop = clip_gop;
    // AVI needs its rate told, or it takes a time base that doubles the frames.
    std::string concat = "-f concat -safe 0 -i '" + list + "' -c copy ";
    if (!make(media->mp4, concat + "-f mp4 ") || !make(media->ts, concat + "-f mpegts ") ||
        !make(media->avi, concat + "-r " + std::to_string(clip_rate) + " -bsf:v h264_mp4toannexb -f avi "))
        return false;
    // A muxer writing to a pipe cannot go back to add the cues.
    if (!exists(media->mkv)) {
        printf("making %s\n", media->mkv.c_str());
        fflush(stdout);
        std::string part = media->mkv + ".part";
        std::string command = "ffmpeg -nostdin -hide_banner -loglevel error " + concat + "-f matroska pipe:1 > '" +
                              part + "'";
        if (system(command.c_str()) != 0 || rename(part.c_str(), media->mkv.c_str()) != 0)
            return false;
    }
    return true;
}
