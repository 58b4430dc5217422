// The folder of a frame-driven benchmark's game: a new temporary folder made the working folder (the game keeps
// its files there, and its save area below it), with dialogs off; on destruction the first working folder
// comes back and the folder is removed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class DriverFolder
{
public:
    explicit DriverFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_folder = pattern;
        m_previous = std::filesystem::current_path().string();
        if (chdir(m_folder.c_str()) != 0) return;
        setenv("XDG_DATA_HOME", (m_folder + "/data").c_str(), 1);
        setenv("TAVRINE_NO_DIALOGS", "1", 1);
        m_ok = true;
    }
    ~DriverFolder()
    {
        if (m_ok && chdir(m_previous.c_str()) != 0) m_returned = false;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }
    DriverFolder(const DriverFolder&) = delete;
    DriverFolder& operator=(const DriverFolder&) = delete;

    // False when the folder could not be made or entered.
    bool Ok() const { return m_ok; }

private:
    std::string m_folder;
    std::string m_previous;
    bool m_ok = false;
    bool m_returned = true;
};
