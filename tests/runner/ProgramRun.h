// Starting a program of the build from a test: its command line through the shell, its standard output and error
// together, and its exit code (128 + the signal when a signal ended it).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct RunResult
{
    int exitCode = -1;
    std::string output; // standard output and standard error
};

// `environment` goes before the program on the shell's command line (variables, or a command such as env).
inline RunResult RunProgram(const std::string& arguments, const char* program = TAVRINE_EXECUTABLE,
                     const std::string& environment = "SDL_VIDEODRIVER=offscreen")
{
    std::string command =
        "TAVRINE_NO_DIALOGS=1 " + environment + " '" + program + "' " + arguments + " 2>&1";
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

