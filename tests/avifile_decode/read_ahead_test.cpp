// Decoding ahead of the player: the pictures it prepares are the right ones,
// a pause prepares the frames behind the current one so stepping back
// decodes nothing, and the cache stays within its budget meanwhile. Each
// test runs twice: with the codec's own threads, where pictures are turned
// into DIBs as they are decoded, and with one thread, where they are kept
// as decoded and turned on the player's thread while decoding goes on.

#include "api/avi_testing.h"
#include "decode/codec_open.h"
#include "decode_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

namespace {

const int width = 96, height = 64, frames = 72;
const size_t picture_bytes = 40 + (size_t)width * 3 * height;

// Decoder threads: 0 is as many as the machine has.
class read_ahead : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        if (!have_ffmpeg())
            return;
        // Open groups of 24 with B-pictures before each key frame: stepping
        // back across a key frame needs the group before it.
        path = new std::string(test_folder("read_ahead") + "/clip.avi");
        if (make_test_video(*path, width, height, frames,
                            "-c:v libx264 -preset veryfast -pix_fmt yuv420p "
                            "-x264-params open-gop=1:keyint=24:min-keyint=24:scenecut=0:bframes=3:b-adapt=0"))
            reference = new std::vector<bgr_picture>(reference_frames(*path, width, height));
    }
    void SetUp() override
    {
        if (reference == nullptr || reference->size() != (size_t)frames)
            GTEST_SKIP() << "no ffmpeg tool with libx264 to make the clip";
        codec_set_thread_count(GetParam());
        stream = open_stream(*path);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override
    {
        if (stream != nullptr)
            AVIStreamRelease(stream);
        codec_set_thread_count(0);
    }
    void expect_frame(long n)
    {
        bgr_picture got;
        ASSERT_TRUE(get_frame(stream, n, &got)) << "frame " << n;
        EXPECT_TRUE(same_picture(got, (*reference)[n])) << "frame " << n;
    }
    static std::string *path;
    static std::vector<bgr_picture> *reference;
    PAVISTREAM stream = nullptr;
};

std::string *read_ahead::path;
std::vector<bgr_picture> *read_ahead::reference;

TEST_P(read_ahead, gives_every_frame_in_order_once_and_right)
{
    for (long n = 0; n < frames; n++)
        expect_frame(n);
}

TEST_P(read_ahead, a_pause_prepares_the_frames_behind)
{
    for (long n = 0; n <= 50; n++)
        expect_frame(n);
    avi_stream_wait_read_ahead(stream);
    // From here on only this thread decodes, and counts what it decodes.
    avi_stream_set_read_ahead(stream, false);
    uint64_t decodes = avi_stream_decode_count(stream);
    for (long n = 49; n >= 30; n--)
        expect_frame(n);
    EXPECT_EQ(avi_stream_decode_count(stream), decodes) << "steps back were decoded while the user waited";
}

TEST_P(read_ahead, stays_within_the_cache_budget)
{
    const size_t budget = 10 * picture_bytes + picture_bytes / 2;
    avi_stream_set_cache_budget(stream, budget);
    for (long n : {40, 41, 42, 20, 60, 59, 10}) {
        expect_frame(n);
        avi_stream_wait_read_ahead(stream);
        EXPECT_LE(avi_stream_cache_bytes(stream), budget) << "after frame " << n;
    }
    for (long n = 9; n >= 0; n--)
        expect_frame(n);
}

INSTANTIATE_TEST_SUITE_P(decoder_threads, read_ahead, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("codec_threads") : std::string("one_thread");
                         });

// Hostile files kept from fuzzing: every frame gets an answer, picture or
// failure, walking forwards then backwards. A decoder that never settles on
// a frame would keep the player waiting: the alarm ends the test instead.
TEST(read_ahead_hostile, every_frame_is_answered)
{
    DIR *folder = opendir(HOSTILE_SEEDS);
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> files;
    while (dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.')
            files.push_back(std::string(HOSTILE_SEEDS) + "/" + entry->d_name);
    closedir(folder);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        alarm(60);
        PAVISTREAM stream = open_stream(file);
        if (stream == nullptr)
            continue;
        PGETFRAME decoder = AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
        if (decoder != nullptr) {
            AVISTREAMINFOA info = {};
            AVIStreamInfoA(stream, &info, sizeof(info));
            LONG frames = (LONG)std::min<DWORD>(info.dwLength, 64);
            for (LONG n = 0; n < frames; n++)
                AVIStreamGetFrame(decoder, n);
            for (LONG n = frames - 1; n >= 0; n--)
                AVIStreamGetFrame(decoder, n);
            AVIStreamGetFrameClose(decoder);
        }
        AVIStreamRelease(stream);
        alarm(0);
    }
}

} // namespace
