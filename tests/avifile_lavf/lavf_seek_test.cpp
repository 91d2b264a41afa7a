// Reaching a key frame far from where the demuxer stands: one seek, and the
// key frame is the first packet read after it. Landing on an earlier key
// frame still gives the right packet, but reads a whole group for nothing
// on every jump and every step back past a group start.

#include "container/video_source.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace {
int demuxer_reads;
}

extern "C" int __real_av_read_frame(AVFormatContext *format, AVPacket *packet);

extern "C" int __wrap_av_read_frame(AVFormatContext *format, AVPacket *packet)
{
    demuxer_reads++;
    return __real_av_read_frame(format, packet);
}

namespace {

struct seek_case {
    const char *name;  // also the file name
    const char *args;  // encoding and container
};

// Groups of 24 with three B-frames, so each key frame shows after its decode
// time; MP4 seeks by presentation time and lists decode times.
#define X264 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params "
#define GROUPS "keyint=24:min-keyint=24:scenecut=0:bframes=3:b-adapt=0"
const seek_case cases[] = {
    {"closed_gop.mp4", X264 GROUPS ":open-gop=0"},
    {"open_gop.mp4", X264 GROUPS ":open-gop=1"},
    {"negative_cts.mp4", X264 GROUPS ":open-gop=0 -movflags +negative_cts_offsets"},
    {"closed_gop.mkv", X264 GROUPS ":open-gop=0"},
    {"closed_gop.ts", X264 GROUPS ":open-gop=0"},
};

bool make_file(const std::string &path, const char *args)
{
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y "
                          "-f lavfi -i testsrc2=size=160x96:rate=25 -frames:v 96 " +
                          std::string(args) + " '" + path + "'";
    return system(command.c_str()) == 0;
}

class lavf_seek : public testing::TestWithParam<seek_case> {};

TEST_P(lavf_seek, lands_on_the_key_frame_it_aims_at)
{
    const seek_case &c = GetParam();
    if (system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ffmpeg tool";
    std::string path = testing::TempDir() + "lavf_seek_" + std::to_string(getpid()) + "_" + c.name;
    ASSERT_TRUE(make_file(path, c.args));

    video_source source;
    ASSERT_EQ(video_source_open(path.c_str(), 0, &source), AVIERR_OK);
    std::vector<uint32_t> keys;
    for (uint32_t p = 0; p < source.index.packets.size(); p++)
        if (source.index.packets[p].flags & PACKET_KEY)
            keys.push_back(p);
    ASSERT_EQ(keys.size(), 4u);
    // Backwards, so every one is a jump the demuxer cannot read on to.
    packet_data data;
    for (size_t i = keys.size(); i-- > 0;) {
        demuxer_reads = 0;
        EXPECT_TRUE(video_source_read(&source, keys[i], &data)) << "key frame at packet " << keys[i];
        EXPECT_EQ(demuxer_reads, 1) << "key frame at packet " << keys[i];
    }
    video_source_close(&source);
    unlink(path.c_str());
}

void PrintTo(const seek_case &c, std::ostream *out)
{
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(containers, lavf_seek, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<seek_case> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

} // namespace
