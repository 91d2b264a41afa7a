// The colours every frame is delivered in. SDR streams of every sample
// layout the viewer decodes must match zimg's own conversion of the same
// decoded pictures (bicubic chroma at the declared or usual siting, the
// declared or usual matrix and range, BT.2020 through linear light to
// BT.709); HDR grey patches must land on the SDR levels of their light.

#include "vfw.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string media(const std::string &name)
{
    return std::string(COLOUR_MEDIA) + "/" + name;
}

struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;  // top-down rows, no padding
};

// Frames 0 .. count-1 as the player gets them.
std::vector<picture> read_frames(const std::string &path, int count)
{
    std::vector<picture> out;
    AVIFileInit();
    PAVISTREAM stream = NULL;
    if (AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL) != 0)
        return out;
    PGETFRAME decoder = AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
    for (int n = 0; decoder != NULL && n < count; n++) {
        const BITMAPINFOHEADER *dib = (const BITMAPINFOHEADER *)AVIStreamGetFrame(decoder, n);
        if (dib == NULL || dib->biBitCount != 24 || dib->biHeight <= 0)
            break;
        picture p;
        p.width = dib->biWidth;
        p.height = dib->biHeight;
        size_t stride = ((size_t)p.width * 3 + 3) & ~(size_t)3;
        const uint8_t *rows = (const uint8_t *)dib + dib->biSize;
        for (int y = 0; y < p.height; y++) {
            const uint8_t *row = rows + (size_t)(p.height - 1 - y) * stride;
            p.bgr.insert(p.bgr.end(), row, row + (size_t)p.width * 3);
        }
        out.push_back(std::move(p));
    }
    if (decoder != NULL)
        AVIStreamGetFrameClose(decoder);
    AVIStreamRelease(stream);
    AVIFileExit();
    return out;
}

struct sdr_row {
    const char *file;
    double goal_db;
};

const sdr_row sdr_rows[] = {
    {"h264_420.mkv", 40},       {"h264_422_10.mkv", 40},  {"h264_444.mkv", 40},
    {"hevc_420_10_bt709.mkv", 40}, {"hevc_444_12.mkv", 40}, {"vp9_420.webm", 40},
    {"mpeg2_422.mkv", 40},      {"mpeg4_420.avi", 40},    {"theora_420.ogv", 40},
    {"prores_422_10.mov", 40},  {"mjpeg_422.avi", 40},    {"av1_420_10.mkv", 40},
    {"hevc_bt2020_sdr.mkv", 35},
};

class sdr_colour : public testing::TestWithParam<sdr_row> {};

TEST_P(sdr_colour, matches_zimg_reading_the_declared_facts)
{
    const sdr_row &row = GetParam();
    std::ifstream file(media(std::string(row.file) + ".ref"), std::ios::binary);
    ASSERT_TRUE(file) << "no reference for " << row.file;
    std::vector<uint8_t> reference((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int width = 160, height = 96;
    size_t frame_bytes = (size_t)width * height * 3;
    ASSERT_EQ(reference.size() % frame_bytes, 0u);
    int count = (int)(reference.size() / frame_bytes);
    std::vector<picture> frames = read_frames(media(row.file), count);
    ASSERT_EQ((int)frames.size(), count) << row.file << " gave fewer frames";
    double squared = 0;
    for (int n = 0; n < count; n++) {
        ASSERT_EQ(frames[n].width, width);
        ASSERT_EQ(frames[n].height, height);
        for (size_t i = 0; i < frame_bytes; i++) {
            double d = (double)frames[n].bgr[i] - reference[(size_t)n * frame_bytes + i];
            squared += d * d;
        }
    }
    double mse = squared / (double)(frame_bytes * count);
    double psnr = mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
    printf("%-24s %6.1f dB\n", row.file, psnr);
    EXPECT_GE(psnr, row.goal_db) << row.file;
}

INSTANTIATE_TEST_SUITE_P(colour, sdr_colour, testing::ValuesIn(sdr_rows),
                         [](const testing::TestParamInfo<sdr_row> &info) {
                             std::string name = info.param.file;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// The grey patches the media script writes, left to right, 32 pixels wide.
const double patch_nits[] = {0, 26, 100, 203, 400, 600, 1000};
const int patch_count = sizeof(patch_nits) / sizeof(patch_nits[0]);

// The 8-bit BT.709 code SDR gives light of `nits`, 203 cd/m² being white.
int sdr_code(double nits)
{
    double l = std::min(nits / 203.0, 1.0);
    double v = l < 0.018 ? 4.5 * l : 1.099 * pow(l, 0.45) - 0.099;
    return (int)lround(255 * v);
}

std::vector<int> patch_codes(const picture &p)
{
    std::vector<int> codes;
    for (int i = 0; i < patch_count; i++) {
        const uint8_t *bgr = &p.bgr[((size_t)(p.height / 2) * p.width + (size_t)(16 + 32 * i)) * 3];
        EXPECT_LE(abs(bgr[0] - bgr[1]) + abs(bgr[1] - bgr[2]), 2) << "patch " << i << " is not grey";
        codes.push_back(bgr[1]);
    }
    return codes;
}

TEST(hdr_tone_mapping, content_no_brighter_than_white_keeps_its_sdr_levels)
{
    // PQ and HLG whose content light level says nothing is brighter than
    // reference white: black, mid grey and white land where SDR has them.
    for (const char *file : {"pq_white_peak.mkv", "hlg_white_peak.mkv"}) {
        std::vector<picture> frames = read_frames(media(file), 1);
        ASSERT_EQ(frames.size(), 1u) << file;
        std::vector<int> codes = patch_codes(frames[0]);
        for (int i = 0; i < patch_count && patch_nits[i] <= 203; i++)
            EXPECT_NEAR(codes[i], sdr_code(patch_nits[i]), 3) << file << ": " << patch_nits[i] << " cd/m²";
    }
}

TEST(hdr_tone_mapping, highlights_roll_off_and_mid_grey_stays)
{
    // Content up to 1000 cd/m²: the shadows and mid grey keep their SDR
    // levels, and every brighter patch is brighter on screen, up to white.
    std::vector<picture> frames = read_frames(media("pq_1000_peak.mkv"), 1);
    ASSERT_EQ(frames.size(), 1u);
    std::vector<int> codes = patch_codes(frames[0]);
    for (int i = 0; i < patch_count; i++)
        printf("%5.0f cd/m2 -> %3d\n", patch_nits[i], codes[i]);
    EXPECT_NEAR(codes[0], 0, 2);
    EXPECT_NEAR(codes[1], sdr_code(26), 3) << "mid grey";
    for (int i = 2; i < patch_count; i++)
        EXPECT_GT(codes[i], codes[i - 1]) << patch_nits[i] << " cd/m² is not brighter than " << patch_nits[i - 1];
    EXPECT_GE(codes[patch_count - 1], 250) << "the brightest content reaches SDR white";
}

} // namespace
