// SPDX-License-Identifier: GPL-2.0-or-later
// tavro_bench_mapwatch: starts a program and tells how long it took until a top-level window of a given title
// was mapped, for bench/window.sh.
//
//   tavro_bench_mapwatch --title TITLE --report FILE [--timeout SECONDS] -- PROGRAM [ARGUMENTS...]
//
// It listens on the root window of $DISPLAY before it starts the program, so it sees the map as the X server
// sends it: polling for the window (xdotool's --sync looks twice a second) would blur a start of a few hundred
// milliseconds. Once the window is mapped it writes "PID MILLISECONDS" to FILE (whole, by a rename) and stays
// until the program ends, so that the caller can measure the running program and end it by its PID. A SIGTERM
// or SIGINT to this watcher goes on to the program.
//
// Exit status: 0 when the window was mapped and the program then ended by a SIGTERM or by itself, 1 when it
// ended before its window was mapped, 2 on a timeout, 3 on a wrong call or a display that cannot be opened,
// 128 + N when the watcher or the program was ended by signal N.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

volatile sig_atomic_t g_signal = 0;

void onSignal(int number)
{
    g_signal = number;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    // A window may go away between its creation event and our look at it; that is no fault of anyone's.
    return 0;
}

double nowMs()
{
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

int usage()
{
    std::fputs("usage: tavro_bench_mapwatch --title TITLE --report FILE [--timeout SECONDS] -- PROGRAM [ARGS...]\n",
               stderr);
    return 3;
}

/// The window's title: _NET_WM_NAME as Qt sets it, else WM_NAME.
std::string titleOf(Display* display, Window window, Atom netWmName, Atom utf8)
{
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8 && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (!title.empty())
        return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

/// Sends the signal on to the program and waits for it; the status to leave with.
int endProgram(pid_t pid, int signal, int exitStatus)
{
    ::kill(pid, signal);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return exitStatus;
}

bool writeReport(const std::string& path, pid_t pid, double ms)
{
    const std::string part = path + ".part";
    std::FILE* file = std::fopen(part.c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fprintf(file, "%ld %.3f\n", static_cast<long>(pid), ms) > 0;
    if (std::fclose(file) != 0 || !written)
        return false;
    return std::rename(part.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string title;
    std::string report;
    double timeoutMs = 60000;
    int first = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--" && i + 1 < argc) {
            first = i + 1;
            break;
        }
        if (i + 1 >= argc)
            return usage();
        if (argument == "--title")
            title = argv[++i];
        else if (argument == "--report")
            report = argv[++i];
        else if (argument == "--timeout")
            timeoutMs = std::atof(argv[++i]) * 1e3;
        else
            return usage();
    }
    if (first == 0 || title.empty() || report.empty() || timeoutMs <= 0)
        return usage();

    struct sigaction action
    {
    };
    action.sa_handler = onSignal; // no SA_RESTART: the waits below must wake up for it
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tavro_bench_mapwatch: cannot open the display \"%s\"\n", XDisplayName(nullptr));
        return 3;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False); // the server knows of our interest before the program can map anything

    const double start = nowMs();
    pid_t pid = -1;
    if (const int error = ::posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ)) {
        std::fprintf(stderr, "tavro_bench_mapwatch: cannot start %s: %s\n", argv[first], std::strerror(error));
        return 3;
    }

    // Windows seen mapped whose title did not match (yet): a title set after the map still counts.
    std::set<Window> mapped;
    double mappedAt = -1;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (mappedAt < 0) {
        while (mappedAt < 0 && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            const double at = nowMs();
            Window window = None;
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
            } else if (event.type == MapNotify && event.xmap.event == root) {
                window = event.xmap.window;
                mapped.insert(window);
            } else if (event.type == UnmapNotify && event.xunmap.event == root) {
                mapped.erase(event.xunmap.window);
            } else if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
                mapped.erase(event.xdestroywindow.window);
            } else if (event.type == PropertyNotify &&
                       (event.xproperty.atom == netWmName || event.xproperty.atom == XA_WM_NAME) &&
                       mapped.count(event.xproperty.window)) {
                window = event.xproperty.window;
            }
            if (window != None && titleOf(display, window, netWmName, utf8) == title)
                mappedAt = at;
        }
        if (mappedAt >= 0)
            break;
        if (g_signal)
            return endProgram(pid, g_signal, 128 + g_signal);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "tavro_bench_mapwatch: %s ended (status %d) before a window \"%s\" was mapped\n",
                         argv[first], WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), title.c_str());
            return 1;
        }
        const double left = start + timeoutMs - nowMs();
        if (left <= 0) {
            std::fprintf(stderr, "tavro_bench_mapwatch: no window \"%s\" was mapped within %.0f s\n", title.c_str(),
                         timeoutMs / 1e3);
            return endProgram(pid, SIGTERM, 2);
        }
        // Wake up now and then to see whether the program is still there.
        ::poll(&connection, 1, left < 100 ? static_cast<int>(left) + 1 : 100);
    }
    XCloseDisplay(display);

    if (!writeReport(report, pid, mappedAt - start)) {
        std::fprintf(stderr, "tavro_bench_mapwatch: cannot write %s: %s\n", report.c_str(), std::strerror(errno));
        return endProgram(pid, SIGTERM, 3);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
        if (g_signal)
            return endProgram(pid, g_signal, 128 + g_signal);
    }
    // Ended by someone else's signal rather than ours: tell the caller, as a shell would.
    return WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM ? 128 + WTERMSIG(status) : 0;
}
