// sockbench: what the message socket costs another program and the running program, measured
// against the real program stepping the pile.
//
//   sockbench [--verts N] [--trips N] [--burst N] [--idle-seconds S]
//
// Saves the pile (`BuildScene("pile", N)`, 65,536 verts unless told) to a scene file that starts
// running when opened, starts the program beside this one on it under the current display, and
// prints one `name: value` line per figure:
//   - `trip_us_median`, `trip_us_p95`, `trip_us_max`, `trip_share_over_1ms`: N getter round
//     trips (1,000 unless told), one after the other on one connection; `newconn_us_median`,
//     `newconn_us_p95`: N / 5 more with a new connection for each, as revaruz-msg makes them;
//   - `fps_idle_before`, `fps_burst`, `fps_idle_after`, `fps_ratio`: the frames the program's
//     window presents per second, counted from the display's reports of drawing into the view
//     (no message tells the frame rate to other programs), for S seconds before and after the
//     burst (5 unless told) and while the burst of N requests in a row (10,000 unless told) runs;
//     the ratio is the burst's rate over the mean of the two idle rates;
//   - `burst_seconds`, `burst_requests_per_s`, `burst_us_median`, `burst_us_p95`,
//     `burst_share_over_1ms`.
// Then closes the window as the desktop's close button does. Needs a display: run it under
// xvfb-run. Not a test: it takes a minute or more.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "e2e/program.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/desktop.h"
#include "platform/msgsocket.h"
#include "platform/sys.h"
#include "save/write.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int32_t verts = 65536;
    int32_t trips = 1000;
    int32_t burst = 10000;
    int32_t idleseconds = 5;
};

// Thrown on the way out, so the program started is closed as well.
struct Failure {
    std::string why;
};

[[noreturn]] void Fail(const std::string& why) { throw Failure{why}; }

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int32_t* value = a == "--verts"          ? &o.verts
                         : a == "--trips"        ? &o.trips
                         : a == "--burst"        ? &o.burst
                         : a == "--idle-seconds" ? &o.idleseconds
                                                 : nullptr;
        if (!value || i + 1 >= argc || (*value = std::atoi(argv[++i])) <= 0)
            Fail("usage: sockbench [--verts N] [--trips N] [--burst N] [--idle-seconds S]");
    }
    return o;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The share of the trips that took longer than `us`: those that came while a frame was drawn.
double ShareOver(const std::vector<double>& v, double us) {
    if (v.empty()) return 0;
    return static_cast<double>(std::count_if(v.begin(), v.end(), [us](double t) { return t > us; })) /
           static_cast<double>(v.size());
}

double Us(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The program on the saved pile, its window and its socket; closed and cleaned up on the way out.
struct Run {
    fs::path folder;
    e2e::Child child;
    uint32_t window = 0;
    std::string socket;

    ~Run() {
        if (child.pid > 0 && window) {
            const int code = e2e::CloseAndWaitExit(child, window);
            if (code != 0) std::fprintf(stderr, "sockbench: the program ended with %d\n%s", code, e2e::ErrorOutput(child).c_str());
            else e2e::ErrorOutput(child);
        } else if (child.pid > 0) {
            e2e::WaitExit(child, 1);
            e2e::ErrorOutput(child);
        }
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

plat::MessageRequest Getter(uint32_t message, int64_t wparam) {
    plat::MessageRequest r;
    r.message = message;
    r.wparam = wparam;
    return r;
}

int64_t Ask(plat::MessageConnection& c, uint32_t message, int64_t wparam = 0) {
    int64_t result = 0;
    std::string error;
    if (!c.Send(Getter(message, wparam), &result, 10000, &error)) Fail(error);
    return result;
}

void Start(Run& run, const Options& o) {
    char name[] = "/tmp/sockbench_XXXXXX";
    if (!mkdtemp(name)) Fail("cannot make a temporary folder");
    run.folder = name;
    if (!BuildScene("pile", o.verts)) Fail("cannot build the pile");
    shell.states.autostart = 1;
    const std::string scene = (run.folder / "pile.raz").string();
    if (!SaveModelFile(scene.c_str(), 0)) Fail("cannot save " + scene);
    // A runtime folder of its own, so its socket is the first one whatever else runs.
    run.child = e2e::Start({scene}, {"XDG_RUNTIME_DIR=" + run.folder.string()});
    run.window = e2e::WaitForWindow(run.child, " - Rev Aruz", 120000);
    if (!run.window) Fail("no window\n" + e2e::ErrorOutput(run.child));
    run.socket = run.folder.string() + "/revaruz/RevAruzParent.sock";
    for (int i = 0; i < 400 && !fs::exists(run.socket); ++i) plat::SleepMs(50);
    if (!fs::exists(run.socket)) Fail("no socket at " + run.socket);
}

// The physics runs and the pile's verts answer their getters.
void WaitRunning(plat::MessageConnection& c) {
    for (int i = 0; i < 200 && Ask(c, UM_GET_PHYSICS) != 1; ++i) plat::SleepMs(50);
    if (Ask(c, UM_GET_PHYSICS) != 1) Fail("the scene does not run");
    // A scene file gives its items no file ids: every vert's becomes its index.
    Ask(c, UM_RESET_REG);
    if (Ask(c, UM_GET_VERT_X, 0) == INT_MIN) Fail("vert 0 has no file id");
    const int64_t y = Ask(c, UM_GET_VERT_Y, 0);
    for (int i = 0; i < 100 && Ask(c, UM_GET_VERT_Y, 0) == y; ++i) plat::SleepMs(50);
    if (Ask(c, UM_GET_VERT_Y, 0) == y) Fail("the pile does not move");
}

// Round trips of getters of verts all over the pile, each timed; the frame reports are read
// between them.
std::vector<double> Trips(plat::MessageConnection& c, plat::DesktopFrameCounter& frames, int32_t n, int32_t verts,
                          double limitseconds) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(n));
    const Clock::time_point begin = Clock::now();
    for (int32_t i = 0; i < n; ++i) {
        const Clock::time_point t = Clock::now();
        if (Ask(c, UM_GET_VERT_X, (int64_t{i} * 4099) % verts) == INT_MIN) Fail("a vert getter was refused");
        const Clock::time_point e = Clock::now();
        us.push_back(Us(t, e));
        plat::DesktopFramesSeen(frames);
        if (Us(begin, e) > limitseconds * 1e6) break;
    }
    return us;
}

std::vector<double> NewConnectionTrips(const std::string& socket, plat::DesktopFrameCounter& frames, int32_t n) {
    std::vector<double> us;
    for (int32_t i = 0; i < n; ++i) {
        int64_t result = 0;
        std::string error;
        const Clock::time_point t = Clock::now();
        if (!plat::SendSocketMessage(socket, Getter(UM_GET_VERT_X, 0), &result, 10000, &error)) Fail(error);
        us.push_back(Us(t, Clock::now()));
        if (result == INT_MIN) Fail("a vert getter was refused");
        plat::DesktopFramesSeen(frames);
    }
    return us;
}

struct Rate {
    int64_t frames = 0;
    Clock::time_point at;
};

Rate Frames(plat::DesktopFrameCounter& counter) { return Rate{plat::DesktopFramesSeen(counter), Clock::now()}; }

double Fps(const Rate& from, const Rate& to) {
    const double s = Us(from.at, to.at) / 1e6;
    return s > 0 ? static_cast<double>(to.frames - from.frames) / s : 0;
}

double IdleFps(plat::DesktopFrameCounter& counter, int32_t seconds) {
    const Rate from = Frames(counter);
    for (int32_t i = 0; i < seconds * 20; ++i) {
        plat::SleepMs(50);
        plat::DesktopFramesSeen(counter);
    }
    return Fps(from, Frames(counter));
}

}  // namespace

int Bench(const Options& o) {
    Run run;
    Start(run, o);
    plat::MessageConnection c;
    std::string error;
    if (!c.Open(run.socket, &error)) Fail(error);
    WaitRunning(c);
    plat::DesktopFrameCounterHandle counter = plat::WatchDesktopFrames(run.window);
    if (!counter) Fail("the display does not report drawing (no damage extension)");
    std::printf("verts: %d\n", o.verts);
    // Settle: the first frames and the first seconds of the pile cost more than the rest.
    IdleFps(*counter, 3);

    const std::vector<double> trips = Trips(c, *counter, o.trips, o.verts, 120);
    std::printf("trips: %zu\n", trips.size());
    std::printf("trip_us_median: %.1f\n", Percentile(trips, 0.5));
    std::printf("trip_us_p95: %.1f\n", Percentile(trips, 0.95));
    std::printf("trip_us_max: %.1f\n", Percentile(trips, 1.0));
    std::printf("trip_share_over_1ms: %.3f\n", ShareOver(trips, 1000));
    const std::vector<double> fresh = NewConnectionTrips(run.socket, *counter, std::max(1, o.trips / 5));
    std::printf("newconn_us_median: %.1f\n", Percentile(fresh, 0.5));
    std::printf("newconn_us_p95: %.1f\n", Percentile(fresh, 0.95));

    const double before = IdleFps(*counter, o.idleseconds);
    // A connection that said nothing for ten seconds is let go: the burst gets a new one.
    if (!c.Open(run.socket, &error)) Fail(error);
    const Rate from = Frames(*counter);
    const std::vector<double> burst = Trips(c, *counter, o.burst, o.verts, 300);
    const Rate to = Frames(*counter);
    const double during = Fps(from, to);
    const double after = IdleFps(*counter, o.idleseconds);
    const double seconds = Us(from.at, to.at) / 1e6;
    std::printf("burst_requests: %zu\n", burst.size());
    std::printf("burst_seconds: %.2f\n", seconds);
    std::printf("burst_requests_per_s: %.0f\n", seconds > 0 ? static_cast<double>(burst.size()) / seconds : 0.0);
    std::printf("burst_us_median: %.1f\n", Percentile(burst, 0.5));
    std::printf("burst_us_p95: %.1f\n", Percentile(burst, 0.95));
    std::printf("burst_share_over_1ms: %.3f\n", ShareOver(burst, 1000));
    std::printf("fps_idle_before: %.2f\n", before);
    std::printf("fps_burst: %.2f\n", during);
    std::printf("fps_idle_after: %.2f\n", after);
    std::printf("fps_ratio: %.3f\n", before + after > 0 ? during / ((before + after) / 2) : 0.0);
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    try {
        const Options o = Parse(argc, argv);
        if (!e2e::HaveDisplay()) Fail("no display: run it under xvfb-run");
        return Bench(o);
    } catch (const Failure& f) {
        std::fprintf(stderr, "sockbench: %s\n", f.why.c_str());
        return 1;
    }
}
