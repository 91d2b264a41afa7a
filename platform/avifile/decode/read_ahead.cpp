#include "decode/read_ahead.h"

#include "decode/picture_convert.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

typedef std::chrono::steady_clock clock_type;

// Frames kept decoded after the one shown, at most.
const uint32_t most_ahead = 6;
// Frames kept decoded before it, at most, as far as the budget holds them:
// a walk back through a whole group of pictures (250 is the common longest).
const uint32_t most_behind = 300;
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

    // The next frames the player will want, turned into DIBs by a second
    // thread while this one decodes.
    std::vector<std::pair<uint32_t, picture_ref>> turned;
    std::vector<dib_ref> spare;  // DIBs of pictures let go, to turn the next ones into
    bool turning = false;         // the second thread is turning this frame now:
    uint32_t turning_frame = 0;   // the player waits for it rather than turn it too
    picture_converter converter;  // the second thread's own

    std::thread thread;
    std::thread turner;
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
        *behind_reach = *behind_count;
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
    pthread_setname_np(pthread_self(), "read-ahead");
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

// DIBs this big or smaller are turned two frames ahead, larger ones (4K)
// one: enough to keep continuous display fed, little memory besides the cache.
const size_t small_dib = (size_t)8 << 20;

// The frames worth turning for request `r`, most wanted first.
std::vector<uint32_t> frames_to_turn(const read_ahead *ahead, const request &r, size_t dib_bytes)
{
    std::vector<uint32_t> frames;
    if (!r.asked)
        return frames;
    uint32_t count = dib_bytes <= small_dib ? 2 : 1;
    for (uint32_t k = 1; k <= count && r.current + k < ahead->frames; k++)
        frames.push_back(r.current + k);
    if (r.current > 0 && clock_type::now() - r.asked_at >= user_pause)
        frames.push_back(r.current - 1);
    return frames;
}

// Lets go of DIBs no longer wanted; their buffers are used again once
// nobody holds them (fresh memory costs the kernel's page faults).
void drop_unwanted(read_ahead *ahead, uint32_t current, const std::vector<uint32_t> &wanted_frames)
{
    auto stale = [&](const std::pair<uint32_t, picture_ref> &entry) {
        return entry.first != current &&
               std::find(wanted_frames.begin(), wanted_frames.end(), entry.first) == wanted_frames.end();
    };
    for (const auto &entry : ahead->turned)
        if (stale(entry) && ahead->spare.size() < 2)
            ahead->spare.push_back(entry.second->dib);
    ahead->turned.erase(std::remove_if(ahead->turned.begin(), ahead->turned.end(), stale), ahead->turned.end());
}

// Turns decoded pictures into DIBs ahead of the player: the frames after the
// current one, and once the player has paused, the one before it. The frame
// the player waits for is not turned here: it takes the decoded picture at
// once and turns it itself.
void turn(read_ahead *ahead)
{
    pthread_setname_np(pthread_self(), "turner");
    std::unique_lock<std::mutex> hold(ahead->lock);
    size_t dib_bytes = 0;
    // A picture that could not be turned is not tried again for the same
    // request: the player turns it itself (or fails) when it asks.
    std::vector<uint32_t> failed;
    clock_type::time_point failed_for;
    while (!ahead->stop) {
        request r = ahead->asked;
        if (r.asked_at != failed_for) {
            failed.clear();
            failed_for = r.asked_at;
        }
        std::vector<uint32_t> frames = frames_to_turn(ahead, r, dib_bytes);
        frames.erase(std::remove_if(frames.begin(), frames.end(),
                                    [&](uint32_t f) {
                                        return std::find(failed.begin(), failed.end(), f) != failed.end();
                                    }),
                     frames.end());
        drop_unwanted(ahead, r.current, frames);
        picture_ref decoded;
        uint32_t frame = 0;
        for (uint32_t f : frames) {
            bool done = std::any_of(ahead->turned.begin(), ahead->turned.end(),
                                    [f](const std::pair<uint32_t, picture_ref> &e) { return e.first == f; });
            for (const auto &entry : ahead->ready)
                if (!done && entry.first == f && entry.second->frame != nullptr && !entry.second->dib) {
                    decoded = entry.second;
                    frame = f;
                }
            if (decoded)
                break;
        }
        if (!decoded) {
            bool paused = clock_type::now() - r.asked_at >= user_pause;
            if (r.asked && !paused)
                ahead->changed.wait_until(hold, r.asked_at + user_pause);
            else
                ahead->changed.wait(hold);
            continue;
        }
        dib_ref buffer;
        for (size_t i = 0; i < ahead->spare.size() && !buffer; i++)
            if (ahead->spare[i].use_count() == 1) {
                buffer = std::move(ahead->spare[i]);
                ahead->spare.erase(ahead->spare.begin() + (long)i);
            }
        ahead->turning = true;
        ahead->turning_frame = frame;
        hold.unlock();
        picture_ref turned = keep_dib(convert_picture(&ahead->converter, decoded->frame, std::move(buffer)));
        hold.lock();
        ahead->turning = false;
        if (!turned) {
            failed.push_back(frame);
            ahead->changed.notify_all();
            continue;
        }
        dib_bytes = turned->dib->size();
        try {
            ahead->turned.emplace_back(frame, turned);
        } catch (const std::bad_alloc &) {
        }
        ahead->changed.notify_all();
    }
}

// The player's picture of `frame` when laid out, turned into its DIB where
// that is done; null, with `failed` set, when the thread found it cannot be
// had.
picture_ref laid_out(const read_ahead *ahead, uint32_t frame, bool *failed)
{
    for (const auto &entry : ahead->turned)
        if (entry.first == frame)
            return entry.second;
    *failed = false;
    if (ahead->turning && ahead->turning_frame == frame)
        return nullptr;  // ready in a moment
    for (const auto &entry : ahead->ready)
        if (entry.first == frame)
            return entry.second;
    *failed = std::find(ahead->given_up.begin(), ahead->given_up.end(), frame) != ahead->given_up.end();
    return nullptr;
}

} // namespace

read_ahead *read_ahead_start(frame_decoder *decoder, uint32_t frames, int rotation, int codec_id)
{
    read_ahead *ahead = new (std::nothrow) read_ahead();
    if (ahead == nullptr)
        return nullptr;
    ahead->decoder = decoder;
    ahead->frames = frames;
    picture_converter_init(&ahead->converter, rotation, codec_id);
    try {
        ahead->thread = std::thread(work, ahead);
    } catch (const std::exception &) {
        picture_converter_free(&ahead->converter);
        delete ahead;
        return nullptr;
    }
    try {
        ahead->turner = std::thread(turn, ahead);
    } catch (const std::exception &) {
        // Without it the player turns every picture itself.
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
    if (ahead->turner.joinable())
        ahead->turner.join();
    ahead->turned.clear();
    ahead->spare.clear();
    picture_converter_free(&ahead->converter);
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
