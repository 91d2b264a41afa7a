/*
 * Builds and queries the frame index. frame_index_build cuts the packets into segments at key
 * frames. When every shown packet already has an order, it merges segments whose orders overlap
 * the ones before them. It then gives each segment a contiguous run of ranks and ranks every
 * segment at once, but only when all orders are known. Otherwise frame_index_rank_segment runs
 * later, one segment at a time, once that segment's orders have been filled in. The lookups answer
 * by binary search over segment_start and segment_first_rank, so they need a built index.
 */
#include "index/frame_index.h"

#include <algorithm>
#include <new>

namespace {

bool shown(const packet_entry &packet)
{
    return (packet.flags & PACKET_NOT_SHOWN) == 0;
}

// Packets that are not shown are ignored, but a single shown packet still at no_order leaves every
// segment to be ordered later.
bool all_orders_known(const frame_index &index)
{
    for (const packet_entry &packet : index.packets)
        if (shown(packet) && packet.order == no_order)
            return false;
    return true;
}

// A segment whose pictures do not all show after those of the segment before
// cannot have ranks of its own: it joins that segment, and decoding starts at
// the earlier key frame.
void join_interleaved_segments(frame_index *index)
{
    std::vector<uint32_t> kept;
    kept.push_back(0);
    // Since no_order is INT64_MIN, it also serves as "nothing shown yet" for std::max.
    int64_t latest_before = no_order;  // latest order in the segments kept so far
    size_t count = index->segment_start.size();
    for (size_t s = 0; s < count; s++) {
        uint32_t begin = index->segment_start[s];
        uint32_t end = s + 1 < count ? index->segment_start[s + 1] : (uint32_t)index->packets.size();
        int64_t earliest = INT64_MAX, latest = no_order;
        for (uint32_t p = begin; p < end; p++) {
            const packet_entry &packet = index->packets[p];
            if (!shown(packet))
                continue;
            earliest = std::min(earliest, packet.order);
            latest = std::max(latest, packet.order);
        }
        // Segment 0 is already in kept. For example, if segment 0 has orders 0..5 and segment 1
        // has 4..9, then 4 is not above 5, so segment 1 joins segment 0; a later segment with
        // 10..12 is kept. A segment with nothing shown has earliest INT64_MAX, so it is kept.
        if (s > 0 && (latest_before == no_order || earliest > latest_before))
            kept.push_back(begin);
        latest_before = std::max(latest_before, latest);
    }
    index->segment_start.swap(kept);
}

} // namespace

bool frame_index_build(frame_index *index)
{
    try {
        index->segment_start.clear();
        index->segment_start.push_back(0);
        // Packet 0 starts a segment whether or not it has a key flag.
        for (uint32_t p = 1; p < index->packets.size(); p++)
            if (index->packets[p].flags & PACKET_KEY)
                index->segment_start.push_back(p);
        bool known = all_orders_known(*index);
        if (known)
            join_interleaved_segments(index);

        size_t segments = index->segment_start.size();
        // There is one extra entry holding the total, so segment s's ranks are always
        // [first_rank[s], first_rank[s+1]).
        index->segment_first_rank.assign(segments + 1, 0);
        uint32_t ranks = 0;
        for (size_t s = 0; s < segments; s++) {
            index->segment_first_rank[s] = ranks;
            uint32_t end = frame_index_segment_end(*index, (uint32_t)s);
            for (uint32_t p = index->segment_start[s]; p < end; p++)
                if (shown(index->packets[p]))
                    ranks++;
        }
        index->segment_first_rank[segments] = ranks;
        index->segment_ordered.assign(segments, 0);
        index->rank_packet.assign(ranks, no_packet);
        index->packet_rank.assign(index->packets.size(), no_rank);
        if (known)
            for (size_t s = 0; s < segments; s++)
                frame_index_rank_segment(index, (uint32_t)s);
    } catch (const std::bad_alloc &) {
        // A failed allocation resets the whole index, packets included.
        frame_index_clear(index);
        return false;
    }
    return true;
}

void frame_index_clear(frame_index *index)
{
    *index = frame_index();
}

uint32_t frame_index_rank_count(const frame_index &index)
{
    return index.segment_first_rank.empty() ? 0 : index.segment_first_rank.back();
}

uint32_t frame_index_frame_count(const frame_index &index)
{
    // An empty frame_rank means frame n is rank n.
    return index.frame_rank.empty() ? frame_index_rank_count(index) : (uint32_t)index.frame_rank.size();
}

uint32_t frame_index_rank_of_frame(const frame_index &index, uint32_t frame)
{
    if (index.frame_rank.empty())
        return frame < frame_index_rank_count(index) ? frame : no_rank;
    return frame < index.frame_rank.size() ? index.frame_rank[frame] : no_rank;
}

uint32_t frame_index_segment_of_rank(const frame_index &index, uint32_t rank)
{
    // The last segment whose first rank is at or before `rank`, skipping
    // segments with no shown packet (they share their first rank).
    auto after = std::upper_bound(index.segment_first_rank.begin(), index.segment_first_rank.end() - 1, rank);
    // The search stops before the total entry. For example, with first ranks {0,3,3} and total 7,
    // rank 4 or rank 3 lands in segment 2, which skips the empty segment 1, and rank 1 lands in
    // segment 0.
    return (uint32_t)(after - index.segment_first_rank.begin()) - 1;
}

uint32_t frame_index_segment_of_packet(const frame_index &index, uint32_t packet)
{
    // Because segment_start begins with 0, the result is a valid segment for any packet.
    auto after = std::upper_bound(index.segment_start.begin(), index.segment_start.end(), packet);
    return (uint32_t)(after - index.segment_start.begin()) - 1;
}

uint32_t frame_index_segment_end(const frame_index &index, uint32_t segment)
{
    return segment + 1 < index.segment_start.size() ? index.segment_start[segment + 1]
                                                    : (uint32_t)index.packets.size();
}

void frame_index_rank_segment(frame_index *index, uint32_t segment)
{
    uint32_t begin = index->segment_start[segment];
    uint32_t end = frame_index_segment_end(*index, segment);
    uint32_t rank = index->segment_first_rank[segment];
    // The loop below writes one entry per shown packet, which is the count the build reserved for
    // this segment in rank_packet.
    uint32_t *out = index->rank_packet.data() + rank;
    uint32_t count = index->segment_first_rank[segment + 1] - rank;

    bool known = true;
    uint32_t n = 0;
    for (uint32_t p = begin; p < end; p++) {
        if (!shown(index->packets[p]))
            continue;
        // One missing order keeps the whole segment in decode order.
        known = known && index->packets[p].order != no_order;
        out[n++] = p;
    }
    // Equal orders keep their decode order; without orders, decode order is all there is.
    if (known)
        std::stable_sort(out, out + count, [index](uint32_t a, uint32_t b) {
            return index->packets[a].order < index->packets[b].order;
        });
    for (uint32_t i = 0; i < count; i++)
        index->packet_rank[out[i]] = rank + i;
    // order_segment checks this flag and skips a segment that is already ranked.
    index->segment_ordered[segment] = 1;
}

bool frame_index_is_leading(const frame_index &index, uint32_t packet)
{
    uint32_t segment = frame_index_segment_of_packet(index, packet);
    uint32_t start = index.segment_start[segment];
    // The key frame itself never leads.
    if (packet == start)
        return false;
    int64_t start_order = index.packets[start].order;
    int64_t order = index.packets[packet].order;
    // For example, if the start packet has order 10, a packet with order 8 is leading; when either
    // order is unknown, no packet counts as leading.
    return start_order != no_order && order != no_order && order < start_order;
}
