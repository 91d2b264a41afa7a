/*
 * Counts the packets of the video stream libavformat judges best, reading the whole file. Packets
 * of every other stream are dropped by the demuxer, so none is counted or stored.
 */
#include "bare_demux.h"

extern "C" {
#include <libavformat/avformat.h>
}

long bare_demux_count(const std::string &path)
{
    AVFormatContext *format = NULL;
    if (avformat_open_input(&format, path.c_str(), NULL, NULL) < 0)
        return -1;
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
    AVPacket *pkt = av_packet_alloc();
    if (video < 0 || pkt == NULL) {
        av_packet_free(&pkt);
        avformat_close_input(&format);
        return -1;
    }
    // Discarding the other streams keeps the demuxer from returning their packets.
    for (unsigned i = 0; i < format->nb_streams; i++)
        format->streams[i]->discard = (int)i == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    long count = 0;
    // The count stops at the end of the file or at the first read error.
    while (av_read_frame(format, pkt) >= 0) {
        if (pkt->stream_index == video)
            count++;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&format);
    return count;
}
