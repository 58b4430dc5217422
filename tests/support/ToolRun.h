// Running a program of the machine (a tool such as xdotool) from a test: to its end, within a bound.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Runs the program with these arguments, its standard output discarded: its exit status, or -1 when it did not
// start, was ended by a signal or had not finished within the bound (it is then stopped). `turn` runs between two
// looks at the program (a test that pumps its own window meanwhile).
template <typename Turn>
int RunTool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds bound,
            Turn&& turn)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline int RunTool(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds bound)
{
    return RunTool(program, args, bound, [] {});
}
