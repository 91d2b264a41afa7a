// The files the open benchmark reads, made once with the ffmpeg tool: a
// short 1080p H.264 clip repeated without re-encoding (the concat demuxer,
// timestamps running on) into MP4, Matroska written to a pipe (so it has no
// cues), MPEG-TS and AVI.
#pragma once

#include <string>

struct bench_media {
    std::string mp4, mkv, ts, avi;
    long frames;  // in each file
    int gop;      // frames from one key frame to the next
};

// Makes whatever is missing in `folder`, `minutes` of video in each file.
// False when the ffmpeg tool fails.
bool bench_media_make(const std::string &folder, int minutes, bench_media *media);
