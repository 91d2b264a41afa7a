// The files the open benchmark reads, made once with the ffmpeg tool: a
// short 1080p H.264 clip repeated without re-encoding (the concat demuxer,
// timestamps running on) into MP4, Matroska written to a pipe (so it has no
// cues), MPEG-TS and AVI; and two minutes with open GOPs, whose leading
// frames need the GOP before theirs.
#pragma once

#include <string>

struct bench_media {
    std::string mp4, mkv, ts, avi;
    long frames;  // in each file
    int gop;      // frames from one key frame to the next
    // Every other GOP open: its key frame, at frame open_gop_first_key + n *
    // open_gop_key_step, has B-frames shown before it that lean on the GOP before.
    std::string open_gop_mp4, open_gop_mkv;
    long open_gop_frames;
    long open_gop_first_key, open_gop_key_step;
};

// Makes whatever is missing in `folder`, `minutes` of video in each of the
// first four files. False when the ffmpeg tool fails.
bool bench_media_make(const std::string &folder, int minutes, bench_media *media);
