#include "decode/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock clock_type;

// Frames kept decoded after the one shown, at most.
const uint32_t most_ahead = 6;
// Frames kept decoded before it, at most: twenty steps back and some.
const uint32_t most_behind = 32;
// A player that has asked for nothing this long is waiting for its user:
// decoding the frames behind it then no longer holds up continuous display.
const clock_type::duration user_pause = std::chrono::milliseconds(60);
// Frames ready ahead that let a stepping player's next answer wait for no
// decoding; more are decoded only after its pause, so that they do not take
// the processor from the picture being shown.
const uint32_t enough_ahead = 2;

} // namespace

struct read_ahead {
    frame_decoder *decoder;
    uint32_t frames;
    std::mutex lock;  // the decoder is used under it, by either thread
    std::condition_variable changed;
    std::atomic<int> player_waiting{0};
    bool stop = false;
    bool idle = false;               // nothing to do until the player asks again
    bool asked = false;
    uint32_t current = 0;            // the frame the player asked for last
    clock_type::time_point asked_at;
    bool stepping = false;           // the request before came more than a pause earlier
    std::vector<uint32_t> given_up;  // near `current`, frames that cannot be had
    std::thread thread;
};

namespace {

bool wanted(read_ahead *ahead, uint32_t frame)
{
    return !frame_decoder_has(ahead->decoder, frame) &&
           std::find(ahead->given_up.begin(), ahead->given_up.end(), frame) == ahead->given_up.end();
}

// The next frame to decode ahead of need: those after the current one
// first, nearest first; those before it only once the player has paused.
bool next_task(read_ahead *ahead, uint32_t *frame, bool *forward, uint32_t *keep_before)
{
    if (!ahead->asked)
        return false;
    frame_cache *cache = frame_decoder_cache(ahead->decoder);
    size_t picture = std::max<size_t>(frame_decoder_picture_bytes(ahead->decoder), 1);
    // Room for the frames met going forward: some ahead, the rest behind.
    uint32_t window = (uint32_t)std::min<size_t>(std::min(cache->forward_window, cache->budget) / picture, 4096);
    uint32_t ahead_count = std::min(most_ahead, window / 3);
    bool paused = clock_type::now() - ahead->asked_at >= user_pause;
    for (uint32_t k = 1; k <= ahead_count && ahead->current + k < ahead->frames; k++) {
        if (!wanted(ahead, ahead->current + k))
            continue;
        if (ahead->stepping && !paused && k > enough_ahead)
            return false;
        *frame = ahead->current + k;
        *forward = true;
        *keep_before = k;
        return true;
    }
    if (!paused)
        return false;
    uint32_t whole = (uint32_t)std::min<size_t>(cache->budget / picture, 4096);
    uint32_t behind_count = std::min(most_behind, whole > ahead_count + 2 ? whole - ahead_count - 2 : 0);
    for (uint32_t k = 1; k <= behind_count && k <= ahead->current; k++) {
        if (wanted(ahead, ahead->current - k)) {
            *frame = ahead->current - k;
            *forward = false;
            *keep_before = behind_count - k;
            return true;
        }
    }
    return false;
}

void work(read_ahead *ahead)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    while (!ahead->stop) {
        if (ahead->player_waiting.load() > 0) {
            ahead->changed.wait(hold, [ahead] { return ahead->stop || ahead->player_waiting.load() == 0; });
            continue;
        }
        uint32_t frame, keep_before;
        bool forward;
        if (!next_task(ahead, &frame, &forward, &keep_before)) {
            // Nothing until the player asks again, or pauses long enough.
            if (ahead->asked && clock_type::now() - ahead->asked_at < user_pause) {
                ahead->changed.wait_until(hold, ahead->asked_at + user_pause);
            } else {
                ahead->idle = true;
                ahead->changed.notify_all();
                ahead->changed.wait(hold);
            }
            continue;
        }
        // One picture at a time, so the player never waits for more.
        if (frame_decoder_prefetch(ahead->decoder, frame, forward, 1, keep_before) &&
            !frame_decoder_has(ahead->decoder, frame))
            ahead->given_up.push_back(frame);
    }
}

} // namespace

read_ahead *read_ahead_start(frame_decoder *decoder, uint32_t frames)
{
    read_ahead *ahead = new (std::nothrow) read_ahead();
    if (ahead == nullptr)
        return nullptr;
    ahead->decoder = decoder;
    ahead->frames = frames;
    try {
        ahead->thread = std::thread(work, ahead);
    } catch (const std::exception &) {
        delete ahead;
        return nullptr;
    }
    return ahead;
}

void read_ahead_stop(read_ahead *ahead)
{
    if (ahead == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(ahead->lock);
        ahead->stop = true;
    }
    ahead->changed.notify_all();
    ahead->thread.join();
    delete ahead;
}

dib_ref read_ahead_frame(read_ahead *ahead, uint32_t frame)
{
    ahead->player_waiting++;
    std::unique_lock<std::mutex> hold(ahead->lock);
    ahead->player_waiting--;
    if (!ahead->asked || frame != ahead->current)
        ahead->given_up.clear();
    clock_type::time_point now = clock_type::now();
    ahead->stepping = !ahead->asked || now - ahead->asked_at > user_pause;
    ahead->asked = true;
    ahead->idle = false;
    ahead->current = frame;
    ahead->asked_at = now;
    dib_ref dib = frame_decoder_frame(ahead->decoder, frame);
    hold.unlock();
    ahead->changed.notify_all();
    return dib;
}

void read_ahead_wait_idle(read_ahead *ahead)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    ahead->changed.wait(hold, [ahead] { return ahead->idle || ahead->stop; });
}
