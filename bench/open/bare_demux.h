// The plainest pass over a file's packets: libavformat's own open and
// av_read_frame loop, the first video stream kept, nothing stored. What the
// video service's packet pass is measured against.
#pragma once

#include <string>

// Packets of the first video stream, or -1 when the file cannot be read.
long bare_demux_count(const std::string &path);
