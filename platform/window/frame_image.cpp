// The client's backing images: MIT-SHM segments when the server offers them
// (the pixels then travel without a copy through the socket), a plain
// XImage sent with XPutImage otherwise (remote servers, VIEWER_NO_SHM=1).
// A shared image is sent without waiting: the server says when it has read
// it, and until then the other one is drawn.
#include "window_records.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/shm.h>

#include <algorithm>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Attached with a checked request, so a refusal (a server on another
// machine, say) comes back here. XShmAttach would report it to the
// process-wide X error handler, and catching it there means swapping that
// handler while other threads (GTK's error traps) swap it too.
bool attach_segment(Display *display, XShmSegmentInfo *segment)
{
    xcb_connection_t *connection = XGetXCBConnection(display);
    segment->shmseg = xcb_generate_id(connection);
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_shm_attach_checked(connection, (xcb_shm_seg_t)segment->shmseg,
                                           (uint32_t)segment->shmid, segment->readOnly != 0));
    bool attached = error == nullptr;
    free(error);
    return attached;
}

XImage *create_shared_image(window_rec *window, XShmSegmentInfo *segment)
{
    Display *display = window->display;
    int screen = DefaultScreen(display);
    XImage *image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    (unsigned)DefaultDepth(display, screen), ZPixmap, nullptr,
                                    segment, (unsigned)window->client_width,
                                    (unsigned)window->client_height);
    if (image == nullptr)
        return nullptr;
    segment->shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height,
                            IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    segment->shmaddr = image->data = (char *)shmat(segment->shmid, nullptr, 0);
    segment->readOnly = False;
    bool attached = segment->shmaddr != (char *)-1 && attach_segment(display, segment);
    // Marked for removal now: it goes away by itself once both sides detach.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (segment->shmaddr != (char *)-1)
            shmdt(segment->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

XImage *create_plain_image(window_rec *window)
{
    Display *display = window->display;
    int screen = DefaultScreen(display);
    XImage *image = XCreateImage(display, DefaultVisual(display, screen),
                                 (unsigned)DefaultDepth(display, screen), ZPixmap, 0, nullptr,
                                 (unsigned)window->client_width, (unsigned)window->client_height,
                                 32, 0);
    if (image == nullptr)
        return nullptr;
    image->data = (char *)calloc((size_t)image->bytes_per_line, (size_t)image->height);
    if (image->data == nullptr) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// Two shared images when the server takes them (one if only one fits),
// else one plain image.
bool make_images(window_rec *window)
{
    if (window->shm_offered) {
        for (frame_image &slot : window->images) {
            slot.image = create_shared_image(window, &slot.segment);
            slot.shared = slot.image != nullptr;
            if (!slot.shared)
                break;
        }
        if (window->images[0].shared) {
            window->shm_completion_type = XShmGetEventBase(window->display) + ShmCompletion;
            return true;
        }
    }
    window->images[0].image = create_plain_image(window);
    return window->images[0].image != nullptr;
}

void mark_read(window_rec *window, ShmSeg segment)
{
    for (frame_image &slot : window->images)
        if (slot.shared && slot.segment.shmseg == segment && slot.puts_in_flight > 0)
            slot.puts_in_flight--;
}

struct completion_wanted {
    int type;
    Drawable drawable;
};

Bool is_completion_for(Display *, XEvent *event, XPointer arg)
{
    const completion_wanted *wanted = (const completion_wanted *)arg;
    return event->type == wanted->type &&
           ((const XShmCompletionEvent *)event)->drawable == wanted->drawable;
}

// Blocks until the server has read one of the images. Only a drawing that
// did not wait for its turn (two in one paint) gets here.
void wait_for_an_image(window_rec *window)
{
    completion_wanted wanted = {window->shm_completion_type, window->xwindow};
    XEvent event;
    XIfEvent(window->display, &event, is_completion_for, (XPointer)&wanted);
    mark_read(window, ((const XShmCompletionEvent *)&event)->shmseg);
}

int free_image(const window_rec *window)
{
    for (int i = 0; i < 2; i++)
        if (window->images[i].image != nullptr && window->images[i].puts_in_flight == 0)
            return i;
    return -1;
}

} // namespace

bool shared_images_offered(Display *display)
{
    const char *no_shm = getenv("VIEWER_NO_SHM");
    if (no_shm != nullptr && strcmp(no_shm, "1") == 0)
        return false;
    return XShmQueryExtension(display);
}

XImage *begin_image_drawing(window_rec *window)
{
    send_drawn_image(window);
    if (window->images[0].image == nullptr && !make_images(window))
        return nullptr;
    int index = free_image(window);
    while (index < 0) {
        XFlush(window->display);
        wait_for_an_image(window);
        index = free_image(window);
    }
    window->drawn.image = index;
    return window->images[index].image;
}

void end_image_drawing(window_rec *window, int x, int y, int width, int height)
{
    window->drawn.x = x;
    window->drawn.y = y;
    window->drawn.width = width;
    window->drawn.height = height;
}

void put_image(window_rec *window, frame_image *slot, int x, int y, int width, int height)
{
    if (slot->shared) {
        // The server reads the segment later and then sends a completion.
        XShmPutImage(window->display, window->xwindow, window->gc, slot->image, x, y, x, y,
                     (unsigned)width, (unsigned)height, True);
        slot->puts_in_flight++;
    } else {
        // Copied into the request as it is written: the image is free at once.
        XPutImage(window->display, window->xwindow, window->gc, slot->image, x, y, x, y,
                  (unsigned)width, (unsigned)height);
    }
}

void send_drawn_image(window_rec *window)
{
    drawn_part part = window->drawn;
    window->drawn = drawn_part();
    if (part.image < 0 || part.width <= 0 || part.height <= 0)
        return;
    put_image(window, &window->images[part.image], part.x, part.y, part.width, part.height);
    // Only a drawing of the whole client leaves an image that holds all of it:
    // the rest of a partly drawn one is older than what the screen shows.
    bool whole = part.x == 0 && part.y == 0 && part.width == window->client_width &&
                 part.height == window->client_height;
    window->shown_image = whole ? part.image : -1;
}

bool put_back_shown_image(window_rec *window, int x, int y, int width, int height)
{
    if (window->shown_image < 0 || window->images[window->shown_image].image == nullptr)
        return false;
    // The server's rectangle lies inside the window; kept to the client anyway.
    int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    int64_t right = std::min<int64_t>((int64_t)x + width, window->client_width);
    int64_t bottom = std::min<int64_t>((int64_t)y + height, window->client_height);
    if (left < right && top < bottom)
        put_image(window, &window->images[window->shown_image], (int)left, (int)top,
                  (int)(right - left), (int)(bottom - top));
    return true;
}

void forget_shown_image(window_rec *window)
{
    window->shown_image = -1;
}

bool window_can_draw_image(const window_rec *window)
{
    // Before the first drawing there is none yet: the drawing makes them.
    return window->images[0].image == nullptr || free_image(window) >= 0;
}

bool note_image_read(window_rec *window, const XEvent *event)
{
    if (window->shm_completion_type < 0 || event->type != window->shm_completion_type ||
        ((const XShmCompletionEvent *)event)->drawable != window->xwindow)
        return false;
    mark_read(window, ((const XShmCompletionEvent *)event)->shmseg);
    return true;
}

void release_frame_images(window_rec *window)
{
    bool any_shared = false;
    for (frame_image &slot : window->images) {
        if (slot.shared) {
            XShmDetach(window->display, &slot.segment);
            any_shared = true;
        }
    }
    if (any_shared)
        XSync(window->display, False);  // the server has let go of the segments
    for (frame_image &slot : window->images) {
        if (slot.image == nullptr)
            continue;
        if (slot.shared) {
            shmdt(slot.segment.shmaddr);
            slot.image->data = nullptr;
        }
        XDestroyImage(slot.image);  // frees a plain image's pixels too
        slot = frame_image();
    }
    window->drawn = drawn_part();
    window->shown_image = -1;
}
