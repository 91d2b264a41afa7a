// Figures, not a test: how long MessageBoxA takes to return after a key
// press sent with xdotool, per key, as the median of several boxes.
//   box_answer_timing [<rounds> [<xdotool key>...]]   (default: 7 Return alt+n n Escape)
// Each figure runs from the start of the xdotool that presses the key to
// MessageBoxA's return, so it includes xdotool's own start; that share is
// the baseline, measured in the same run as the time from the start of the
// same xdotool to the key's arrival in a bare X window of this program. A
// key the box does not answer within 3 s is reported as such, and the box is
// then closed with Escape.
#include "commdlg.h"

#include <X11/Xlib.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

static double now_ms(void)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at.tv_sec * 1000.0 + at.tv_nsec / 1e6;
}

static std::string command_output(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == NULL)
        return output;
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    pclose(pipe);
    return output;
}

static std::string xdotool(const std::string &arguments)
{
    return command_output("timeout 20 xdotool " + arguments + " 2>/dev/null");
}

extern char **environ;

// Starts "xdotool key --delay 0 <key>" without waiting for it.
static pid_t start_key_press(const std::string &key)
{
    std::string copy = key;
    char *argv[] = {(char *)"xdotool", (char *)"key", (char *)"--delay", (char *)"0", copy.data(), NULL};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", NULL, NULL, argv, environ) != 0)
        return -1;
    return pid;
}

static void reap(pid_t pid)
{
    if (pid > 0)
        waitpid(pid, NULL, 0);
}

typedef struct box_round {
    std::string key;
    std::atomic<double> pressed_at;
    std::atomic<bool> answered;
} box_round;

// Runs beside the box: waits for it, presses the key, and rescues a box
// that ignores the key.
static void press_when_shown(box_round *round)
{
    std::string window = xdotool("search --sync --onlyvisible --pid " + std::to_string(getpid()));
    window = window.substr(0, window.find('\n'));
    xdotool("windowfocus --sync " + window);
    usleep(200 * 1000); // let GTK take in the focus before the key comes
    round->pressed_at = now_ms();
    reap(start_key_press(round->key));
    for (int waited = 0; waited < 300 && !round->answered; waited++)
        usleep(10 * 1000);
    if (!round->answered)
        xdotool("windowfocus --sync " + window + " key Escape");
}

static double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From the start of xdotool to its key press in a bare window of our own.
static double xdotool_baseline_ms(int rounds)
{
    Display *display = XOpenDisplay(NULL);
    if (display == NULL)
        return 0;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);

    std::vector<double> runs;
    for (int i = 0; i < rounds; i++) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, True);
        double start = now_ms();
        pid_t pid = start_key_press("Return");
        do
            XNextEvent(display, &event);
        while (event.type != KeyPress);
        runs.push_back(now_ms() - start);
        reap(pid);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return median(runs);
}

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 7;
    if (rounds < 1)
        rounds = 1;
    std::vector<std::string> keys;
    for (int i = 2; i < argc; i++)
        keys.push_back(argv[i]);
    if (keys.empty())
        keys = {"Return", "alt+n", "n", "Escape"};

    double baseline = xdotool_baseline_ms(rounds);
    printf("xdotool's start to its key press in a bare window: %.1f ms, median of %d\n", baseline, rounds);
    printf("%-10s %10s %8s %8s %8s  %s\n", "key", "median ms", "min", "max", "x base", "answers");
    for (const std::string &key : keys) {
        std::vector<double> times;
        std::string answers;
        int unanswered = 0;
        for (int i = 0; i < rounds; i++) {
            box_round round;
            round.key = key;
            round.pressed_at = 0;
            round.answered = false;
            std::thread presser(press_when_shown, &round);
            int answer = MessageBoxA(NULL, "timing", "box timing", MB_YESNOCANCEL);
            double returned_at = now_ms();
            bool in_time = round.pressed_at > 0 && returned_at - round.pressed_at < 3000;
            round.answered = true;
            presser.join();
            if (in_time)
                times.push_back(returned_at - round.pressed_at);
            else
                unanswered++;
            answers += std::to_string(answer) + " ";
        }
        if (times.empty()) {
            printf("%-10s %10s %8s %8s %8s  %s(not answered by the key)\n", key.c_str(), "-", "-", "-", "-",
                   answers.c_str());
            continue;
        }
        double middle = median(times);
        printf("%-10s %10.1f %8.1f %8.1f %8.1f  %s", key.c_str(), middle, *std::min_element(times.begin(), times.end()),
               *std::max_element(times.begin(), times.end()), baseline > 0 ? middle / baseline : 0.0,
               answers.c_str());
        if (unanswered > 0)
            printf("(%d not answered by the key)", unanswered);
        printf("\n");
        fflush(stdout);
    }
    return 0;
}
