// Three planes of 8-bit R, G and B samples into one row of packed BGR.
#pragma once

#include <stdint.h>

void pack_bgr_row(const uint8_t *r, const uint8_t *g, const uint8_t *b, unsigned width, uint8_t *bgr);
