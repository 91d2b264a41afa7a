// A text file chosen by mistake, or ANSI art, is not opened as a video even
// though libavformat would render it as one.

#include "vfw.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

std::string write_file(const std::string &name, const std::string &bytes)
{
    std::string path = testing::TempDir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

TEST(text_files, give_the_open_error)
{
    std::string notes;
    for (int i = 1; i <= 30; i++)
        notes += "Line " + std::to_string(i) + " of my notes: buy milk, call Anna, fix the bike.\n";
    // An XBIN picture of text: the header (80x25, 16-line characters, the
    // built-in font), then a character and its colours for every cell.
    std::string xbin("XBIN\x1a\x50\x00\x19\x00\x10\x00", 11);
    xbin += std::string(80 * 25 * 2, 'A');
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {{"notes.txt", notes}, {"readme.nfo", notes}, {"logo.xb", xbin}};

    AVIFileInit();
    for (const auto &file : files) {
        std::string path = write_file(file.name, file.bytes);
        PAVISTREAM stream = NULL;
        HRESULT result = AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL);
        EXPECT_NE(result, 0) << file.name << " opened as a video";
        EXPECT_EQ(stream, nullptr) << file.name;
        if (stream != NULL)
            AVIStreamRelease(stream);
        unlink(path.c_str());
    }
    AVIFileExit();
}

} // namespace
