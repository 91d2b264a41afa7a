/*
 * Runs the dialog probe as a child process in a controlled environment, reads its standard output
 * line by line, and drives its windows through xdotool commands and X client messages. A probe_run
 * holds the child's pid, the read end of its output pipe and bytes read but not yet returned;
 * start_probe fills it, next_line and the window helpers are used while it runs, and finish_probe
 * reaps it and closes the pipe. One settings home folder, made on first use, is shared by every
 * probe the process starts. Each wait is bounded by the hang guard's time.
 */
#include "probe_session.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>

// The parent's environment, copied into the probe's.
extern char **environ;

// Only guards against a hang; a healthy run answers far sooner.
static const int hang_guard_seconds = 20;

bool x_display_available(void)
{
    const char *name = getenv("DISPLAY");
    // An empty DISPLAY counts as none; opening and closing a connection checks that a server
    // answers.
    if (name == NULL || name[0] == '\0')
        return false;
    Display *display = XOpenDisplay(name);
    if (display == NULL)
        return false;
    XCloseDisplay(display);
    return true;
}

std::string make_temp_folder(void)
{
    // TMPDIR when set and non-empty, otherwise /tmp.
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != NULL && base[0] != '\0' ? base : "/tmp") + "/dialogs-XXXXXX";
    // mkdtemp rewrites its argument, so the pattern is copied into a writable, NUL-ended buffer;
    // the result is "" on failure.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == NULL)
        return "";
    return name.data();
}

static std::vector<std::string> probe_environment(const env_changes &changes)
{
    // The caller's changes first: emplace keeps them over the fixed ones.
    std::map<std::string, const char *> wanted(changes.begin(), changes.end());
    // Static, so it is made once on the first call and shared by all later probes.
    static const std::string settings_home = make_temp_folder();
    // The null entries remove LC_ALL, LC_MESSAGES and LANGUAGE unless the caller sets them,
    // leaving LANG to choose the language.
    const char *fixed[][2] = {
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"XDG_CONFIG_HOME", settings_home.c_str()},
        {"XDG_DATA_HOME", settings_home.c_str()},
        {"XDG_CACHE_HOME", settings_home.c_str()},
        {"LC_ALL", NULL},
        {"LC_MESSAGES", NULL},
        {"LANGUAGE", NULL},
    };
    for (auto &entry : fixed)
        wanted.emplace(entry[0], entry[1]);

    std::vector<std::string> environment;
    // Every inherited variable named in wanted is dropped, whether wanted sets or removes it.
    // Example: parent LANG=C with changes {"LANG", "ja_JP.UTF-8"} drops LANG=C and adds
    // LANG=ja_JP.UTF-8 below.
    for (char **at = environ; *at != NULL; at++) {
        std::string entry = *at;
        // The name is the text before the first '='; an entry without one is taken whole.
        if (wanted.count(entry.substr(0, entry.find('='))) == 0)
            environment.push_back(entry);
    }
    // Added in the map's order, that is sorted by name.
    for (auto &change : wanted)
        if (change.second != NULL)
            environment.push_back(change.first + "=" + change.second);
    return environment;
}

probe_run start_probe(const std::vector<std::string> &args, const std::string &folder, const env_changes &changes)
{
    // pid and output at -1 mark no probe, so a failed pipe gives a run that finish_probe and
    // next_line treat as absent.
    probe_run run = {-1, -1, ""};
    std::vector<std::string> environment = probe_environment(changes);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return run;

    // execve takes char pointers, so the arguments are copied into strings that stay alive until
    // the call.
    std::vector<char *> argv;
    std::string program = PROBE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto &arg : copies)
        argv.push_back(arg.data());
    argv.push_back(NULL);
    std::vector<char *> envp;
    for (auto &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(NULL);

    pid_t pid = fork();
    // In the child: standard output goes to the pipe's write end, and both original ends are
    // closed.
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // Exit status 126 marks a failed chdir and 127 a failed execve, which finish_probe passes
        // on.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write end, so reads see end of file once the child and its output end
    // are gone.
    close(pipe_ends[1]);
    run.pid = pid;
    run.output = pipe_ends[0];
    return run;
}

// Full lines already buffered come back first, without waiting; a wait_seconds of 0 or less means
// the hang guard's 20 seconds.
std::string next_line(probe_run &run, int wait_seconds)
{
    time_t give_up = time(NULL) + (wait_seconds > 0 ? wait_seconds : hang_guard_seconds);
    for (;;) {
        size_t end = run.pending.find('\n');
        if (end != std::string::npos) {
            std::string line = run.pending.substr(0, end);
            run.pending.erase(0, end + 1);
            return line;
        }
        time_t now = time(NULL);
        if (run.output < 0 || now >= give_up)
            return "<no answer>";
        struct pollfd wanted = {run.output, POLLIN, 0};
        // Waits at most the remaining whole seconds; a timeout or interrupted poll loops back to
        // the time check.
        if (poll(&wanted, 1, (int)(give_up - now) * 1000) <= 0)
            continue;
        char chunk[512];
        ssize_t got = read(run.output, chunk, sizeof(chunk));
        // End of file or a read error ends the wait; a last line without a line end is never
        // returned.
        if (got <= 0)
            return "<no answer>";
        run.pending.append(chunk, (size_t)got);
    }
}

// Polls every 20 ms without blocking; after 20 seconds the child is killed and reaped. A child
// ended by a signal also gives -1, and the run is reset so a second call returns -1.
int finish_probe(probe_run &run)
{
    if (run.pid <= 0)
        return -1;
    int status = 0;
    time_t give_up = time(NULL) + hang_guard_seconds;
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
        if (time(NULL) >= give_up) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            status = -1;
            break;
        }
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    if (run.output >= 0)
        close(run.output);
    run.output = -1;
    run.pid = -1;
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the command through the shell, collects all its output and strips trailing line ends; empty
// when popen fails.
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
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Quoted for the shell, whatever bytes it holds.
static std::string quoted(const std::string &text)
{
    // Each ' becomes '\'' (close, escaped quote, reopen). Example: it's becomes 'it'\''s'.
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

static std::string xdotool(const std::string &arguments)
{
    // timeout bounds every call and stderr is discarded, so a failed command yields empty output;
    // arguments go to the shell as given.
    return command_output("timeout " + std::to_string(hang_guard_seconds) + " xdotool " + arguments + " 2>/dev/null");
}

unsigned long wait_for_probe_window(const probe_run &run, unsigned long previous)
{
    // A search can find nothing (a window it met was being destroyed, or a
    // busy server refused the connection), and the dialog answered before
    // may still be listed: look again until another one shows.
    time_t give_up = time(NULL) + hang_guard_seconds;
    do {
        // --sync makes xdotool wait for a match; it prints one decimal window id per line.
        std::string found = xdotool("search --sync --onlyvisible --pid " + std::to_string(run.pid));
        const char *line = found.c_str();
        while (*line != '\0') {
            char *end;
            unsigned long window = strtoul(line, &end, 10);
            if (window != 0 && window != previous)
                return window;
            // Steps past the separator after each id, or stops at the end of the text.
            line = *end == '\0' ? end : end + 1;
        }
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    } while (time(NULL) < give_up);
    return 0;
}

std::string window_title(unsigned long window)
{
    // Empty when xdotool fails.
    return xdotool("getwindowname " + std::to_string(window));
}

void press_keys(unsigned long window, const std::string &keys)
{
    // --sync waits until the window has the focus; --clearmodifiers keeps held modifiers out of
    // the sent keys.
    xdotool("windowfocus --sync " + std::to_string(window) + " key --clearmodifiers " + keys);
}

void click_bottom_slice(unsigned long window, int index, int count)
{
    std::string id = std::to_string(window);
    std::string geometry = xdotool("getwindowgeometry --shell " + id);
    int width = 0, height = 0;
    size_t at = geometry.find("WIDTH=");
    if (at != std::string::npos)
        width = atoi(geometry.c_str() + at + 6);
    at = geometry.find("HEIGHT=");
    if (at != std::string::npos)
        height = atoi(geometry.c_str() + at + 7);
    // Nothing is clicked when the geometry could not be read or count is not positive.
    if (width <= 0 || height <= 0 || count <= 0)
        return;
    // The middle of slice index. Example: width 300, index 1, count 3 gives 300 * 3 / 6 = 150.
    int x = width * (2 * index + 1) / (2 * count);
    int y = height - 12; // well inside a button of the bottom row
    xdotool("mousemove --window " + id + " --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void type_text(const std::string &text)
{
    xdotool("type --clearmodifiers " + quoted(text));
}

void request_close(unsigned long window)
{
    // Uses a connection of its own, closed again before returning.
    Display *display = XOpenDisplay(NULL);
    if (display == NULL)
        return;
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window; XSync sends it
    // before the connection closes.
    XSendEvent(display, (Window)window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}
