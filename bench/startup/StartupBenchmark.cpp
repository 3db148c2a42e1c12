// Start-up figures of the tray client against a bare Qt tray program (quorlin-bare-tray):
//   - start to tray icon: from the start of the process (fork) until its icon is embedded in
//     the tray host and drawn there (the icon's place on the screen shows its image, not the
//     tray's plain background); the time to embedding alone is given beside it;
//   - peak memory: the process's VmHWM once its popover has been opened and closed;
//   - click to popover: from a real (XTest) click on the icon until the popover window is
//     mapped, and until its first paint where the program reports it ("first-paint <ns>" on
//     standard error when QUORLIN_TRACE_FIRST_PAINT is set); "cold" is the first click of a
//     process, "warm" the third (the second closes the popover again).
// Each program runs under a private Xvfb with trayer as the XEmbed tray host, the bare program
// and the client in turn. The summary at the end gives the medians of each of the client's
// figures as a multiple of the bare program's.
//
// Left out: the processor time (start-up is measured as wall time on a machine that may be
// shared, which the runs in turn share alike); a desktop with a StatusNotifierItem host over
// D-Bus rather than XEmbed; the web engine's own processes, which only a banner starts; and
// what the client does after its icon is drawn (signing in, first popover) except for the
// memory peak, which is read at the end of each run.
//
//     startup_benchmark [--program PATH] [--bare PATH] [--runs N] [--crash-reports N]
//                       [benchmark options]
//
// --crash-reports N fills the client's crash folder ($XDG_STATE_HOME/Quorlin/crashes) up to N
// reports before each run (of either program, so that two builds compare alike): a start after
// a crash loop. The processor time a program took by the end of its run is given beside the
// other figures.
//
// bench/startup/run runs it as a user starts the client: a stored account in a private
// keyring and the fake service on loopback. Given another build of the client as --bare, it
// compares two builds in turn.
#include "bench/support/Figures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the first-paint trace

struct Options {
    std::string program;
    std::string bare;
    int runs = 10;
    int crashReports = 0;
};
Options g_options;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class Desktop {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        m_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                        "-nolisten", "tcp", "-noreset"},
                       fds[1]);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        const std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        for (int i = 0; i < 500 && !m_connection; ++i) {
            xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
            if (xcb_connection_has_error(connection)) {
                xcb_disconnect(connection);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                m_connection = connection;
            }
        }
        if (!m_connection) return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        setenv("NO_AT_BRIDGE", "1", 1);
        m_trayer = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                          "--height", "24", "--SetDockType", "true", "--transparent", "false"});
        unsetenv("NO_AT_BRIDGE");
        // The tray host is ready once it owns the system tray selection of screen 0.
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        for (int i = 0; i < 1000; ++i) {
            auto *reply = xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
            const bool owned = reply && reply->owner != XCB_NONE;
            std::free(reply);
            if (owned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    ~Desktop() {
        if (m_connection) xcb_disconnect(m_connection);
        for (pid_t pid : {m_trayer, m_xvfb}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name) const {
        auto *reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    static pid_t spawn(const std::vector<std::string> &argv, int keepFd = -1, int stderrFd = -1) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(stderrFd >= 0 ? stderrFd : null, 2);
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != keepFd) close(fd);
            }
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

private:
    pid_t m_xvfb = -1;
    pid_t m_trayer = -1;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
};
Desktop *g_desktop = nullptr;

struct Rect {
    int x, y, width, height;
};

// The icon window of `instance` (the first part of WM_CLASS) once embedded below the tray
// host and viewable, with its place on the screen.
std::optional<Rect> findTrayIcon(const std::string &instance) {
    xcb_connection_t *c = g_desktop->connection();
    std::vector<std::pair<xcb_window_t, int>> pending{{g_desktop->root(), 0}};
    while (!pending.empty()) {
        const auto [window, depth] = pending.back();
        pending.pop_back();
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) pending.emplace_back(children[i], depth + 1);
        std::free(tree);
        if (depth < 2) continue;
        auto *cls = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        const bool match =
            cls && xcb_get_property_value_length(cls) > 0 &&
            instance == std::string(static_cast<const char *>(xcb_get_property_value(cls)));
        std::free(cls);
        if (!match) continue;
        auto *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto *place = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, g_desktop->root(), 0, 0), nullptr);
        std::optional<Rect> result;
        if (geometry && place && geometry->width > 1 && geometry->height > 1) {
            result = Rect{place->dst_x, place->dst_y, geometry->width, geometry->height};
        }
        std::free(geometry);
        std::free(place);
        if (result) return result;
    }
    return std::nullopt;
}

// Whether the icon's place on the screen shows more than one colour: the program has drawn
// its icon there. An embedded icon that is not drawn yet shows the tray's plain background.
bool iconDrawn(const Rect &icon) {
    xcb_connection_t *c = g_desktop->connection();
    auto *image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, g_desktop->root(), int16_t(icon.x),
                      int16_t(icon.y), uint16_t(icon.width), uint16_t(icon.height), ~0u),
        nullptr);
    if (!image) return false;
    // 24-bit depth: 32 bits a pixel, the top byte unused.
    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
    const int count = xcb_get_image_data_length(image) / 4;
    bool drawn = false;
    for (int i = 1; i < count && !drawn; ++i) {
        drawn = (pixels[i] & 0xffffffu) != (pixels[0] & 0xffffffu);
    }
    std::free(image);
    return drawn;
}

// Private memory (Private_Clean + Private_Dirty of smaps_rollup): what the process costs
// the machine beyond the library pages it shares with every other Qt program on the desktop.
long privateKib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long total = 0;
    bool found = false;
    while (std::getline(rollup, line)) {
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            found = true;
        }
    }
    return found ? total : -1;
}

long peakKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// User and system time the process took so far.
double cpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold spaces, start with the state.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t at = end + 2;
    while (at < text.size()) {
        const auto next = text.find(' ', at);
        fields.push_back(
            text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13) return -1;
    const double ticks =
        std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    return 1000.0 * ticks / double(sysconf(_SC_CLK_TCK));
}

// Tops the client's crash folder up to `count` reports of the handler's naming.
void fillCrashFolder(int count) {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (count <= 0 || !state) return;
    const std::string folder = std::string(state) + "/Quorlin/crashes";
    std::filesystem::create_directories(folder);
    static const char text[] = "Quorlin 1.0.0 (1) crashed with signal 11 (Segmentation fault)\n";
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/crash-" + std::to_string(1600000000 + i) + "-" +
                                 std::to_string(1000 + i) + ".txt";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;  // there already
        if (write(fd, text, sizeof text - 1) < 0) std::perror(path.c_str());
        close(fd);
    }
}

struct Run {
    double embeddedMs = -1;
    double iconMs = -1;
    double cpuMs = -1;
    long peakKib = -1;
    long privateKib = -1;
    double mapColdMs = -1, paintColdMs = -1, mapWarmMs = -1, paintWarmMs = -1;
};

class Child {
public:
    explicit Child(const std::string &path) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        setenv("QUORLIN_TRACE_FIRST_PAINT", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        started = Clock::now();
        pid = Desktop::spawn({path}, -1, fds[1]);
        close(fds[1]);
        m_stderr = fds[0];
        fcntl(m_stderr, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_stderr >= 0) close(m_stderr);
    }
    bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // The next "first-paint" time the program printed, waiting at most `timeout`.
    std::optional<Clock::time_point> nextFirstPaint(Clock::time_point after,
                                                    Clock::duration timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            char buffer[4096];
            const ssize_t n = read(m_stderr, buffer, sizeof buffer);
            if (n > 0) m_buffer.append(buffer, std::size_t(n));
            for (std::size_t eol; (eol = m_buffer.find('\n')) != std::string::npos;) {
                const std::string line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                if (line.rfind("first-paint ", 0) == 0) {
                    const long long ns = std::atoll(line.c_str() + 12);
                    const Clock::time_point painted{std::chrono::nanoseconds(ns)};
                    // A paint from before the click (a popover the program opened itself)
                    // is not the answer to it.
                    if (painted >= after) return painted;
                }
            }
            pollfd p{m_stderr, POLLIN, 0};
            poll(&p, 1, 5);
        }
        return std::nullopt;
    }

    pid_t pid = -1;
    Clock::time_point started;

private:
    int m_stderr = -1;
    std::string m_buffer;
};

// Clicks at the icon's centre and answers the time of the click and of the next window that
// becomes mapped on the root (the popover).
std::optional<std::pair<Clock::time_point, Clock::time_point>> clickAndWaitForMap(
    const Rect &icon, Clock::duration timeout = std::chrono::seconds(5)) {
    xcb_connection_t *c = g_desktop->connection();
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, g_desktop->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) std::free(event);

    const auto x = int16_t(icon.x + icon.width / 2), y = int16_t(icon.y + icon.height / 2);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, g_desktop->root(), x, y, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
    const auto clicked = Clock::now();
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);

    const auto end = clicked + timeout;
    while (Clock::now() < end) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 2);
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) return std::make_pair(clicked, Clock::now());
    }
    return std::nullopt;
}

Run runOnce(const std::string &path) {
    Run run;
    const std::string instance = path.substr(path.rfind('/') + 1);
    Child child(path);
    auto givenUp = [&child] {
        return !child.alive() || Clock::now() - child.started > std::chrono::seconds(30);
    };
    std::optional<Rect> icon;
    for (;;) {
        // Found again each time: the tray host moves its icons as it makes room for one.
        if ((icon = findTrayIcon(instance))) {
            if (run.embeddedMs < 0) run.embeddedMs = ms(Clock::now() - child.started);
            // Embedded is not yet shown: a program busy with other work leaves it empty.
            if (iconDrawn(*icon)) break;
        }
        if (givenUp()) return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.iconMs = ms(Clock::now() - child.started);

    // Clicks closer together than the double-click interval would be one double click.
    const auto apart = std::chrono::milliseconds(800);
    // The client signs in and may open its popover by itself once it has: the first click
    // then closes it, and the next one is the first that opens it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto cold = clickAndWaitForMap(*icon, apart);
    if (!cold) {
        std::this_thread::sleep_for(apart);
        cold = clickAndWaitForMap(*icon);
    }
    if (cold) {
        run.mapColdMs = ms(cold->second - cold->first);
        if (auto paint = child.nextFirstPaint(cold->first, std::chrono::seconds(2))) {
            run.paintColdMs = ms(*paint - cold->first);
        }
    }
    std::this_thread::sleep_for(apart);
    clickAndWaitForMap(*icon, apart);  // closes the popover; nothing maps
    std::this_thread::sleep_for(apart);
    if (auto warm = clickAndWaitForMap(*icon)) {
        run.mapWarmMs = ms(warm->second - warm->first);
        if (auto paint = child.nextFirstPaint(warm->first, std::chrono::seconds(2))) {
            run.paintWarmMs = ms(*paint - warm->first);
        }
    }
    run.peakKib = peakKib(child.pid);
    run.privateKib = privateKib(child.pid);
    run.cpuMs = cpuMs(child.pid);
    return run;
}

std::map<std::string, std::vector<Run>> g_runs;

// Runs that measured nothing (-1) are left out; -1 when none measured.
double median(std::vector<double> values) {
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    return values.empty() ? -1 : BenchFigures::median(std::move(values));
}

template <typename F>
double medianOf(const std::vector<Run> &runs, F field) {
    std::vector<double> values;
    for (const Run &r : runs) values.push_back(double(field(r)));
    return median(values);
}

// The bare program and the client in turn, one run of each an iteration, so that the load of
// a shared machine falls on both alike; the iteration's time is the client's.
void StartToTrayIcon(benchmark::State &state) {
    if (g_options.program.empty() || g_options.bare.empty()) {
        state.SkipWithError("no program given (--program, --bare)");
        return;
    }
    const std::pair<const char *, const std::string *> programs[] = {
        {"bare", &g_options.bare}, {"program", &g_options.program}};
    for (auto _ : state) {
        for (const auto &[name, path] : programs) {
            fillCrashFolder(g_options.crashReports);
            const Run run = runOnce(*path);
            if (run.iconMs < 0) {
                const std::string why = std::string("the tray icon of the ") + name +
                                        (run.embeddedMs < 0 ? " program was never embedded"
                                                            : " program was never drawn");
                state.SkipWithError(why.c_str());
                return;
            }
            g_runs[name].push_back(run);
        }
        state.SetIterationTime(g_runs["program"].back().iconMs / 1000.0);
    }
    const auto &runs = g_runs["program"];
    state.counters["embedded_ms"] = medianOf(runs, [](const Run &r) { return r.embeddedMs; });
    state.counters["cpu_ms"] = medianOf(runs, [](const Run &r) { return r.cpuMs; });
    state.counters["peak_MiB"] = medianOf(runs, [](const Run &r) { return r.peakKib; }) / 1024;
    state.counters["private_MiB"] =
        medianOf(runs, [](const Run &r) { return r.privateKib; }) / 1024;
    state.counters["map_cold_ms"] = medianOf(runs, [](const Run &r) { return r.mapColdMs; });
    state.counters["map_warm_ms"] = medianOf(runs, [](const Run &r) { return r.mapWarmMs; });
    state.counters["paint_cold_ms"] = medianOf(runs, [](const Run &r) { return r.paintColdMs; });
    state.counters["paint_warm_ms"] = medianOf(runs, [](const Run &r) { return r.paintWarmMs; });
}

void printRatios() {
    const auto &bare = g_runs["bare"];
    const auto &program = g_runs["program"];
    if (bare.empty() || program.empty()) return;
    auto line = [&](const char *what, auto field, const char *unit) {
        const double b = medianOf(bare, field), p = medianOf(program, field);
        if (b <= 0 || p <= 0) {
            std::printf("%-28s bare %9.1f %-3s  program %9.1f %-3s\n", what, b, unit, p, unit);
        } else {
            std::printf("%-28s bare %9.1f %-3s  program %9.1f %-3s  ratio %5.2fx\n", what, b, unit,
                        p, unit, p / b);
        }
    };
    std::printf(
        "\nmedians of %zu runs each (goal: ratios at most 1.5x; warm first paint within "
        "one frame, 16.7 ms)\n",
        program.size());
    line(
        "start to tray icon embedded", [](const Run &r) { return r.embeddedMs; }, "ms");
    line(
        "start to tray icon drawn", [](const Run &r) { return r.iconMs; }, "ms");
    line(
        "processor time by the end", [](const Run &r) { return r.cpuMs; }, "ms");
    line(
        "peak memory (VmHWM)", [](const Run &r) { return double(r.peakKib) / 1024; }, "MiB");
    line(
        "private memory at the end", [](const Run &r) { return double(r.privateKib) / 1024; },
        "MiB");
    line(
        "click to popover map, cold", [](const Run &r) { return r.mapColdMs; }, "ms");
    line(
        "click to first paint, cold", [](const Run &r) { return r.paintColdMs; }, "ms");
    line(
        "click to popover map, warm", [](const Run &r) { return r.mapWarmMs; }, "ms");
    line(
        "click to first paint, warm", [](const Run &r) { return r.paintWarmMs; }, "ms");
}

std::string besideThisProgram(const char *argv0, const char *name) {
    std::string self = argv0;
    const auto slash = self.rfind('/');
    const std::string path =
        (slash == std::string::npos ? "." : self.substr(0, slash)) + "/" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

}  // namespace

int main(int argc, char **argv) {
    g_options.bare = besideThisProgram(argv[0], "quorlin-bare-tray");
    g_options.program = besideThisProgram(argv[0], "quorlin-vpn");
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            g_options.program = argv[++i];
        } else if (arg == "--bare" && i + 1 < argc) {
            g_options.bare = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            g_options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--crash-reports" && i + 1 < argc) {
            g_options.crashReports = std::max(0, std::atoi(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr,
                     "startup_benchmark: cannot start Xvfb and trayer "
                     "(scripts/setup installs them)\n");
        return 1;
    }
    g_desktop = &desktop;

    benchmark::RegisterBenchmark("StartToTrayIcon", StartToTrayIcon)
        ->UseManualTime()
        ->Iterations(g_options.runs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    g_desktop = nullptr;
    return 0;
}
