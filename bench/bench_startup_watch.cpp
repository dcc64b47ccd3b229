// Start-up time of a GUI program on an X server: from the moment the program is executed to the
// moment the server maps its first top-level window, as a MapNotify event on the root window
// says. Runs each program in turn, RUNS times, after one warm-up run each, and prints the
// median, the quartiles and the extremes in milliseconds, and the ratio of the medians to the
// first program's.
//   bench_startup_watch RUNS PROGRAM [PROGRAM...]
// Needs DISPLAY and a server without a window manager (a bare Xvfb): with one, the window is
// mapped into a frame of the manager's and the event reports the frame.
#include "benchsupport.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void stop(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Milliseconds from exec to the first map of a top-level window, or a negative value when the
// program ended or showed nothing within 30 s.
double timeToMap(Display *display, const char *program)
{
    // Nothing from an earlier run may be taken for this one.
    XSync(display, True);

    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        std::perror(program);
        _exit(127);
    }
    if (child < 0)
        return -1;

    double mapped = -1;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (mapped < 0 && nowMs() - start < 30000) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display) &&
                !event.xmap.override_redirect) {
                mapped = nowMs() - start;
                break;
            }
        }
        if (mapped >= 0 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        poll(&connection, 1, 100);
    }
    stop(child);
    return mapped;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup_watch RUNS PROGRAM [PROGRAM...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display *display = XOpenDisplay(nullptr);
    if (!display || runs < 1) {
        std::fprintf(stderr, "bench_startup_watch: cannot open the display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const int programs = argc - 2;
    std::vector<std::vector<double>> times(programs);
    // Runs alternate between the programs, so that a slow spell of the machine hits all alike;
    // the first round only warms the caches.
    for (int run = -1; run < runs; ++run) {
        for (int p = 0; p < programs; ++p) {
            const double ms = timeToMap(display, argv[2 + p]);
            if (ms < 0) {
                std::fprintf(stderr, "%s mapped no window\n", argv[2 + p]);
                return 1;
            }
            if (run >= 0)
                times[p].push_back(ms);
        }
    }

    std::printf("%-40s %8s %8s %8s %8s %8s %7s\n", "exec to window mapped, ms", "min", "q1",
                "median", "q3", "max", "ratio");
    double reference = 0;
    for (int p = 0; p < programs; ++p) {
        std::vector<double> &t = times[p];
        std::sort(t.begin(), t.end());
        const double median = Bench::median(t);
        if (p == 0)
            reference = median;
        std::string name = argv[2 + p];
        name = name.substr(name.find_last_of('/') + 1);
        std::printf("%-40s %8.1f %8.1f %8.1f %8.1f %8.1f %6.2fx\n", name.c_str(), t.front(),
                    Bench::percentile(t, 0.25), median, Bench::percentile(t, 0.75), t.back(),
                    median / reference);
    }
    XCloseDisplay(display);
    return 0;
}
