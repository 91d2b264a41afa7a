/*
 * Builds lookup tables for turning HDR linear light into SDR, then maps rows through them.
 * tone_curve_make fills three tables: a 3x3 matrix from the source primaries to linear BT.709 RGB
 * (BT.2020, P3 for SMPTE 432, otherwise BT.709), a gain table indexed by the largest linear
 * component, and an 8-bit BT.709 encode table. tone_map_row then does, per pixel, only a gain
 * lookup, a scale, the matrix, a clip and three encode lookups. The EETF and PQ arithmetic run
 * only while the tables are made, once per source peak and primaries.
 */
#include "colour/tone_map.h"

#include <math.h>

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

const int gain_steps = 4096;    // per SDR white: fine enough for the darkest shadows to keep gain 1
const int encode_steps = 65536; // per SDR white, for the BT.709 curve's steep foot

// SMPTE ST 2084: cd/m² <-> code value 0..1.
double pq_encode(double nits)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    // Negative input is clamped to 0 before pow with a fractional exponent; 10000 cd/m² maps to
    // code 1.
    double y = pow(std::max(nits, 0.0) / 10000.0, m1);
    return pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double pq_decode(double code)
{
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    // Inverse of pq_encode. Codes below the level of c1 come out as 0 cd/m² through the max
    // against zero.
    double e = pow(std::max(code, 0.0), 1 / m2);
    return 10000.0 * pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
}

// ITU-R BT.2390 EETF: nits in, nits out, from a display of `source_peak`
// to one of `target_peak`; the identity below the knee.
double eetf(double nits, double source_peak, double target_peak)
{
    // A source no brighter than the target needs no roll-off, only a clip at the target peak.
    if (source_peak <= target_peak)
        return std::min(nits, target_peak);
    double source_max = pq_encode(source_peak);
    double e1 = pq_encode(nits) / source_max;
    double max_lum = pq_encode(target_peak) / source_max;
    // Worked: a 1000 cd/m² source going to 203 gives max_lum about 0.77 and knee about 0.66.
    // Normalised codes below the knee pass unchanged.
    double knee = 1.5 * max_lum - 0.5;
    double e2 = e1;
    if (e1 >= knee) {
        double t = (e1 - knee) / (1 - knee);
        double t2 = t * t, t3 = t2 * t;
        // Hermite spline from (knee, slope 1) to (1, slope 0), ending at max_lum. The curve
        // therefore joins the identity smoothly and flattens out at the target peak.
        e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * max_lum;
    }
    return pq_decode(std::min(e2, max_lum) * source_max);
}

double bt709_encode(double linear)
{
    return linear < 0.018 ? 4.5 * linear : 1.099 * pow(linear, 0.45) - 0.099;
}

void invert(const double m[3][3], double out[3][3])
{
    // Cofactor expansion along the first row. Each entry below is a transposed cofactor divided by
    // det.
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// RGB -> XYZ for primaries (x, y) and D65 white.
void rgb_to_xyz(const double xy[3][2], double out[3][3])
{
    const double wx = 0.3127, wy = 0.3290;
    // XYZ of the D65 white, normalised to Y = 1.
    double m[3][3], white[3] = {wx / wy, 1, (1 - wx - wy) / wy};
    for (int c = 0; c < 3; c++) {
        // Each column is one primary's XYZ with Y = 1, taken from its chromaticity.
        m[0][c] = xy[c][0] / xy[c][1];
        m[1][c] = 1;
        m[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    // Scale each primary so that R = G = B = 1 is the white point.
    double inv[3][3];
    invert(m, inv);
    // The scale factors are inv(m) times white; column c of m is multiplied by its factor.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out[r][c] = m[r][c] * (inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2]);
}

} // namespace

void tone_curve_make(tone_curve *curve, double source_peak, int primaries)
{
    curve->source_peak = source_peak;
    curve->primaries = primaries;
    static const double bt709[3][2] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
    static const double bt2020[3][2] = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
    static const double p3[3][2] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
    // Any other primaries code falls back to BT.709, which makes to_709 the identity up to
    // rounding.
    const double(*source)[2] = primaries == AVCOL_PRI_BT2020 ? bt2020 : primaries == AVCOL_PRI_SMPTE432 ? p3 : bt709;
    double from[3][3], to[3][3], to_inverse[3][3];
    rgb_to_xyz(source, from);
    rgb_to_xyz(bt709, to);
    // to_709 = inverse(BT.709 RGB->XYZ) x (source RGB->XYZ), stored as float for the row loop.
    invert(to, to_inverse);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double sum = 0;
            for (int k = 0; k < 3; k++)
                sum += to_inverse[r][k] * from[k][c];
            curve->to_709[r][c] = (float)sum;
        }

    // Gain by the linear maximum, up to the source peak.
    int top = (int)ceil(source_peak / sdr_white * gain_steps) + 1;
    // Entry 0 stays 1 because nits 0 would divide by zero. For a 1000 cd/m² source, top is
    // ceil(1000/203*4096)+1 = 20179, so the table has 20180 entries and reaches just past the
    // peak.
    curve->gain.assign((size_t)top + 1, 1.0f);
    for (int i = 1; i <= top; i++) {
        double nits = (double)i / gain_steps * sdr_white;
        // Gain is output nits over input nits. Multiplying all three components by it sends the
        // maximum through the EETF and keeps the ratios between R, G and B.
        curve->gain[(size_t)i] = (float)(eetf(nits, source_peak, sdr_white) / nits);
    }
    // 65537 entries, so that index encode_steps (linear 1.0) is in range.
    curve->encode.resize((size_t)encode_steps + 1);
    for (int i = 0; i <= encode_steps; i++)
        curve->encode[(size_t)i] = (uint8_t)lround(255.0 * bt709_encode((double)i / encode_steps));
}

void tone_map_row(const tone_curve &curve, const float *r, const float *g, const float *b, unsigned width,
                  uint8_t *bgr)
{
    const float *gain = curve.gain.data();
    // Largest valid gain index; brighter maxima clamp to it.
    const float top = (float)(curve.gain.size() - 1);
    const uint8_t *encode = curve.encode.data();
    const float(*m)[3] = curve.to_709;
    for (unsigned x = 0; x < width; x++) {
        float rr = std::max(r[x], 0.0f), gg = std::max(g[x], 0.0f), bb = std::max(b[x], 0.0f);
        float most = std::max(rr, std::max(gg, bb));
        // Adding 0.5 before the float-to-index truncation rounds to the nearest step.
        float k = gain[(size_t)std::min(most * gain_steps + 0.5f, top)];
        rr *= k;
        gg *= k;
        bb *= k;
        float out[3];
        for (int c = 0; c < 3; c++) {
            float v = m[c][0] * rr + m[c][1] * gg + m[c][2] * bb;
            // The matrix can push a component below 0 or above 1 for colours outside BT.709, hence
            // the clip.
            out[c] = std::min(std::max(v, 0.0f), 1.0f);
        }
        // Written B, G, R for the DIB. Because out lies in 0..1, each index is at most
        // encode_steps.
        bgr[3 * x + 0] = encode[(size_t)(out[2] * encode_steps + 0.5f)];
        bgr[3 * x + 1] = encode[(size_t)(out[1] * encode_steps + 0.5f)];
        bgr[3 * x + 2] = encode[(size_t)(out[0] * encode_steps + 0.5f)];
    }
}
