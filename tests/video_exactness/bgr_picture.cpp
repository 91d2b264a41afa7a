/*
 * Turns a packed BGR picture clockwise by whole quarter turns, moving each 3-byte pixel to its
 * place in a new picture.
 */
#include "bgr_picture.h"

#include <string.h>

bgr_picture turned_clockwise(const bgr_picture &p, int quarters)
{
    // Any count, negative ones too, maps to 0..3: -1 becomes 3, a quarter turn anticlockwise.
    quarters &= 3;
    if (quarters == 0)
        return p;
    bgr_picture out;
    out.width = quarters == 2 ? p.width : p.height;
    out.height = quarters == 2 ? p.height : p.width;
    out.pixels.resize(p.pixels.size());
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            int to_x, to_y;
            // Quarter turn example: pixel (0, 0) of a 4 x 2 picture lands at column 1, row 0 of
            // the 2 x 4 result.
            if (quarters == 1) {
                to_x = p.height - 1 - y;
                to_y = x;
            } else if (quarters == 2) {
                to_x = p.width - 1 - x;
                to_y = p.height - 1 - y;
            } else {
                to_x = y;
                to_y = p.width - 1 - x;
            }
            memcpy(&out.pixels[((size_t)to_y * out.width + to_x) * 3],
                   &p.pixels[((size_t)y * p.width + x) * 3], 3);
        }
    }
    return out;
}
