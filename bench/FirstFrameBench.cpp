// The time from exec to the first presented frame (the first buffer swap) of the game in a real window on an X
// server of the benchmark's own (Xvfb), against a minimal SDL2 + OpenGL 3.3 program (bench/firstframe/
// MinimalLines.cpp) that opens a window of the same size and draws as many lines (and triangles) as the game's
// first frame.
// Both programs are observed the same way: a probe library preloaded into each (bench/firstframe/SwapProbe.cpp)
// reports the monotonic time its first swap returned, with the lines drawn before it, and ends the process.
// The two programs run alternately, so both see the same load and the same environment, Mesa's on-disk shader
// cache on in a folder of the benchmark's own that the unmeasured first run of each fills; the counters give the
// medians and their ratio (reference ÷ game: below 1 the game is slower).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/XvfbDisplay.h"

extern char** environ;

namespace {

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct FirstSwap
{
    std::string error; // empty when the program reached its first swap
    double milliseconds = 0.0;
    long long lines = 0, triangles = 0, draws = 0;
    int width = 0, height = 0;
};

// The X server and the save area every run shares: a window of twice the game's size, music and sounds off.
class FirstFrameStage
{
public:
    bool Ready(std::string* why)
    {
        if (!m_tried) {
            m_tried = true;
            std::string skip;
            m_display.Start(&skip, &m_problem, true);
            if (!skip.empty()) m_problem = skip;
            char dir[] = "/tmp/tavrine-firstframe-XXXXXX";
            if (m_problem.empty() && mkdtemp(dir) == nullptr) m_problem = "no temporary save area";
            if (m_problem.empty()) {
                m_saveRoot = dir;
                std::filesystem::create_directories(m_saveRoot + "/Tavrine");
                std::ofstream(m_saveRoot + "/Tavrine/data.json") << "{\"screen_size\":2,\"music\":0,\"sounds\":0}";
            }
        }
        *why = m_problem;
        return m_problem.empty();
    }
    ~FirstFrameStage()
    {
        std::error_code ignored;
        if (!m_saveRoot.empty()) std::filesystem::remove_all(m_saveRoot, ignored);
        m_display.Stop();
    }

    // Starts the program with the probe preloaded and waits (two minutes at most) for its first swap.
    FirstSwap Run(const std::vector<std::string>& argv)
    {
        FirstSwap result;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            result.error = "no pipe";
            return result;
        }
        // The write end goes to the child under a number of its own, without close-on-exec.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            static const char* const kReplaced[] = {"LD_PRELOAD=",          "TAVRINE_SWAP_PROBE_FD=",
                                                    "XDG_DATA_HOME=",       "SDL_VIDEODRIVER=",
                                                    "SDL_AUDIODRIVER=",     "TAVRINE_NO_DIALOGS=",
                                                    "MESA_SHADER_CACHE_",   "MESA_GLSL_CACHE_",
                                                    "MESA_DISK_CACHE_"};
            bool replaced = false;
            for (const char* r : kReplaced)
                replaced = replaced || entry.rfind(r, 0) == 0;
            if (!replaced) env.push_back(entry);
        }
        constexpr int kProbeFd = 9;
        env.push_back(std::string("LD_PRELOAD=") + TAVRINE_SWAP_PROBE);
        env.push_back("TAVRINE_SWAP_PROBE_FD=" + std::to_string(kProbeFd));
        env.push_back("XDG_DATA_HOME=" + m_saveRoot);
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("TAVRINE_NO_DIALOGS=1");
        // Mesa's on-disk shader cache, on for both programs, in a folder of the stage's own that the unmeasured
        // first run of each fills: both are measured with the compiled forms of their shaders at hand (as at a
        // player's second start), whatever the user's own cache holds.
        env.push_back("MESA_SHADER_CACHE_DIR=" + m_saveRoot + "/shader-cache");
        std::vector<char*> envp, args;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = argv;
        for (std::string& a : argCopy)
            args.push_back(a.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kProbeFd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int64_t start = MonotonicNanoseconds();
        const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            result.error = "could not start " + argv[0];
            return result;
        }
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break; // the program ended
            line.append(buffer, size_t(n));
            if (line.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        kill(pid, SIGKILL); // normally gone already: the probe ends it at the first swap
        int status = 0;
        waitpid(pid, &status, 0);
        long long swapNs = 0;
        if (std::sscanf(line.c_str(), "%lld %lld %lld %lld %d %d", &swapNs, &result.lines, &result.triangles,
                        &result.draws, &result.width, &result.height) != 6) {
            result.error = argv[0] + " showed no frame (" +
                           (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : std::string("ended by a signal")) +
                           ")";
            return result;
        }
        result.milliseconds = double(swapNs - start) / 1e6;
        return result;
    }

private:
    XvfbDisplay m_display;
    bool m_tried = false;
    std::string m_problem, m_saveRoot;
};

// The game program: the one built beside this benchmark, or the one TAVRINE_FIRSTFRAME_GAME names (an earlier
// build, for a before-and-after figure in one run).
std::string GameProgram()
{
    const char* other = std::getenv("TAVRINE_FIRSTFRAME_GAME");
    return other != nullptr && *other ? other : TAVRINE_EXECUTABLE;
}

FirstFrameStage& Stage()
{
    static FirstFrameStage stage;
    return stage;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

void BM_FirstPresentedFrame(benchmark::State& state)
{
    std::string why;
    if (!Stage().Ready(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // One unmeasured run of each warms the file cache and gives the size and lines of the game's first frame.
    const FirstSwap probe = Stage().Run({GameProgram()});
    if (!probe.error.empty()) {
        state.SkipWithError(probe.error.c_str());
        return;
    }
    const std::vector<std::string> reference = {TAVRINE_MINIMAL_LINES, std::to_string(probe.width),
                                                std::to_string(probe.height), std::to_string(probe.lines),
                                                std::to_string(probe.triangles)};
    const FirstSwap referenceProbe = Stage().Run(reference);
    if (!referenceProbe.error.empty() || referenceProbe.lines != probe.lines ||
        referenceProbe.triangles != probe.triangles) {
        state.SkipWithError(("the reference program did not draw the game's frame: " + referenceProbe.error).c_str());
        return;
    }
    std::vector<double> game, minimal;
    for (auto _ : state) {
        const FirstSwap g = Stage().Run({GameProgram()});
        const FirstSwap m = Stage().Run(reference);
        if (!g.error.empty() || !m.error.empty()) {
            state.SkipWithError((g.error + m.error).c_str());
            return;
        }
        game.push_back(g.milliseconds);
        minimal.push_back(m.milliseconds);
        state.SetIterationTime(g.milliseconds / 1e3);
    }
    const double gameMs = Median(game), minimalMs = Median(minimal);
    state.counters["game_ms"] = gameMs;
    state.counters["reference_ms"] = minimalMs;
    state.counters["ratio"] = gameMs > 0 ? minimalMs / gameMs : 0.0;
    state.counters["lines"] = double(probe.lines);
    state.counters["game_triangles"] = double(probe.triangles);
    state.counters["game_draws"] = double(probe.draws);
    state.counters["width"] = probe.width;
    state.counters["height"] = probe.height;
}
BENCHMARK(BM_FirstPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
