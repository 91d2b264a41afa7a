// The records behind window handles and per-thread message queues, shared by
// the window service's files. Not part of the viewer-facing API.
#pragma once

#include "user32.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct window_rec;

// A message sent from another thread; lives on the sender's stack until
// `done` is set under the target queue's lock.
struct sent_message {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
    bool done;
    std::condition_variable replied;
};

// One per thread that has used the window service. Kept in a process-wide
// list and never freed: a sender on another thread may still hold it after
// its thread has ended.
struct thread_queue {
    std::mutex lock;  // guards sent, posted and the quit fields
    std::deque<sent_message *> sent;
    std::deque<MSG> posted;
    bool quit_posted = false;
    int quit_code = 0;
    int wake_fd = -1;  // eventfd: any thread writes it to wake GetMessageA

    // Touched only by the owning thread.
    Display *display = nullptr;
    std::vector<window_rec *> windows;
};

// A backing image of the client, reused across paints while the size holds.
struct frame_image {
    XImage *image = nullptr;
    bool shared = false;
    XShmSegmentInfo segment = {};
    int puts_in_flight = 0;  // sent through MIT-SHM and not yet read by the server
};

// What the current drawing put into a backing image, sent at EndPaint.
struct drawn_part {
    int image = -1;  // index into window_rec::images; -1 when nothing waits to be sent
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What a window handle points at. Records of destroyed windows are kept (not
// alive, in the registry's list of retired records) so a stale handle is
// refused instead of read after free, and no new window takes its address.
struct window_rec {
    thread_queue *owner = nullptr;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    std::vector<unsigned char> extra;  // cbWndExtra bytes; guarded by the registry lock
    Display *display = nullptr;
    Window xwindow = 0;
    GC gc = nullptr;
    int client_width = 0;
    int client_height = 0;
    std::atomic<bool> paint_pending{false};
    std::atomic<bool> paint_requested{false};  // by InvalidateRect, not only by the server
    int64_t last_paint_ns = INT64_MIN / 2;  // CLOCK_MONOTONIC when a WM_PAINT last went out
    int64_t last_requested_paint_ns = INT64_MIN / 2;  // ... the last one for a request
    // With MIT-SHM the two take turns, so one is drawn while the server reads
    // the other; a plain image is copied out when sent, so only the first is used.
    frame_image images[2];
    bool shm_offered = false;
    drawn_part drawn;
    // The backing image that holds the whole client as last sent, so that
    // an uncovered part is put back from it without a paint; -1 when none does.
    int shown_image = -1;
    int shm_completion_type = -1;  // the event type that says a shared image was read
};

// Registry of live windows (window_registry.cpp).
std::mutex &window_registry_lock();
void register_live_window(window_rec *window);
// The record stays allocated, retired, for the life of the process.
void unregister_live_window(window_rec *window);
// Caller holds window_registry_lock().
window_rec *find_live_window_locked(HWND handle);
// Takes the lock for the look-up only.
window_rec *find_live_window(HWND handle);
// The live window when it belongs to the calling thread, else null.
window_rec *find_own_window(HWND handle);

// Message queues (message_queue.cpp).
thread_queue *current_queue();           // creates it on first use; null if that fails
thread_queue *current_queue_if_any();
void wake_queue(thread_queue *queue);
// Replies 0 to every message still waiting for `window`, once it is gone.
void drop_sent_messages(thread_queue *queue, window_rec *window);

// Window classes (window_classes.cpp).
struct window_class_info {
    WNDPROC proc;
    int extra_bytes;
    HINSTANCE instance;
    std::string name;
};
bool find_window_class(LPCSTR name, window_class_info *found);

// X connection of a thread (x_connection.cpp).
Display *open_thread_display(thread_queue *queue);
void close_thread_display_if_unused(thread_queue *queue);

// Window life (window_create.cpp).
void destroy_window(window_rec *window);
void set_window_title(window_rec *window, LPCSTR text);

// Backing images (frame_image.cpp).
// Asked once, when the window is made, so drawing needs no round trip for it.
bool shared_images_offered(Display *display);
// An image the server is not reading, to draw into; what an earlier drawing
// left unsent goes first. Null when no image can be made.
XImage *begin_image_drawing(window_rec *window);
// The part of that image just drawn, for send_drawn_image.
void end_image_drawing(window_rec *window, int x, int y, int width, int height);
// Queues the drawn part for the server without waiting for it.
void send_drawn_image(window_rec *window);
// Puts a part of the client back on screen from the backing image that
// holds it, as a composited desktop would; false when no image holds the
// whole client (nothing drawn yet, or drawn on directly since), and the
// window must be painted instead.
bool put_back_shown_image(window_rec *window, int x, int y, int width, int height);
// Drawing straight onto the window leaves the backing images behind it.
void forget_shown_image(window_rec *window);
// False while the server is still reading every image: a paint waits for
// its turn instead of waiting inside the drawing.
bool window_can_draw_image(const window_rec *window);
// True when `event` said the server has finished reading one of the
// window's images, which is then free again.
bool note_image_read(window_rec *window, const XEvent *event);
void release_frame_images(window_rec *window);

inline HWND handle_of(window_rec *window)
{
    return reinterpret_cast<HWND>(window);
}
