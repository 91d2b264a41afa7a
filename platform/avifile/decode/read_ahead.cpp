#include "decode/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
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

// What the player asked for last.
struct request {
    bool asked;
    uint32_t current;
    clock_type::time_point asked_at;
    bool stepping;  // the request before came more than a pause earlier
    bool forward;   // the frame after the one asked for before
};

} // namespace

struct read_ahead {
    frame_decoder *decoder;  // used by the thread alone
    uint32_t frames;

    std::mutex lock;  // guards what follows
    std::condition_variable changed;
    bool stop = false;
    bool idle = false;  // nothing to do until the player asks again
    request asked = {false, 0, clock_type::time_point(), false, false};
    std::vector<uint32_t> given_up;  // near the current frame, frames that cannot be had
    // Frames near the current one whose pictures are decoded, for the player.
    std::vector<std::pair<uint32_t, picture_ref>> ready;

    std::thread thread;
};

namespace {

// What the thread does next: a frame to decode toward, one picture at a time.
struct task {
    uint32_t frame;
    bool forward;          // met walking forward (the cache keeps those in its forward window)
    uint32_t keep_before;  // pictures kept that show before it, at most
};

// Frames kept around the current one: some ahead, the rest of the budget
// behind, as the cache's room for pictures allows. A pass that decodes the
// frames behind again keeps up to `behind_reach` of them, so that stepping
// back needs a new pass only every so many steps.
void window(read_ahead *ahead, uint32_t *ahead_count, uint32_t *behind_count, uint32_t *behind_reach = nullptr)
{
    frame_cache *cache = frame_decoder_cache(ahead->decoder);
    size_t picture = std::max<size_t>(frame_decoder_picture_bytes(ahead->decoder), 1);
    uint32_t forward = (uint32_t)std::min<size_t>(std::min(cache->forward_window, cache->budget) / picture, 4096);
    uint32_t whole = (uint32_t)std::min<size_t>(cache->budget / picture, 4096);
    *ahead_count = std::min(most_ahead, forward / 3);
    uint32_t room = whole > *ahead_count + 2 ? whole - *ahead_count - 2 : 0;
    *behind_count = std::min(most_behind, room);
    if (behind_reach != nullptr)
        *behind_reach = std::min(2 * most_behind, room);
}

bool wanted(read_ahead *ahead, const std::vector<uint32_t> &given_up, uint32_t frame)
{
    return !frame_decoder_has(ahead->decoder, frame) &&
           std::find(given_up.begin(), given_up.end(), frame) == given_up.end();
}

// The frame the player waits for first; then those after it, nearest
// first; those before it only once the player has paused.
bool next_task(read_ahead *ahead, const request &r, const std::vector<uint32_t> &given_up, task *t)
{
    if (!r.asked)
        return false;
    uint32_t ahead_count, behind_count, behind_reach;
    window(ahead, &ahead_count, &behind_count, &behind_reach);
    if (wanted(ahead, given_up, r.current)) {
        *t = task{r.current, r.forward, behind_count};
        return true;
    }
    bool paused = clock_type::now() - r.asked_at >= user_pause;
    for (uint32_t k = 1; k <= ahead_count && r.current + k < ahead->frames; k++) {
        if (!wanted(ahead, given_up, r.current + k))
            continue;
        if (r.stepping && !paused && k > enough_ahead)
            return false;
        *t = task{r.current + k, true, k};
        return true;
    }
    if (!paused)
        return false;
    for (uint32_t k = 1; k <= behind_count && k <= r.current; k++)
        if (wanted(ahead, given_up, r.current - k)) {
            *t = task{r.current - k, false, behind_reach - k};
            return true;
        }
    return false;
}

// The decoded pictures around the current frame, for the player.
std::vector<std::pair<uint32_t, picture_ref>> pictures_around(read_ahead *ahead, const request &r)
{
    std::vector<std::pair<uint32_t, picture_ref>> ready;
    if (!r.asked)
        return ready;
    uint32_t ahead_count, behind_count;
    window(ahead, &ahead_count, &behind_count);
    try {
        uint32_t first = r.current > behind_count ? r.current - behind_count : 0;
        for (uint32_t f = first; f <= r.current + ahead_count && f < ahead->frames; f++) {
            picture_ref picture = frame_decoder_cached(ahead->decoder, f);
            if (picture)
                ready.emplace_back(f, picture);
        }
    } catch (const std::bad_alloc &) {
        ready.clear();
    }
    return ready;
}

void work(read_ahead *ahead)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    while (!ahead->stop) {
        request r = ahead->asked;
        std::vector<uint32_t> given_up = ahead->given_up;
        hold.unlock();

        // The decoder is the thread's own: the player only takes what it lays out.
        task t = {};
        bool busy = next_task(ahead, r, given_up, &t);
        bool lost = busy && frame_decoder_prefetch(ahead->decoder, t.frame, t.forward, 1, t.keep_before) &&
                    !frame_decoder_has(ahead->decoder, t.frame);
        std::vector<std::pair<uint32_t, picture_ref>> ready = pictures_around(ahead, r);

        hold.lock();
        ahead->ready.swap(ready);
        if (lost && ahead->asked.asked_at == r.asked_at)
            ahead->given_up.push_back(t.frame);
        ahead->changed.notify_all();
        if (busy || ahead->stop || ahead->asked.asked_at != r.asked_at)
            continue;
        // Nothing until the player asks again, or pauses long enough.
        if (r.asked && clock_type::now() - r.asked_at < user_pause) {
            ahead->changed.wait_until(hold, r.asked_at + user_pause);
        } else {
            ahead->idle = true;
            ahead->changed.notify_all();
            ahead->changed.wait(hold);
        }
    }
}

// The player's picture of `frame` when laid out; null, with `failed` set,
// when the thread found it cannot be had.
picture_ref laid_out(const read_ahead *ahead, uint32_t frame, bool *failed)
{
    for (const auto &entry : ahead->ready)
        if (entry.first == frame)
            return entry.second;
    *failed = std::find(ahead->given_up.begin(), ahead->given_up.end(), frame) != ahead->given_up.end();
    return nullptr;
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

picture_ref read_ahead_frame(read_ahead *ahead, uint32_t frame)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    request &r = ahead->asked;
    clock_type::time_point now = clock_type::now();
    if (!r.asked || frame != r.current)
        ahead->given_up.clear();
    r.forward = r.asked && frame == r.current + 1;
    r.stepping = !r.asked || now - r.asked_at > user_pause;
    r.asked = true;
    r.current = frame;
    r.asked_at = now;
    ahead->idle = false;
    ahead->changed.notify_all();
    for (;;) {
        bool failed = false;
        picture_ref picture = laid_out(ahead, frame, &failed);
        if (picture || failed || ahead->stop)
            return picture;
        ahead->changed.wait(hold);
    }
}

void read_ahead_wait_idle(read_ahead *ahead)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    ahead->changed.wait(hold, [ahead] { return ahead->idle || ahead->stop; });
}
