// An X server for the tests that open real SDL windows: when no DISPLAY is set, Start runs Xvfb on a free display
// and sets DISPLAY; Stop ends that server again. A test suite calls both from its suite set-up and tear-down and
// skips (saying why) only when Xvfb is not installed. The server is ended when the object goes (a test that
// leaves by a failed assertion), and it is killed when the test program ends in any other way.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay() { Stop(); }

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

    // Sets `skip` when there is no X server to be had, `error` when Xvfb would not start. With `own`, a server of
    // this object's own is started even when DISPLAY names one (a test that presses keys and grabs the screen
    // stays off the user's desktop). `screen` is Xvfb's screen geometry (width x height x depth). `fontPath`, when
    // given, is the server's font path (folders with a fonts.dir): a server has only its two built-in fonts
    // otherwise.
    void Start(std::string* skip, std::string* error, bool own = false, const char* screen = "1024x768x24",
               const char* fontPath = nullptr)
    {
        if (std::getenv("DISPLAY") && !own) return;
        std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            *skip = own ? "Xvfb is not installed: no X server of the test's own"
                        : "Xvfb is not installed and DISPLAY is not set: no X server for the SDL window test";
            return;
        }
        // Servers that test programs start at the same moment get in each other's way (a server shutting down
        // still holds its display's socket while a new one takes the number): the test programs take turns, each
        // holding the lock while its server runs. The lock goes with the process, whatever way it ends. The wait
        // for it is bounded: a program that holds it far longer than any X server test runs is stuck, and this
        // test then fails instead of waiting with it.
        m_lock = open("/tmp/tavrine-test-xserver.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_lock < 0 || !TakeLock(m_lock)) {
            *error = "could not take the X server lock (another test program held it for ten minutes)";
            if (m_lock >= 0) close(m_lock);
            m_lock = -1;
            return;
        }
        // A server that does not take clients is replaced.
        for (int attempt = 0; attempt < 3; ++attempt) {
            error->clear();
            StartOnce(xvfb, screen, fontPath, error);
            if (!error->empty()) continue;
            if (Answers()) return;
            StopServer();
            *error = "Xvfb started but its display takes no clients";
        }
    }

private:
    static bool TakeLock(int fd)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // True when an X client can connect to DISPLAY within two seconds.
    static bool Answers()
    {
        for (int i = 0; i < 20; ++i) {
            if (SDL_VideoInit("x11") == 0) {
                SDL_VideoQuit();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Asks the server to end and waits for it. A server asked while it is busy can stay in its wait for clients
    // and never end (seen on a loaded machine, where every test program after it then waited for the X server
    // lock): after five seconds it is killed. A pid that is no longer a child of ours (waited for elsewhere) may
    // belong to another process by then: it gets no signal.
    static void EndServer(pid_t pid)
    {
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            const pid_t ended = waitpid(pid, nullptr, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // The descriptor the server writes its display number to, in the server's process.
    static constexpr int kReportFd = 3;

    // Runs Xvfb as a child that holds nothing of the test program's: its standard input, output and error are
    // /dev/null (a server left running must not keep the test runner's output pipe open, or the runner waits on
    // it for good), its only other descriptor is the pipe it reports its display number on, and the kernel kills
    // it when the thread that started it ends (the test program killed, or gone before Stop). Between fork and
    // exec only system calls run, as a program with threads requires.
    static pid_t SpawnServer(const std::string& xvfb, const char* const argv[], int reportFd)
    {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // The pipe was made close-on-exec; the server's copy of it is not.
        if (reportFd == kReportFd ? fcntl(kReportFd, F_SETFD, 0) != 0 : dup2(reportFd, kReportFd) != kReportFd)
            _exit(127);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) _exit(127);
        for (int fd = 0; fd < 3; ++fd)
            if (dup2(null, fd) != fd) _exit(127);
        close_range(kReportFd + 1, ~0u, 0);
        execv(xvfb.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }

    void StartOnce(const std::string& xvfb, const char* screen, const char* fontPath, std::string* error)
    {
        // The server picks a free display itself and writes its number to the pipe once it accepts clients, so
        // test programs starting servers at the same time never share one.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "could not make a pipe for Xvfb";
            return;
        }
        const std::string fd = std::to_string(kReportFd);
        // -noreset: an X server resets itself when its last client leaves and refuses connections meanwhile; the
        // check below and the tools the tests run come and go, and a program starting at that moment would find
        // no server.
        const char* argv[] = {xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                              "-noreset", fontPath != nullptr ? "-fp" : nullptr, fontPath, nullptr};
        const pid_t pid = SpawnServer(xvfb, argv, fds[1]);
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            *error = "could not start Xvfb";
            return;
        }
        // Wait for the display number (generous: a loaded machine starts the server slowly).
        std::string number;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            EndServer(pid);
            *error = "Xvfb did not report a display";
            return;
        }
        m_pid = pid;
        const char* previous = std::getenv("DISPLAY");
        m_previousDisplay = previous ? previous : "";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

public:
    // Ends the server this object started and lets the next test program have its turn.
    void Stop()
    {
        StopServer();
        if (m_lock >= 0) close(m_lock);
        m_lock = -1;
    }

private:
    void StopServer()
    {
        if (m_pid <= 0) return;
        if (m_previousDisplay.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_previousDisplay.c_str(), 1);
        EndServer(m_pid);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_lock = -1;
    std::string m_previousDisplay;
};
