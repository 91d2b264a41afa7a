// Three planes of 8-bit R, G and B samples into one row of packed BGR.
#pragma once

#include <stddef.h>
#include <stdint.h>

// With `past_caches`, the row is written without bringing it into the caches.
void pack_bgr_row(const uint8_t *r, const uint8_t *g, const uint8_t *b, unsigned width, uint8_t *bgr,
                  bool past_caches = false);

// Whether a picture of this many bytes is best written past the caches.
bool pack_past_caches(size_t picture_bytes);
