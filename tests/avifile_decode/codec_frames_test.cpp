// Frames 0, 1, a middle one and the last, per codec, against the ffmpeg
// tool's decode of the same file.

#include "decode_fixtures.h"

#include <gtest/gtest.h>

namespace {

struct codec_case {
    const char *name;
    const char *args;
    int width, height, frames;
    bool lossless;  // the decode must be identical; else it must be the right frame, nearly identical
};

const codec_case cases[] = {
    {"raw_bgr24", "-c:v rawvideo -pix_fmt bgr24", 160, 120, 20, true},
    {"huffyuv_rgb", "-c:v huffyuv -pix_fmt rgb24", 160, 120, 20, true},
    {"huffyuv_yuv", "-c:v huffyuv -pix_fmt yuv422p", 160, 120, 20, true},
    {"ffvhuff", "-c:v ffvhuff -pix_fmt yuv420p", 160, 120, 20, true},
    {"ffv1", "-c:v ffv1 -g 8", 160, 120, 20, true},
    {"utvideo", "-c:v utvideo -pix_fmt yuv422p", 160, 120, 20, true},
    {"png", "-c:v png", 96, 64, 10, true},
    {"cinepak", "-c:v cinepak", 160, 120, 20, true},
    {"msvideo1", "-c:v msvideo1", 160, 120, 20, true},
    {"mjpeg", "-c:v mjpeg -q:v 3", 160, 120, 20, false},
    {"mpeg4_bframes", "-c:v mpeg4 -bf 2 -g 12 -q:v 4", 160, 120, 40, false},
    {"xvid_tag", "-c:v mpeg4 -vtag XVID -bf 1 -g 10 -q:v 4", 160, 120, 30, false},
    {"msmpeg4v3", "-c:v msmpeg4 -g 10 -q:v 4", 160, 120, 30, false},
    {"msmpeg4v2", "-c:v msmpeg4v2 -g 10 -q:v 4", 160, 120, 30, false},
    {"h263", "-c:v h263 -g 10 -q:v 4", 176, 144, 30, false},
    {"h264_bframes", "-c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p", 160, 120, 40, false},
    {"dv", "-c:v dvvideo -pix_fmt yuv420p", 720, 576, 6, false},
};

class codec_frames : public testing::TestWithParam<codec_case> {};

TEST_P(codec_frames, match_the_ffmpeg_decode)
{
    const codec_case &c = GetParam();
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg tool";
    std::string path = test_folder(c.name) + "/clip.avi";
    if (!make_test_video(path, c.width, c.height, c.frames, c.args))
        GTEST_SKIP() << "this ffmpeg cannot encode " << c.name;
    std::vector<bgr_picture> reference = reference_frames(path, c.width, c.height);
    ASSERT_EQ(reference.size(), (size_t)c.frames);

    PAVISTREAM stream = open_stream(path);
    ASSERT_NE(stream, nullptr);
    AVISTREAMINFOA info = {};
    AVIStreamInfoA(stream, &info, sizeof(info));
    ASSERT_EQ(info.dwLength, (DWORD)c.frames);

    const long picks[] = {0, 1, c.frames / 2, c.frames - 1};
    for (long n : picks) {
        bgr_picture ours;
        ASSERT_TRUE(get_frame(stream, n, &ours)) << "frame " << n;
        if (c.lossless) {
            EXPECT_TRUE(ours.width == c.width && ours.height == c.height &&
                        same_picture(ours, reference[n])) << "frame " << n;
            continue;
        }
        double here = picture_distance(ours, reference[n]);
        EXPECT_LT(here, 1.0) << "frame " << n;
        for (long other = n - 2; other <= n + 2; other++) {
            if (other != n && other >= 0 && other < c.frames) {
                EXPECT_LT(here, picture_distance(ours, reference[other])) << "frame " << n << " vs " << other;
            }
        }
    }
    AVIStreamRelease(stream);
}

INSTANTIATE_TEST_SUITE_P(codecs, codec_frames, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<codec_case> &info) { return info.param.name; });

} // namespace

namespace {

// The player opens a frame decoder for every frame and closes it after; a
// closed one is kept for the next. Decoders open at the same time must still
// each keep their own picture until their next call. MJPEG pictures are
// turned into DIBs on the caller's thread, in the decoder's own buffer.
TEST(frame_decoders, open_together_each_keep_their_own_picture)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg tool";
    std::string path = test_folder("decoders_together") + "/clip.avi";
    if (!make_test_video(path, 160, 120, 12, "-c:v mjpeg -q:v 3"))
        GTEST_SKIP() << "this ffmpeg cannot encode mjpeg";
    PAVISTREAM stream = open_stream(path);
    ASSERT_NE(stream, nullptr);
    bgr_picture expected[12];
    for (long n = 0; n < 12; n++)
        ASSERT_TRUE(get_frame(stream, n, &expected[n])) << "frame " << n;

    auto open = [&] { return AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT); };
    auto shows = [&](const void *dib, long n) {
        bgr_picture seen;
        return dib_picture((const BITMAPINFOHEADER *)dib, &seen) && seen.pixels == expected[n].pixels;
    };
    PGETFRAME first = open();
    PGETFRAME second = open();
    ASSERT_TRUE(first != NULL && second != NULL && first != second);
    const void *from_first = AVIStreamGetFrame(first, 3);
    const void *from_second = AVIStreamGetFrame(second, 7);
    EXPECT_TRUE(shows(from_first, 3));
    EXPECT_TRUE(shows(from_second, 7));

    // The first is kept when closed and handed out again; the second's
    // picture is untouched by what it then delivers.
    AVIStreamGetFrameClose(first);
    PGETFRAME third = open();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);
    EXPECT_TRUE(shows(AVIStreamGetFrame(third, 5), 5));
    EXPECT_TRUE(shows(from_second, 7));
    // Two closed one after the other: one is kept, the other freed.
    AVIStreamGetFrameClose(second);
    AVIStreamGetFrameClose(third);
    bgr_picture again;
    ASSERT_TRUE(get_frame(stream, 11, &again));
    EXPECT_EQ(again.pixels, expected[11].pixels);
    AVIStreamRelease(stream);
}

} // namespace
