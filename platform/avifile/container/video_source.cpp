// Which reader opens a file: ours for AVI, libavformat for the rest.

#include "container/video_source.h"

#include "container/avi/avi_source.h"
#include "container/lavf/lavf_source.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The file's first bytes, for telling an AVI from the rest; false when the
// file cannot be opened at all.
bool read_head(const char *path, uint8_t *head, size_t size, size_t *got)
{
    // Non-blocking so a FIFO cannot stall the open; regular files ignore it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ssize_t n = pread(fd, head, size, 0);
    close(fd);
    *got = n > 0 ? (size_t)n : 0;
    return true;
}

} // namespace

HRESULT video_source_open(const char *path, LONG stream_no, video_source *source)
{
    *source = video_source();
    if (path == nullptr)
        return AVIERR_FILEOPEN;
    uint8_t head[12];
    size_t got;
    if (!read_head(path, head, sizeof(head), &got))
        return AVIERR_FILEOPEN;
    // An AVI is ours alone: its strh values are exact, libavformat's are not.
    if (avi_source_probe(head, got))
        return avi_source_open(path, stream_no, source);
    return lavf_source_open(path, stream_no, source);
}

void video_source_close(video_source *source)
{
    if (source->reader != nullptr)
        source->reader->close(source);
    avcodec_parameters_free(&source->codec);
    frame_index_clear(&source->index);
    *source = video_source();
}

bool video_source_read(video_source *source, uint32_t packet, packet_data *out)
{
    if (packet >= source->index.packets.size())
        return false;
    return source->reader->read_packet(source, packet, out);
}
