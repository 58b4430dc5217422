// Running a program of the machine (a tool such as xdotool or xwd) from a test: to its end, within a bound.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Runs the program with these arguments: its exit status, or -1 when it did not start, was ended by a signal or
// had not finished within the bound (it is then stopped, also while its output keeps coming). Its standard output
// is appended to `output` when one is given, else discarded. `turn` runs between two looks at the program (a test
// that pumps its own window meanwhile).
template <typename Turn>
int RunTool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds bound,
            std::vector<uint8_t>* output, Turn&& turn)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Close-on-exec: the tool keeps only its standard output of the pipe.
    int fds[2] = {-1, -1};
    if (output != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&files, fds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (output != nullptr) close(fds[1]);
    bool open = output != nullptr;
    // One read of what the tool wrote, waiting up to `wait` ms for it: the bytes read, 0 when none came, -1 at the
    // end of its output.
    auto readSome = [&](int wait) -> ssize_t {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, wait) <= 0) return 0;
        uint8_t buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) return -1;
        output->insert(output->end(), buffer, buffer + n);
        return n;
    };
    // What the tool wrote before it ended is still in the pipe.
    auto finish = [&](int result) {
        while (open && readSome(0) > 0) {
        }
        if (output != nullptr) close(fds[0]);
        return result;
    };
    if (spawned != 0) {
        open = false;
        return finish(-1);
    }
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return finish(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (done < 0) return finish(-1);
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            open = false;
            return finish(-1);
        }
        turn();
        if (open)
            open = readSome(10) >= 0;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

template <typename Turn>
int RunTool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds bound,
            Turn&& turn)
{
    return RunTool(program, args, bound, nullptr, turn);
}

inline int RunTool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds bound)
{
    return RunTool(program, args, bound, nullptr, [] {});
}
