// Packing R, G and B rows into BGR: the rows written past the caches (4K
// pictures) must hold what the ordinary stores write, wherever the row
// starts against the 16-byte lines those stores need, and nothing past it.
#include "colour/bgr_pack.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

TEST(BgrPack, RowsWrittenPastTheCachesHoldTheSameBytes)
{
    for (unsigned width : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 33u, 100u, 3840u}) {
        std::vector<uint8_t> r(width), g(width), b(width);
        for (unsigned x = 0; x < width; x++) {
            r[x] = (uint8_t)(x * 7 + 1);
            g[x] = (uint8_t)(x * 13 + 2);
            b[x] = (uint8_t)(x * 29 + 3);
        }
        for (size_t start = 0; start < 16; start++) {
            std::vector<uint8_t> cached(3 * width + 48, 0xCC), streamed(cached.size(), 0xCC);
            size_t to_line = (16 - (uintptr_t)streamed.data() % 16) % 16;
            pack_bgr_row(r.data(), g.data(), b.data(), width, cached.data() + to_line + start, false);
            pack_bgr_row(r.data(), g.data(), b.data(), width, streamed.data() + to_line + start, true);
            ASSERT_EQ(cached, streamed) << width << " pixels starting " << start << " bytes into a line";
            if (width > 0) {
                const uint8_t *first = cached.data() + to_line + start;
                EXPECT_EQ(first[0], b[0]);
                EXPECT_EQ(first[1], g[0]);
                EXPECT_EQ(first[2], r[0]);
            }
        }
    }
}

TEST(BgrPack, OnlyPicturesLargerThanTheCachesAreWrittenPastThem)
{
    EXPECT_FALSE(pack_past_caches((size_t)1920 * 3 * 1080));
    EXPECT_TRUE(pack_past_caches((size_t)3840 * 3 * 2160));
}
