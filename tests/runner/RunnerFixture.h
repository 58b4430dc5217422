// Fixture of the runner tests: every piece of runner state back to its start, a private temporary folder as the
// current folder, the save area under that folder, and the consoles' log captured in a file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "datafile/GeneralInfo.h"
#include "datapack/FormWriter.h"
#include "datapack/RunnerChunks.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "io/HighScore.h"
#include "runner/ErrorReporting.h"
#include "runner/GameData.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Scripts.h"
#include "support/HeapFixture.h"
#include "support/RunnerReset.h"

inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class RunnerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/runner-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_previousCwd = GetCurrentFolderUTF8();
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        SaveEnv("XDG_DATA_HOME");
        SaveEnv("HOME");
        SaveEnv("TAVRINE_NO_DIALOGS");
        setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        setenv("TAVRINE_NO_DIALOGS", "1", 1);
        m_log = m_dir + "/log.txt";
        Console_SetDebugOutputFile(m_log.c_str());
        ResetAll();
    }

    void TearDown() override
    {
        ResetAll();
        Console_SetDebugOutputFile(nullptr);
        Console_SetOutputFile(nullptr);
        if (chdir(m_previousCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << m_previousCwd;
        DeleteDirectoryRecursive(m_dir);
        for (auto& [name, value] : m_env) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void ResetAll() { RunnerReset_All(); }

    // The log written so far (main and debug consoles).
    std::string Log() const { return ReadTextFile(m_log); }

    // Loads an image as the start-up does: the header pass, then the chunk walk.
    bool Load(const std::vector<uint8_t>& bytes)
    {
        g_LoadedGame.image = bytes;
        const auto& img = g_LoadedGame.image;
        if (!LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) return false;
        return ProcessChunks(img.data(), static_cast<uint32_t>(img.size()));
    }

    void SaveEnv(const char* name)
    {
        const char* v = std::getenv(name);
        m_env.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
    }

    std::string m_dir;
    std::string m_previousCwd;
    std::string m_log;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_env;
};
