// A save area of a test's own: a fresh temporary folder whose "work" folder becomes the current folder, whose
// "data" folder becomes XDG_DATA_HOME, and a project name of the test's choosing, so the save area is
// <dir>/data/<project>/. Leave puts everything back and deletes the folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "datafile/GeneralInfo.h"
#include "io/Folders.h"
#include "io/LoadSave.h"

class SaveAreaScope
{
public:
    // False when the folders cannot be made or entered.
    bool Enter(const char* project)
    {
        char pattern[] = "/tmp/save-area-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        work = dir + "/work";
        if (mkdir(work.c_str(), 0700) != 0) return false;
        previousCwd = GetCurrentFolderUTF8();
        if (chdir(work.c_str()) != 0) return false;
        const char* xdg = getenv("XDG_DATA_HOME");
        hadXdg = xdg != nullptr;
        if (xdg) previousXdg = xdg;
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        previousProject = GeneralInfo_Mutable().projectName;
        GeneralInfo_Mutable().projectName = project;
        SavePrePend_Reset();
        entered = true;
        return true;
    }
    // False when the previous current folder cannot be entered again.
    bool Leave()
    {
        if (!entered) return true;
        entered = false;
        GeneralInfo_Mutable().projectName = previousProject;
        if (hadXdg)
            setenv("XDG_DATA_HOME", previousXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        SavePrePend_Reset();
        bool back = chdir(previousCwd.c_str()) == 0;
        DeleteDirectoryRecursive(dir);
        return back;
    }

    std::string dir;  // the temporary folder
    std::string work; // the current folder while entered

private:
    std::string previousCwd, previousXdg;
    const char* previousProject = nullptr;
    bool hadXdg = false;
    bool entered = false;
};
