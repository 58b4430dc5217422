// An X server for the tests that open real SDL windows: when no DISPLAY is set, Start runs Xvfb on a free display
// and sets DISPLAY; Stop ends that server again. A test suite calls both from its suite set-up and tear-down and
// skips (saying why) only when Xvfb is not installed.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

class XvfbDisplay
{
public:
    static bool FileExists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // The first program of that name on PATH, or "".
    static std::string FindProgram(const char* name)
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (FileExists(candidate)) return candidate;
            start = end + 1;
        }
        std::string fallback = std::string("/usr/bin/") + name;
        return FileExists(fallback) ? fallback : "";
    }

    // Sets `skip` when there is no X server to be had, `error` when Xvfb would not start.
    void Start(std::string* skip, std::string* error)
    {
        if (std::getenv("DISPLAY")) return;
        std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            *skip = "Xvfb is not installed and DISPLAY is not set: no X server for the SDL window test";
            return;
        }
        for (int n = 90 + static_cast<int>(getpid() % 200); n < 400; ++n) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (FileExists(socket) || FileExists(lock)) continue;
            std::string display = ":" + std::to_string(n);
            const char* argv[] = {xvfb.c_str(), display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                  nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, xvfb.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) continue;
            // Wait for the server's socket (generous: a loaded machine starts it slowly).
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool up = false;
            while (std::chrono::steady_clock::now() < until) {
                if (FileExists(socket)) {
                    up = true;
                    break;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break; // it exited (display taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!up) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                continue;
            }
            m_pid = pid;
            setenv("DISPLAY", display.c_str(), 1);
            return;
        }
        *error = "could not start Xvfb on a free display";
    }

    void Stop()
    {
        if (m_pid <= 0) return;
        unsetenv("DISPLAY");
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};
