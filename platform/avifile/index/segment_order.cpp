#include "index/segment_order.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Parameter sets and the like may sit only in the stream's first packet; a
// parser that starts at a later segment learns them there first.
void prime(segment_orderer *orderer, video_source *source)
{
    if (orderer->primed)
        return;
    orderer->primed = true;
    if (video_source_read(source, 0, &orderer->scratch)) {
        bitstream_order_begin(orderer->bitstream);
        bitstream_order_add(orderer->bitstream, orderer->scratch.bytes.data(), orderer->scratch.size);
    }
}

// Presentation times are the display order only where they can be: given and
// distinct for every picture shown, and (where the bitstream tells its own
// order) showing the pictures in that order. A muxer that did not know the
// times writes the decode times instead, or repeats them.
bool times_are_display_order(const frame_index &index, uint32_t begin, const std::vector<int64_t> &times,
                             const std::vector<int64_t> *counted)
{
    // (bitstream order, time) of each picture shown, sorted: the times must
    // rise strictly along it.
    if (counted != nullptr && counted->size() != times.size())
        counted = nullptr;
    std::vector<std::pair<int64_t, int64_t>> shown;
    for (uint32_t p = begin; p < begin + times.size(); p++) {
        if (index.packets[p].flags & PACKET_NOT_SHOWN)
            continue;
        int64_t time = times[p - begin];
        if (time == no_order)
            return false;
        shown.push_back({counted != nullptr ? (*counted)[p - begin] : time, time});
    }
    std::sort(shown.begin(), shown.end());
    for (size_t i = 1; i < shown.size(); i++)
        if (shown[i].second <= shown[i - 1].second)
            return false;
    return true;
}

} // namespace

bool segment_orderer_open(segment_orderer *orderer, const video_source &source)
{
    orderer->primed = false;
    orderer->bitstream = nullptr;
    if (!bitstream_order_needed(source.codec))
        return true;
    orderer->bitstream = bitstream_order_open(source.codec);
    return orderer->bitstream != nullptr;
}

void segment_orderer_close(segment_orderer *orderer)
{
    bitstream_order_close(orderer->bitstream);
    orderer->bitstream = nullptr;
}

void display_orders(segment_orderer *orderer, video_source *source, uint32_t begin, uint32_t end,
                    std::vector<int64_t> *orders, std::vector<uint8_t> *repeats)
{
    const frame_index &index = source->index;
    orders->clear();
    repeats->assign(end - begin, 0);
    if (orderer->bitstream == nullptr) {
        // Pictures show as they decode.
        for (uint32_t p = begin; p < end; p++)
            orders->push_back(p);
        return;
    }
    bool known = true;
    for (uint32_t p = begin; p < end && known; p++)
        known = index.packets[p].order != no_order;
    if (known) {  // the container gave every time already
        for (uint32_t p = begin; p < end; p++)
            orders->push_back(index.packets[p].order);
        if (times_are_display_order(index, begin, *orders, nullptr))
            return;
        orders->clear();  // repeated times: the bitstream tells the order
    }
    if (begin != 0)
        prime(orderer, source);
    std::vector<int64_t> times;
    bool timed = true;
    bitstream_order_begin(orderer->bitstream);
    for (uint32_t p = begin; p < end; p++) {
        packet_data &data = orderer->scratch;
        bool read = video_source_read(source, p, &data);
        int64_t time = index.packets[p].order != no_order ? index.packets[p].order : read ? data.pts : no_order;
        times.push_back(time);
        if (time == no_order && !(index.packets[p].flags & PACKET_NOT_SHOWN))
            timed = false;
        bitstream_order_add(orderer->bitstream, read ? data.bytes.data() : nullptr, read ? data.size : 0);
    }
    // The container's presentation times where it gives them all, else the bitstream's order.
    std::vector<int64_t> counted;
    bitstream_order_end(orderer->bitstream, &counted, repeats);
    const std::vector<int64_t> *check = bitstream_order_known(orderer->bitstream) ? &counted : nullptr;
    *orders = timed && times_are_display_order(index, begin, times, check) ? times : counted;
}

void order_segment(segment_orderer *orderer, video_source *source, uint32_t segment)
{
    frame_index &index = source->index;
    if (index.segment_ordered[segment])
        return;
    uint32_t begin = index.segment_start[segment];
    uint32_t end = frame_index_segment_end(index, segment);
    std::vector<int64_t> orders;
    std::vector<uint8_t> repeats;
    try {
        display_orders(orderer, source, begin, end, &orders, &repeats);
    } catch (const std::bad_alloc &) {
        orders.clear();
    }
    for (uint32_t p = begin; p < end; p++) {
        size_t i = p - begin;
        packet_entry &packet = index.packets[p];
        // Without all the orders, decode order is all there is.
        packet.order = i < orders.size() && orders.size() == end - begin ? orders[i] : no_order;
        if (i < repeats.size() && repeats[i])
            packet.flags |= PACKET_REPEAT;
    }
    frame_index_rank_segment(&index, segment);
}
