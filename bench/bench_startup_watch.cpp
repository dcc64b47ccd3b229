// Start-up time of a GUI program on an X server: from the moment the program is executed to the
// moment the server maps its first top-level window, as a MapNotify event on the root window
// says, and to its first drawn frame, the first drawing into that window after the map as the
// X Damage extension reports it (a damage object is made on every top-level window as it is
// created). Runs each program in turn, RUNS times, after one warm-up run each, and prints for
// both the median, the quartiles and the extremes in milliseconds, and the ratio of the medians
// to the first program's.
//   bench_startup_watch RUNS PROGRAM [PROGRAM...]
// Needs DISPLAY and a server without a window manager (a bare Xvfb): with one, the window is
// mapped into a frame of the manager's and the event reports the frame.
#include "benchsupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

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

struct Times
{
    double map = -1;
    double frame = -1;
};

// Milliseconds from exec to the first map of a top-level window and to the first drawing into
// it; negative where the program ended or did not get that far within 30 s.
Times timeToFrame(Display *display, int damageEvents, const char *program)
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
    Times times;
    if (child < 0)
        return times;

    Window shown = None;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (times.frame < 0 && nowMs() - start < 30000) {
        while (times.frame < 0 && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const Window root = DefaultRootWindow(display);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
                !event.xcreatewindow.override_redirect) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (event.type == MapNotify && event.xmap.event == root &&
                       !event.xmap.override_redirect && shown == None) {
                times.map = nowMs() - start;
                shown = event.xmap.window;
            } else if (event.type == damageEvents + XDamageNotify) {
                const auto &notify = reinterpret_cast<const XDamageNotifyEvent &>(event);
                if (shown != None && notify.drawable == shown)
                    times.frame = nowMs() - start;
            }
        }
        if (times.frame >= 0 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        poll(&connection, 1, 100);
    }
    // The server frees each damage object with its window, which goes with the program.
    stop(child);
    return times;
}

void printTimes(const char *title, std::vector<std::vector<double>> &times, char **names)
{
    std::printf("%-40s %8s %8s %8s %8s %8s %7s\n", title, "min", "q1", "median", "q3", "max",
                "ratio");
    double reference = 0;
    for (std::size_t p = 0; p < times.size(); ++p) {
        std::vector<double> &t = times[p];
        std::sort(t.begin(), t.end());
        const double median = Bench::median(t);
        if (p == 0)
            reference = median;
        std::string name = names[p];
        name = name.substr(name.find_last_of('/') + 1);
        std::printf("%-40s %8.1f %8.1f %8.1f %8.1f %8.1f %6.2fx\n", name.c_str(), t.front(),
                    Bench::percentile(t, 0.25), median, Bench::percentile(t, 0.75), t.back(),
                    median / reference);
    }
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
    int damageEvents = 0;
    int damageErrors = 0;
    if (!XDamageQueryExtension(display, &damageEvents, &damageErrors)) {
        std::fprintf(stderr, "bench_startup_watch: the X server has no Damage extension\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    const int programs = argc - 2;
    std::vector<std::vector<double>> maps(programs);
    std::vector<std::vector<double>> frames(programs);
    // Runs alternate between the programs, so that a slow spell of the machine hits all alike;
    // the first round only warms the caches.
    for (int run = -1; run < runs; ++run) {
        for (int p = 0; p < programs; ++p) {
            const Times t = timeToFrame(display, damageEvents, argv[2 + p]);
            if (t.frame < 0) {
                std::fprintf(stderr, "%s drew no window\n", argv[2 + p]);
                return 1;
            }
            if (run >= 0) {
                maps[p].push_back(t.map);
                frames[p].push_back(t.frame);
            }
        }
    }

    printTimes("exec to window mapped, ms", maps, argv + 2);
    printTimes("exec to first frame drawn, ms", frames, argv + 2);
    XCloseDisplay(display);
    return 0;
}
