// Starting a program of the project's (the runner, say) in a process of its own, for tests that watch it from
// outside: its standard output and error go to one file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starts the program with these arguments and this whole environment ("NAME=value" each), in `workingFolder` when
// one is given (else in the test's own): the process's id, or 0 when it did not start.
inline pid_t SpawnWithOutputFile(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment, const std::string& outputFile,
                                 const std::string& workingFolder = std::string())
{
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&files, workingFolder.c_str());
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&files);
    return started ? pid : 0;
}
