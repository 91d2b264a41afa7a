/*
 * Test helpers that build clips with the ffmpeg command-line tool, get that tool's own decode of
 * every frame as raw BGR, and fetch the library's frame in the same plain form so the two can be
 * compared. Clips go into a per-process temporary folder from test_folder. make_test_video runs
 * ffmpeg through run_ffmpeg. reference_frames asks ffprobe for the pixel format and codec to
 * choose a matching colour conversion, then reads the raw output back in fixed-size slices. On the
 * library side, get_frame opens a frame decoder on a stream from open_stream for a single frame,
 * and dib_picture turns the delivered bottom-up DIB into top-down rows for same_picture to
 * compare.
 */
#include "decode_fixtures.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

bool have_ffmpeg()
{
    // system returns 0 when ffmpeg ran and exited with status 0; its output is discarded so the
    // check leaves test logs quiet.
    return system("ffmpeg -version > /dev/null 2>&1") == 0;
}

std::string test_folder(const std::string &name)
{
    // The process id keeps separate test runs apart, and the name keeps tests within one run
    // apart.
    std::string folder = std::filesystem::temp_directory_path().string() + "/avifile_decode_" +
                         std::to_string(getpid()) + "_" + name;
    // Removing first means the folder always starts empty, so output left by an earlier run with
    // the same process id cannot pass for new output.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

bool run_ffmpeg(const std::string &args)
{
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    return system(command.c_str()) == 0;
}

bool make_test_video(const std::string &path, int width, int height, int frames,
                     const std::string &codec_args)
{
    // codec_args is spliced in unquoted so it can carry several options; with frames 12 the clip
    // holds frames 0 to 11.
    return run_ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                      std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) + " " +
                      codec_args + " '" + path + "'");
}

namespace {

std::string probe(const std::string &path, const std::string &entry)
{
    // csv=p=0 prints only the value, e.g. a line reading yuv420p followed by a newline.
    std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                          " -of csv=p=0 '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    char line[128] = "";
    if (pipe != nullptr) {
        // When ffprobe fails or prints nothing, line stays empty, so the result is an empty string
        // and conversion_for falls back to a plain bgr24 conversion.
        if (fgets(line, sizeof line, pipe) == nullptr)
            line[0] = 0;
        pclose(pipe);
    }
    std::string value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// How the viewer turns the stream's pictures into BGR, as ffmpeg filters:
// planar YUV through zimg (bicubic chroma; these small clips declare no
// matrix, so BT.601; JPEG-family chroma centred), anything else as is.
std::string conversion_for(const std::string &path)
{
    std::string format = probe(path, "pix_fmt"), codec = probe(path, "codec_name");
    // Planar YUV means the name starts with yuv and contains a p, e.g. yuv420p or yuvj420p.
    bool planar_yuv = format.rfind("yuv", 0) == 0 && format.find('p') != std::string::npos;
    if (!planar_yuv)
        return "-pix_fmt bgr24";
    // yuvj formats are full range; plain yuv formats are limited range.
    bool full = format.rfind("yuvj", 0) == 0;
    bool centred = codec == "mjpeg" || codec == "mpeg1video" || codec == "theora";
    // For an mjpeg clip in yuvj420p this yields -vf
    // zscale=f=bicubic:min=470bg:rin=full:cin=center,format=gbrp -pix_fmt bgr24.
    return std::string("-vf zscale=f=bicubic:min=470bg:rin=") + (full ? "full" : "limited") +
           (centred ? ":cin=center" : "") + ",format=gbrp -pix_fmt bgr24";
}

} // namespace

std::vector<bgr_picture> reference_frames(const std::string &path, int width, int height)
{
    std::vector<bgr_picture> frames;
    std::string raw = path + ".bgr";
    // passthrough keeps ffmpeg from dropping or duplicating frames, so output picture i is input
    // frame i; if ffmpeg fails, the empty vector is caught by the callers' size checks.
    if (!run_ffmpeg("-i '" + path + "' -fps_mode passthrough " + conversion_for(path) + " -f rawvideo '" + raw +
                    "'"))
        return frames;
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One picture is width*height*3 bytes, 18432 for 96x64; a trailing partial picture is ignored,
    // and the size check stops an endless loop when width or height is 0.
    size_t size = (size_t)width * height * 3;
    for (size_t at = 0; size != 0 && bytes.size() - at >= size; at += size) {
        bgr_picture p;
        p.width = width;
        p.height = height;
        p.pixels.assign(bytes.begin() + at, bytes.begin() + at + size);
        frames.push_back(p);
    }
    return frames;
}

PAVISTREAM open_stream(const std::string &path)
{
    PAVISTREAM stream = NULL;
    AVIFileInit();
    if (AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL) != 0)
        return NULL;
    return stream;
}

bool dib_picture(const BITMAPINFOHEADER *dib, bgr_picture *out)
{
    // Only a plain 40-byte, 24-bit, uncompressed header with positive (bottom-up) height is
    // accepted.
    bool ok = dib != NULL && dib->biSize == 40 && dib->biBitCount == 24 && dib->biCompression == BI_RGB &&
              dib->biWidth > 0 && dib->biHeight > 0;
    if (ok) {
        // DIB rows are padded to a multiple of 4 bytes: width 321 gives 963 bytes, rounded up to
        // 964.
        size_t stride = ((size_t)dib->biWidth * 3 + 3) & ~(size_t)3;
        ok = dib->biSizeImage == stride * (size_t)dib->biHeight;
        out->width = dib->biWidth;
        out->height = dib->biHeight;
        out->pixels.resize((size_t)dib->biWidth * dib->biHeight * 3);
        // The pixels follow the 40-byte header directly, since a 24-bit DIB has no colour table.
        const uint8_t *rows = (const uint8_t *)dib + dib->biSize;
        // Row y from the top is stored row height-1-y: with height 64, top row 0 comes from stored
        // row 63.
        for (int32_t y = 0; y < dib->biHeight; y++)
            memcpy(&out->pixels[(size_t)y * dib->biWidth * 3],
                   rows + (size_t)(dib->biHeight - 1 - y) * stride, (size_t)dib->biWidth * 3);
    }
    return ok;
}

bool get_frame(PAVISTREAM stream, long n, bgr_picture *out)
{
    // A fresh decoder for every call means any reuse between calls, as the cache tests count it,
    // has to survive the decoder being closed.
    PGETFRAME decoder = AVIStreamGetFrameOpen(stream, (LPBITMAPINFOHEADER)AVIGETFRAMEF_BESTDISPLAYFMT);
    if (decoder == NULL)
        return false;
    // The frame is converted before the decoder is closed, because in the Video for Windows API
    // the frame pointer stays valid only while its decoder is open.
    bool ok = dib_picture((const BITMAPINFOHEADER *)AVIStreamGetFrame(decoder, n), out);
    AVIStreamGetFrameClose(decoder);
    return ok;
}

double picture_distance(const bgr_picture &a, const bgr_picture &b)
{
    // Mismatched sizes or empty pictures give 1e9, far above any real mean, which is at most 255.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() ||
        a.pixels.empty())
        return 1e9;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        sum += (uint64_t)abs((int)a.pixels[i] - (int)b.pixels[i]);
    return (double)sum / (double)a.pixels.size();
}

bool same_picture(const bgr_picture &ours, const bgr_picture &reference)
{
    if (ours.width != reference.width || ours.height != reference.height ||
        ours.pixels.size() != reference.pixels.size())
        return false;
    // A single byte off by 3 fails the whole picture.
    for (size_t i = 0; i < ours.pixels.size(); i++)
        if (abs((int)ours.pixels[i] - (int)reference.pixels[i]) > 2)
            return false;
    return true;
}
