// What a decoded picture's samples mean: the colour facts it declares, and
// where it leaves one undeclared, the rule its kind of stream is made by.
#pragma once

struct AVFrame;

struct picture_colour {
    // ITU-T H.273 codes, which libavutil and zimg both use.
    int matrix;
    int transfer;
    int primaries;
    bool full_range;
    int chroma_siting;   // a zimg chroma location
    // High dynamic range (PQ or HLG): the brightest the content goes, in
    // cd/m², which the tone curve rolls off to SDR white. 0 for SDR.
    double peak;
};

// `codec_id` is the stream's AVCodecID, for the chroma siting its codec uses
// when the picture does not say.
picture_colour colour_of(const AVFrame *frame, int codec_id);

// Picture colour is HDR and wants tone mapping.
bool is_hdr(const picture_colour &colour);
