/*
 * Reduces each picture to the mean of every 8x8 block and colour, then compares two pictures by
 * the mean absolute difference of those values. is_frame accepts a read only if it is within the
 * tolerance of its own reference and no nearer to any of the four frames on either side.
 * looks_like finds the nearest reference for failure messages.
 */
#include "frame_match.h"

#include <math.h>

const double same_picture_tolerance = 3.0;

block_means block_means_of(const bgr_picture &p)
{
    const int side = 8;
    block_means out;
    out.width = p.width;
    out.height = p.height;
    for (int by = 0; by < p.height; by += side) {
        for (int bx = 0; bx < p.width; bx += side) {
            float sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = by; y < by + side && y < p.height; y++) {
                // count rises once per pixel in the loop header, so each mean divides by the
                // pixels actually summed; a block 1 pixel wide at the right edge divides by 8, not
                // 64.
                for (int x = bx; x < bx + side && x < p.width; x++, count++) {
                    const uint8_t *pixel = &p.pixels[((size_t)y * p.width + x) * 3];
                    for (int c = 0; c < 3; c++)
                        sum[c] += pixel[c];
                }
            }
            for (int c = 0; c < 3; c++)
                out.means.push_back(sum[c] / (float)count);
        }
    }
    return out;
}

double block_distance(const block_means &a, const block_means &b)
{
    // 1e9 is far above every threshold used here (3 and 12), so pictures of different sizes or
    // empty ones never match.
    if (a.width != b.width || a.height != b.height || a.means.size() != b.means.size() || a.means.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.means.size(); i++)
        sum += fabs((double)a.means[i] - (double)b.means[i]);
    return sum / (double)a.means.size();
}

bool is_frame(const block_means &got, const std::vector<block_means> &frames, long n)
{
    double own = block_distance(got, frames[n]);
    if (own > same_picture_tolerance)
        return false;
    // A neighbour exactly as close as frame n also rejects, so a tie counts against the read.
    for (long m = n - 4; m <= n + 4; m++)
        if (m != n && m >= 0 && m < (long)frames.size() && block_distance(got, frames[m]) <= own)
            return false;
    return true;
}

long looks_like(const block_means &got, const std::vector<block_means> &frames)
{
    long best = -1;
    // Starting at 12 keeps the result at -1 unless some frame is nearer than that.
    double best_distance = 4 * same_picture_tolerance;
    for (long m = 0; m < (long)frames.size(); m++) {
        double d = block_distance(got, frames[m]);
        if (d < best_distance) {
            best = m;
            best_distance = d;
        }
    }
    return best;
}
