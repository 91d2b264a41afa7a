// The window service below the image window: extra bytes, creation that
// fails cleanly, messages sent across threads, coalesced paints and the DIB
// layouts SetDIBitsToDevice takes.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "image_rec.h"
#include "x_probe.h"


#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const UINT WM_TEST_DOUBLE = 0x0401;  // returns wparam * 2
const UINT WM_TEST_HOLD = 0x0402;    // waits until the test releases it

// Fixture for tests that need a real X server: SetUp opens a probe connection with
// open_probe_display and skips the test when it returns null, and TearDown closes only a
// connection that was opened.
class WindowService : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe = open_probe_display();
        if (probe == nullptr)
            GTEST_SKIP() << "no X display";
    }
    void TearDown() override
    {
        if (probe != nullptr)
            XCloseDisplay(probe);
    }
    Display *probe = nullptr;
};

// Returns RegisterClassExA's atom, which is zero when registration is refused; the creation test
// relies on that for an empty name and for a null procedure.
ATOM register_class(const char *name, WNDPROC proc, int extra_bytes)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = 48;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra_bytes;
    wc.lpszClassName = name;
    return RegisterClassExA(&wc);
}

// --- extra bytes and creation ---------------------------------------------

std::vector<UINT> seen_messages;
// Filled from the CREATESTRUCTA that WM_CREATE carries in lparam, so the test can check the last
// CreateWindowExA argument arrives unchanged.
LPVOID seen_create_param = nullptr;

// Logs every message in arrival order before handing it to DefWindowProcA; the default handling of
// WM_CLOSE is what later destroys the window and produces the final WM_DESTROY.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    seen_messages.push_back(message);
    if (message == WM_CREATE)
        seen_create_param = ((const CREATESTRUCTA *)lparam)->lpCreateParams;
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST_F(WindowService, ExtraBytesHoldWholePointersWithinTheirBounds)
{
    static std::once_flag registered;
    // A class name stays registered for the whole process, so call_once keeps a repeated run of
    // the test from registering it a second time.
    std::call_once(registered, [] { register_class("LongsTest", recording_proc, 10); });
    // The log is global and shared with other runs, so it is emptied before the window is created.
    seen_messages.clear();
    int param = 0;
    // An arbitrary instance value, only compared later through GWL_HINSTANCE.
    HINSTANCE instance = (HINSTANCE)(uintptr_t)0x1234;
    HWND hwnd = CreateWindowExA(0, "LongsTest", "longs", 0, 0, 0, 60, 60, NULL, NULL, instance,
                                &param);
    ASSERT_NE(hwnd, nullptr);
    // WM_CREATE must be the very first message the procedure sees, not merely one of them.
    ASSERT_FALSE(seen_messages.empty());
    EXPECT_EQ(seen_messages.front(), (UINT)WM_CREATE);
    EXPECT_EQ(seen_create_param, &param);

    // Every byte differs, so a store that lost or shifted any byte reads back as a different
    // value.
    const LONG_PTR pointer_value = (LONG_PTR)(uintptr_t)0x8877665544332211ull;
    struct slot_case {
        int offset;
        bool fits;
    };
    // 10 bytes hold an 8-byte slot at offsets 0 to 2 only.
    const slot_case cases[] = {{0, true}, {2, true}, {3, false}, {10, false}, {-1, false}};
    for (const slot_case &c : cases) {
        // Each set returns the slot's previous value; a slot that does not fit, such as offset 3
        // needing bytes 3 to 10 of a 10-byte area, stores nothing and returns 0.
        EXPECT_EQ(SetWindowLongA(hwnd, c.offset, pointer_value), 0) << c.offset;  // was zero
        EXPECT_EQ(GetWindowLongA(hwnd, c.offset), c.fits ? pointer_value : 0) << c.offset;
        // Clearing the slot again matters because slots overlap: without it, the set at offset 2
        // would find bytes 2 to 7 left over from offset 0 and return a nonzero old value.
        EXPECT_EQ(SetWindowLongA(hwnd, c.offset, 0), c.fits ? pointer_value : 0) << c.offset;
    }
    // GWL_HINSTANCE gives back the instance passed at creation, and a null window gives 0.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_HINSTANCE), (LONG_PTR)instance);
    EXPECT_EQ(GetWindowLongA(NULL, GWL_HINSTANCE), 0);

    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);  // same thread: runs at once
    EXPECT_EQ(seen_messages.back(), (UINT)WM_DESTROY);
    // After WM_DESTROY the handle no longer names a window, so the same query now reads 0.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_HINSTANCE), 0);
}

// No fixture here, so these checks run even when no display is available.
TEST(WindowCreation, FailsCleanlyWithoutAClassOrAServer)
{
    EXPECT_EQ(register_class("", recording_proc, 0), 0);
    EXPECT_EQ(register_class("NoProc", nullptr, 0), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_VISIBLE, 0, 0, 50, 50, NULL, NULL, NULL,
                              NULL),
              nullptr);

    // No server: the image window reports back instead of waiting for ever.
    const char *display = getenv("DISPLAY");
    // The value is copied because setenv may overwrite the storage that getenv's pointer refers
    // to.
    std::string saved = display != nullptr ? display : "";
    // A display number where no server is expected to listen, so connecting fails.
    setenv("DISPLAY", ":31999", 1);
    register_image_class();
    image_rec rec = {};
    rec.bih.biWidth = 32;
    rec.bih.biHeight = 16;
    rec.x = rec.y = 100;
    // open_image_window must come back with rec.hwnd null rather than block waiting for a window
    // that can never be made.
    open_image_window(&rec);
    EXPECT_EQ(rec.hwnd, nullptr);
    // Restore DISPLAY exactly as it was, including its absence, so later tests see the real
    // server.
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// --- a window thread of the test's own ------------------------------------

std::mutex log_lock;
// Written by the window thread and read by the test thread, so every access holds log_lock.
std::vector<UINT> window_log;
// Set by whichever window thread was started last; WM_TEST_DOUBLE compares against it to prove
// where the procedure ran.
std::thread::id window_thread_id;
// Points at a promise on the test's stack and must be set before WM_TEST_HOLD is sent.
std::promise<void> *hold_entered = nullptr;
std::shared_future<void> hold_release;

LRESULT CALLBACK threaded_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    {
        std::lock_guard<std::mutex> hold(log_lock);
        window_log.push_back(message);
    }
    switch (message) {
    case WM_TEST_DOUBLE:
        // Answers -1 when the procedure runs on any thread but the window's own, so a send
        // executed on the sender's thread counts as wrong.
        return std::this_thread::get_id() == window_thread_id ? (LRESULT)(wparam * 2) : -1;
    case WM_TEST_HOLD:
        // Tells the test the window thread is now inside the procedure, then blocks that thread
        // until released, keeping it busy.
        hold_entered->set_value();
        hold_release.wait();
        return 1;
    case WM_DESTROY:
        // Posts the quit message that makes GetMessageA return 0 and ends the loop, so the thread
        // can be joined.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// Creates a window of `class_name` on a new thread that runs its loop.
std::thread start_window_thread(const char *class_name, DWORD style, int x, int y, int width,
                                int height, HWND *hwnd)
{
    // The promise carries the handle back; the thread uses its reference only up to set_value, and
    // this function does not return before get() has seen that value.
    std::promise<HWND> created;
    std::future<HWND> result = created.get_future();
    std::thread thread([&created, class_name, style, x, y, width, height] {
        window_thread_id = std::this_thread::get_id();
        HWND made = CreateWindowExA(0, class_name, "test", style, x, y, width, height, NULL,
                                    NULL, NULL, NULL);
        // Set even when creation fails, so the caller never waits for ever; the thread then ends
        // without a loop.
        created.set_value(made);
        if (made == nullptr)
            return;
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    });
    *hwnd = result.get();
    return thread;
}

TEST_F(WindowService, SentMessagesRunOnTheWindowThreadAndPaintsCoalesceBehindThem)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_class("ThreadTest", threaded_proc, 8); });
    window_log.clear();
    HWND hwnd = nullptr;
    std::thread window_thread = start_window_thread("ThreadTest", 0, 0, 0, 60, 60, &hwnd);
    ASSERT_NE(hwnd, nullptr);

    // Several senders at once; each gets its own answer from the window thread.
    std::vector<std::thread> senders;
    // Counts any reply that was wrong or came from the wrong thread.
    std::atomic<int> wrong{0};
    for (int s = 0; s < 4; s++)
        senders.emplace_back([&, s] {
            // Each value is unique across senders, for example sender 2's sixth message sends 2005
            // and must get 4010 back, so a reply handed to the wrong sender is caught.
            for (int i = 0; i < 200; i++)
                if (SendMessageA(hwnd, WM_TEST_DOUBLE, (WPARAM)(s * 1000 + i), 0) !=
                    (LRESULT)(s * 1000 + i) * 2)
                    wrong++;
        });
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_EQ(wrong.load(), 0);

    // While the window thread is busy, repaint requests return at once and
    // pile up into a single paint.
    std::promise<void> entered, release;
    hold_entered = &entered;
    hold_release = release.get_future().share();
    // Runs the blocking send on its own thread, since it does not return until the window thread
    // is released.
    std::future<LRESULT> held =
        std::async(std::launch::async, [hwnd] { return SendMessageA(hwnd, WM_TEST_HOLD, 0, 0); });
    // Waiting here ensures every InvalidateRect below happens while the window thread is stuck in
    // the procedure.
    entered.get_future().wait();
    // Each request must return true at once even though the window thread cannot run.
    for (int i = 0; i < 50; i++)
        ASSERT_TRUE(InvalidateRect(hwnd, NULL, FALSE));
    release.set_value();
    EXPECT_EQ(held.get(), 1);
    // Polls until the last logged message is WM_PAINT, meaning the pending repaint has been
    // delivered after the held send.
    EXPECT_TRUE(wait_until([] {
        std::lock_guard<std::mutex> hold(log_lock);
        return window_log.back() == WM_PAINT;
    }));

    // A send from another thread; DefWindowProcA destroys the window and WM_DESTROY posts the
    // quit.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    window_thread.join();  // the quit message ended its loop
    std::vector<UINT> paints;
    for (UINT message : window_log)
        if (message == WM_PAINT)
            paints.push_back(message);
    // Fifty requests made while blocked must yield exactly one WM_PAINT over the whole log.
    EXPECT_EQ(paints.size(), 1u) << "the window is never shown, so only the requests paint";
    EXPECT_EQ(window_log.back(), (UINT)WM_DESTROY);
}

// --- DIB layouts ----------------------------------------------------------

struct dib_to_paint {
    // Written by the test before it starts the window thread and read by dib_proc on that thread;
    // starting a thread orders those writes before its reads.
    std::vector<BYTE> bits;
    BITMAPINFOHEADER header;
    // Holds SetDIBitsToDevice's return, the number of scan lines drawn; the test presets it to -1
    // so a paint that never ran is told apart.
    int result;
} dib_job;

LRESULT CALLBACK dib_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message != WM_PAINT)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // A top-down DIB carries a negative height, so its magnitude is used as the line count.
    LONG height = dib_job.header.biHeight < 0 ? -dib_job.header.biHeight : dib_job.header.biHeight;
    dib_job.result = SetDIBitsToDevice(dc, 0, 0, (DWORD)dib_job.header.biWidth, (DWORD)height, 0,
                                       0, 0, (UINT)height, dib_job.bits.data(),
                                       (const BITMAPINFO *)&dib_job.header, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

TEST_F(WindowService, DrawsEveryDibLayoutItTakesThroughBothPaths)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_class("DibTest", dib_proc, 8); });
    const int width = 7;
    const int height = 5;
    struct layout_case {
        int bit_count;
        bool top_down;
    };
    // Four layouts, each drawn once through MIT-SHM and once through XPutImage: eight windows in
    // all.
    const layout_case layouts[] = {{24, false}, {24, true}, {32, false}, {32, true}};
    for (bool no_shm : {false, true}) {
        for (const layout_case &c : layouts) {
            SCOPED_TRACE(::testing::Message() << c.bit_count << "-bit"
                                              << (c.top_down ? " top-down" : " bottom-up")
                                              << (no_shm ? ", XPutImage" : ", MIT-SHM"));
            // VIEWER_NO_SHM selects the XPutImage path for the next window; it is read fresh for
            // each case.
            if (no_shm)
                setenv("VIEWER_NO_SHM", "1", 1);
            else
                unsetenv("VIEWER_NO_SHM");
            // The last argument is 24, 25, 32 or 33, a different value for each of the four
            // layouts.
            dib_job.bits = make_dib(width, height, c.bit_count, c.bit_count + c.top_down);
            dib_job.header = {};
            // 40 is the size of BITMAPINFOHEADER; one plane is the only value allowed.
            dib_job.header.biSize = 40;
            dib_job.header.biWidth = width;
            dib_job.header.biHeight = c.top_down ? -height : height;
            dib_job.header.biPlanes = 1;
            dib_job.header.biBitCount = (WORD)c.bit_count;
            dib_job.result = -1;

            HWND hwnd = nullptr;
            // Outer size from the same metrics the image window uses.
            std::thread window_thread = start_window_thread(
                "DibTest", WS_VISIBLE, 200, 300, width + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME),
                &hwnd);
            ASSERT_NE(hwnd, nullptr);
            Window xwindow = 0;
            // Waits until the X window of this class exists and is viewable before anything is
            // captured.
            ASSERT_TRUE(wait_until([&] {
                xwindow = find_window_of_class(probe, "DibTest");
                return xwindow != 0 && window_viewable(probe, xwindow);
            }));
            keep_contents_when_covered(probe, xwindow);
            // Expected colours come from the DIB as the probe's visual would show them.
            std::vector<uint32_t> expected =
                dib_rgb(probe, dib_job.bits.data(), width, height, c.bit_count, c.top_down);
            EXPECT_TRUE(wait_until(
                [&] { return capture_rgb(probe, xwindow, width, height) == expected; }));
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            window_thread.join();
            // Read only after join, so the window thread's write to result is visible.
            EXPECT_EQ(dib_job.result, height);
        }
    }
    // Leaves the variable unset for any later test.
    unsetenv("VIEWER_NO_SHM");
}

// --- uncovered parts --------------------------------------------------------

std::atomic<int> uncover_paints{0};
// Set before each window thread starts and read in uncover_proc on that thread.
bool uncover_draws_directly = false;  // PatBlt instead of a DIB

LRESULT CALLBACK uncover_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message != WM_PAINT)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    // Atomic because the window thread counts paints while the test thread reads the count.
    uncover_paints++;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // WHITENESS fills the DIB's rectangle with white, drawing straight to the window without any
    // DIB.
    if (uncover_draws_directly)
        PatBlt(dc, 0, 0, dib_job.header.biWidth, dib_job.header.biHeight, WHITENESS);
    else
        SetDIBitsToDevice(dc, 0, 0, (DWORD)dib_job.header.biWidth, (DWORD)dib_job.header.biHeight, 0,
                          0, 0, (UINT)dib_job.header.biHeight, dib_job.bits.data(),
                          (const BITMAPINFO *)&dib_job.header, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

// A window that covered ours goes away: what it hid comes back as it was,
// from the picture last sent, with no paint; a window drawn on directly has
// no such picture and is painted again.
TEST_F(WindowService, UncoveredPartsComeBackFromTheLastPictureOrArePaintedAgain)
{
    static std::once_flag registered;
    std::call_once(registered, [] { register_class("UncoverTest", uncover_proc, 8); });
    const int width = 64;
    const int height = 40;
    struct uncover_case {
        const char *name;
        bool draws_directly;
        bool no_shm;
        bool painted_again;
    };
    const uncover_case cases[] = {
        {"DIB, MIT-SHM", false, false, false},
        {"DIB, XPutImage", false, true, false},
        {"PatBlt", true, false, true},
    };
    for (const uncover_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.no_shm)
            setenv("VIEWER_NO_SHM", "1", 1);
        else
            unsetenv("VIEWER_NO_SHM");
        uncover_draws_directly = c.draws_directly;
        // A 64 by 40 bottom-up 24-bit picture.
        dib_job.bits = make_dib(width, height, 24, 3);
        dib_job.header = {};
        dib_job.header.biSize = 40;
        dib_job.header.biWidth = width;
        dib_job.header.biHeight = height;
        dib_job.header.biPlanes = 1;
        dib_job.header.biBitCount = 24;
        uncover_paints = 0;

        HWND hwnd = nullptr;
        std::thread window_thread = start_window_thread(
            "UncoverTest", WS_VISIBLE, 240, 200, width + 2 * GetSystemMetrics(SM_CXDLGFRAME),
            height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME), &hwnd);
        ASSERT_NE(hwnd, nullptr);
        Window xwindow = 0;
        ASSERT_TRUE(wait_until([&] {
            xwindow = find_window_of_class(probe, "UncoverTest");
            return xwindow != 0 && window_viewable(probe, xwindow);
        }));
        // All 0xFF bytes give the white picture that PatBlt should leave, in the same layout
        // dib_rgb reads.
        std::vector<BYTE> white(dib_job.bits.size(), 0xFF);
        std::vector<uint32_t> expected = dib_rgb(
            probe, (c.draws_directly ? white : dib_job.bits).data(), width, height, 24, false);
        ASSERT_TRUE(wait_until([&] { return capture_rgb(probe, xwindow, width, height) == expected; }));
        // At least one paint must have happened before the baseline is taken, and the pause lets
        // paints from mapping finish first.
        ASSERT_TRUE(wait_until([&] { return uncover_paints.load() > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the map's paints settle
        int paints_before = uncover_paints.load();

        // A window of another client over the middle of ours, then gone.
        Window root_child;
        int x_on_root = 0, y_on_root = 0;
        // The covering window is placed in root coordinates, so the client's origin is translated
        // onto the root.
        XTranslateCoordinates(probe, xwindow, DefaultRootWindow(probe), 0, 0, &x_on_root, &y_on_root,
                              &root_child);
        XSetWindowAttributes attributes = {};
        // Override-redirect keeps the window manager from moving or framing the cover, so it lands
        // exactly 10 by 8 into the client and stays within its 64 by 40.
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(probe, DefaultScreen(probe));
        Window cover = XCreateWindow(probe, DefaultRootWindow(probe), x_on_root + 10, y_on_root + 8, 30,
                                     20, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(probe, cover);
        XSync(probe, False);
        // Waiting for a changed capture confirms the black cover really hid part of the window
        // before it is removed.
        ASSERT_TRUE(wait_until([&] { return capture_rgb(probe, xwindow, width, height) != expected; }));
        XDestroyWindow(probe, cover);
        XSync(probe, False);

        EXPECT_TRUE(wait_until([&] { return capture_rgb(probe, xwindow, width, height) == expected; }));
        // A repaint triggered by the exposure would have arrived within this pause, so an
        // unchanged count means the contents came back without one.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a paint would come by now
        if (c.painted_again)
            EXPECT_GT(uncover_paints.load(), paints_before);
        else
            EXPECT_EQ(uncover_paints.load(), paints_before);
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        window_thread.join();
    }
    unsetenv("VIEWER_NO_SHM");
}

} // namespace
