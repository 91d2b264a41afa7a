// Frame exactness through the viewer's own AVI calls, over files that break
// frame-exact readers (open groups, leading pictures, edit lists, hidden
// frames, variable rate, rotation, damage). Every frame is read forwards,
// backwards, at random and around key frames, each on a fresh stream; every
// read must equal the forward read, and every forward read must be the right
// picture against an independent decode.

#include "frame_match.h"
#include "read_orders.h"
#include "reference_decode.h"
#include "vfw_reads.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

namespace {

enum row_kind {
    plain,
    truncated, // cut short; "NAME.whole.EXT" beside it is the file before the cut: the
               // frames are those whose data the cut file still holds, in display order
    no_video,  // must give the open error
};

struct exactness_row {
    const char *file; // in the media folder, made by make_media.sh
    row_kind kind;
    int width, height;        // as shown (turned upright)
    unsigned rate, scale;     // dwRate / dwScale; 0 / 0: the average rate of a variable-rate file
};

const exactness_row rows[] = {
    {"avi_h264_open_gop.avi", plain, 160, 96, 25, 1},
    {"avi_h264_closed_gop.avi", plain, 160, 96, 25, 1},
    {"avi_mpeg2_open_gop.avi", plain, 160, 96, 25, 1},
    {"avi_mpeg2_closed_gop.avi", plain, 160, 96, 25, 1},
    {"avi_h264_hd_untagged.avi", plain, 1280, 720, 25, 1},
    {"mkv_h264_open_gop.mkv", plain, 160, 96, 25, 1},
    {"mp4_h264_open_gop.mp4", plain, 160, 96, 25, 1},
    {"mkv_h264_short_last_group.mkv", plain, 160, 96, 25, 1},
    {"mkv_hevc_open_gop.mkv", plain, 160, 96, 25, 1},
    {"mkv_hevc_cut_at_cra.mkv", plain, 160, 96, 25, 1},
    {"hevc_cut_at_cra.hevc", plain, 160, 96, 25, 1},
    {"mp4_edit_list.mp4", plain, 160, 96, 25, 1},
    {"mp4_negative_cts.mp4", plain, 160, 96, 25, 1},
    {"mp4_vfr.mp4", plain, 160, 96, 0, 0},
    {"mkv_piped.mkv", plain, 160, 96, 25, 1},
    {"webm_vp9_altref.webm", plain, 160, 96, 25, 1},
    {"mkv_av1.mkv", plain, 160, 96, 25, 1},
    {"mpg_mpeg2_ps.mpg", plain, 160, 96, 30000, 1001},
    {"mp4_rotated.mp4", plain, 96, 160, 25, 1},
    {"mkv_h264_10bit.mkv", plain, 160, 96, 25, 1},
    {"mkv_full_range_bt709.mkv", plain, 160, 96, 25, 1},
    {"mp4_truncated.mp4", truncated, 160, 96, 25, 1},
    {"mp4_copied_from_avi.mp4", plain, 160, 96, 25, 1},
    {"mkv_intra_refresh.mkv", plain, 160, 96, 25, 1},
    {"ts_clock_jump.ts", plain, 160, 96, 25, 1},
    {"m4a_audio_only.m4a", no_video, 0, 0, 0, 0},
    {"mp3_cover_art.mp3", no_video, 0, 0, 0, 0},
};

void PrintTo(const exactness_row &row, std::ostream *out)
{
    *out << row.file;
}

class media_environment : public testing::Environment {
  public:
    void SetUp() override
    {
        // Quick when the files are there already (ctest makes them first).
        std::string command = std::string("'") + EXACTNESS_MAKE_MEDIA + "' '" + EXACTNESS_MEDIA + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "make_media.sh failed; rows whose file it made still run\n");
        av_log_set_level(AV_LOG_ERROR); // no decoder banners between the results
        AVIFileInit();
    }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new media_environment);

std::string media_path(const std::string &file)
{
    return std::string(EXACTNESS_MEDIA) + "/" + file;
}

// The pictures `ffmpeg -fps_mode passthrough` shows, counted when the file was made.
long passthrough_frames(const std::string &path)
{
    std::ifstream in(path + ".frames");
    long count = -1;
    in >> count;
    return count;
}

std::string whole_file_of(const std::string &path)
{
    std::filesystem::path p(path);
    return (p.parent_path() / p.stem()).string() + ".whole" + p.extension().string();
}

// Wrong reads of one pass: how many, and the first few in words.
struct wrong_reads {
    size_t count = 0;
    std::string first;
    void note(long n, const std::string &what)
    {
        if (count++ < 6)
            first += (first.empty() ? "" : "; ") + ("frame " + std::to_string(n) + " " + what);
    }
};

std::string describe(const frame_read &read, const std::vector<block_means> &frames, long n)
{
    switch (read.result) {
    case read_null: return "gives no picture";
    case read_bad_format: return "is not a 24-bit DIB of the stream's size";
    case read_ok: break;
    }
    block_means got = block_means_of(read.picture);
    long like = looks_like(got, frames);
    if (like < 0)
        return "shows no frame of the file";
    if (like != n)
        return "shows frame " + std::to_string(like);
    char text[80];
    snprintf(text, sizeof text, "is off by %.2f a byte", block_distance(got, frames[n]));
    return text;
}

std::string summary(const char *pass, const wrong_reads &wrong, size_t reads)
{
    return std::string(pass) + ": " + std::to_string(wrong.count) + " of " + std::to_string(reads) +
           " reads wrong: " + wrong.first + (wrong.count > 6 ? "; ..." : "");
}

// Reads `order` on a fresh stream, one frame decoder per frame as the player does.
std::vector<frame_read> read_all(const std::string &path, const std::vector<long> &order, int width, int height)
{
    std::vector<frame_read> reads;
    HRESULT error;
    PAVISTREAM stream = open_video(path, &error);
    if (stream == NULL)
        return reads;
    for (long n : order)
        reads.push_back(read_frame(stream, n, width, height));
    AVIStreamRelease(stream);
    return reads;
}

// What the test knows of a row's frames before it asks the service.
struct expected_frames {
    reference_video reference;
    std::vector<block_means> blocks; // of each reference picture
    std::vector<long> keys;
};

// The reference, checked against the ffmpeg tool: the same number of
// pictures, the size the row states, and neighbours that differ enough to
// tell apart.
void expect_frames(const exactness_row &row, const std::string &path, expected_frames *out)
{
    std::string problem = decode_reference(row.kind == truncated ? whole_file_of(path) : path, &out->reference);
    ASSERT_EQ(problem, "") << "reference decode";
    const std::vector<reference_frame> &frames = out->reference.frames;
    ASSERT_GT(frames.size(), 1u);
    // A file cut short holds the frames whose data is still in it, and only those.
    int64_t file_size = (int64_t)std::filesystem::file_size(path);
    std::vector<reference_frame> &all = out->reference.frames;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const reference_frame &f) {
                                 return row.kind == truncated && (f.data_end < 0 || f.data_end > file_size);
                             }),
              all.end());
    ASSERT_GT(frames.size(), 1u);
    for (long n = 0; n < (long)frames.size(); n++) {
        out->blocks.push_back(block_means_of(frames[n].picture));
        if (frames[n].key)
            out->keys.push_back(n);
    }
    ASSERT_EQ((long)frames.size(), passthrough_frames(path)) << "reference frames vs ffmpeg -fps_mode passthrough";
    ASSERT_EQ(frames[0].picture.width, row.width);
    ASSERT_EQ(frames[0].picture.height, row.height);
    for (size_t n = 1; n < frames.size(); n++)
        ASSERT_GT(block_distance(out->blocks[n - 1], out->blocks[n]), 4 * same_picture_tolerance)
            << "reference frames " << n - 1 << " and " << n << " are too alike to tell apart";
}

void expect_stream_facts(const exactness_row &row, const expected_frames &expected, const AVISTREAMINFOA &info)
{
    const std::vector<reference_frame> &frames = expected.reference.frames;
    EXPECT_EQ(info.fccType, (DWORD)streamtypeVIDEO);
    EXPECT_EQ(info.dwLength, (DWORD)frames.size()) << "dwLength";
    EXPECT_NE(info.dwRate, 0u);
    EXPECT_NE(info.dwScale, 0u);
    if (row.rate != 0) {
        EXPECT_EQ((uint64_t)info.dwRate * row.scale, (uint64_t)row.rate * info.dwScale)
            << "rate " << info.dwRate << "/" << info.dwScale << ", expected " << row.rate << "/" << row.scale;
    } else if (info.dwScale != 0) {
        double span = (double)(frames.back().pts - frames.front().pts) * expected.reference.seconds_per_tick;
        double average = (double)(frames.size() - 1) / span;
        EXPECT_NEAR((double)info.dwRate / info.dwScale / average, 1.0, 0.05)
            << "rate " << info.dwRate << "/" << info.dwScale << ", average " << average;
    }
    EXPECT_EQ(info.rcFrame.left, 0);
    EXPECT_EQ(info.rcFrame.top, 0);
    EXPECT_EQ(info.rcFrame.right, row.width);
    EXPECT_EQ(info.rcFrame.bottom, row.height);
}

// Each forward read is its reference picture.
void expect_right_pictures(const std::vector<frame_read> &forward, const expected_frames &expected)
{
    wrong_reads wrong;
    for (long n = 0; n < (long)forward.size(); n++) {
        const frame_read &read = forward[n];
        if (read.result != read_ok || !is_frame(block_means_of(read.picture), expected.blocks, n)) {
            wrong.note(n, describe(read, expected.blocks, n));
        }
    }
    if (wrong.count != 0)
        ADD_FAILURE() << summary("forwards", wrong, forward.size());
}

// Reads in `order` give, byte for byte, what the forward reads gave.
void expect_same_as_forward(const char *pass, const std::vector<long> &order,
                            const std::vector<frame_read> &reads, const std::vector<frame_read> &forward,
                            const expected_frames &expected)
{
    ASSERT_EQ(reads.size(), order.size()) << pass << ": the file would not open again";
    wrong_reads unlike;
    for (size_t i = 0; i < reads.size(); i++) {
        long n = order[i];
        if (reads[i].result != forward[n].result || reads[i].picture.pixels != forward[n].picture.pixels)
            unlike.note(n, describe(reads[i], expected.blocks, n) + " (unlike the forward read)");
    }
    if (unlike.count != 0)
        ADD_FAILURE() << summary(pass, unlike, reads.size());
}

class file_rows : public testing::TestWithParam<exactness_row> {};

TEST_P(file_rows, every_read_is_the_right_frame)
{
    const exactness_row &row = GetParam();
    std::string path = media_path(row.file);
    ASSERT_TRUE(std::filesystem::exists(path)) << "no " << path << ": make_media.sh could not make it";
    HRESULT error;
    if (row.kind == no_video) {
        reference_video reference;
        EXPECT_EQ(decode_reference(path, &reference), "no video stream");
        EXPECT_EQ(passthrough_frames(path), 0);
        PAVISTREAM stream = open_video(path, &error);
        EXPECT_EQ(stream, nullptr) << "a file with no video stream opened as video";
        if (stream != NULL)
            AVIStreamRelease(stream);
        return;
    }
    expected_frames expected;
    ASSERT_NO_FATAL_FAILURE(expect_frames(row, path, &expected));

    PAVISTREAM stream = open_video(path, &error);
    if (stream == NULL)
        GTEST_FAIL() << row.file << " would not open (error 0x" << std::hex << (uint32_t)error << ")";
    AVISTREAMINFOA info = {};
    AVIStreamInfoA(stream, &info, sizeof info);
    AVIStreamRelease(stream);
    expect_stream_facts(row, expected, info);

    long count = std::min((long)info.dwLength, (long)expected.reference.frames.size());
    ASSERT_GT(count, 0);
    std::vector<frame_read> forward = read_all(path, forwards(count), row.width, row.height);
    ASSERT_EQ(forward.size(), (size_t)count) << "the file would not open again";
    expect_right_pictures(forward, expected);

    const std::pair<const char *, std::vector<long>> orders[] = {
        {"backwards", backwards(count)},
        {"at random", shuffled(count, 20240611)},
        {"around key frames", around_keys(expected.keys, count)},
    };
    for (const auto &[pass, order] : orders)
        expect_same_as_forward(pass, order, read_all(path, order, row.width, row.height), forward, expected);
}

INSTANTIATE_TEST_SUITE_P(video_exactness, file_rows, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<exactness_row> &info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
