// Time from launching Kiv Desktop to its first drawn frame, and to the first frame of the
// signed-in note page with a note of 1,000 blocks (served from memory), next to an empty Qt Quick
// window launched the same way (the floor any Qt Quick application pays; the note page should
// take at most 2x). On a machine without a graphics device Kiv Desktop draws with Qt Quick's
// raster renderer while a default Qt Quick window starts the CPU OpenGL rasteriser; the empty
// window drawn with the raster renderer is timed as well, so both floors can be read. Needs a
// display: run it under the current one or `xvfb-run -a`.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Launches the probe and returns the seconds until it reports its first frame, or a negative
// value when it fails or takes longer than 30 s.
double launchToFirstFrame(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }

    std::string seen;
    double seconds = -1;
    pollfd fd{out[0], POLLIN, 0};
    while (poll(&fd, 1, 30000) > 0) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("frame\n") != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    if (seconds < 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void runLaunches(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        const double seconds = launchToFirstFrame(args);
        if (seconds < 0) {
            state.SkipWithError("the probe did not draw a frame (is there a display?)");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_KivDesktopFirstFrame(benchmark::State& state) {
    runLaunches(state, {KIV_STARTUP_PROBE});
}
void BM_EmptyQuickWindowFirstFrame(benchmark::State& state) {
    runLaunches(state, {KIV_STARTUP_PROBE, "--bare"});
}
void BM_EmptyRasterWindowFirstFrame(benchmark::State& state) {
    runLaunches(state, {KIV_STARTUP_PROBE, "--bare-raster"});
}

#ifdef KIV_NOTE_PROBE
// Signed in and open on a note of 1,000 blocks: the first frame that shows the whole note. The
// service's copy of the note is written before the launches are timed.
void BM_NotePage1000BlocksFirstFrame(benchmark::State& state) {
    char path[] = "/tmp/kiv-startup-note-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file for the note");
        return;
    }
    close(fd);
    const std::string note = path;
    const pid_t writer = [&] {
        pid_t pid = 0;
        std::vector<std::string> args{KIV_NOTE_PROBE, "--blocks", "1000", "--write-note", note};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }();
    int status = 0;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        unlink(path);
        state.SkipWithError("the note could not be written");
        return;
    }
    runLaunches(state, {KIV_NOTE_PROBE, "--blocks", "1000", "--note-file", note, "--first-frame"});
    unlink(path);
}
#endif

// One launch per repetition; the median of the repetitions is the figure to read.
BENCHMARK(BM_EmptyQuickWindowFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_EmptyRasterWindowFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_KivDesktopFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);

}  // namespace

#ifdef KIV_NOTE_PROBE
BENCHMARK(BM_NotePage1000BlocksFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7);
#endif

BENCHMARK_MAIN();
