// HDR to SDR: the BT.2390 EETF, applied in PQ code space to the largest of
// R, G and B so that hues keep, then the gamut turned to BT.709 in linear
// light and the BT.709 curve applied.
#pragma once

#include <stdint.h>

#include <vector>

struct tone_curve {
    double source_peak;           // cd/m² the curve was made for
    int primaries;                // the linear input's (H.273 code)
    float to_709[3][3];           // linear input RGB -> linear BT.709 RGB
    std::vector<float> gain;      // by linear maximum, in gain_steps per SDR white
    std::vector<uint8_t> encode;  // linear BT.709 value (encode_steps per white) -> 8-bit code
};

// Linear light as the tone curve takes it: 1.0 is SDR white, 203 cd/m²
// (ITU-R BT.2408's HDR reference white).
const double sdr_white = 203.0;

void tone_curve_make(tone_curve *curve, double source_peak, int primaries);

// One row of linear RGB planes (1.0 = SDR white) into packed 8-bit BGR.
void tone_map_row(const tone_curve &curve, const float *r, const float *g, const float *b, unsigned width,
                  uint8_t *bgr);
