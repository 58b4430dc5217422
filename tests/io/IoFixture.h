// Fixture of the file-area tests: a collector heap and empty data-structure tables (run-time errors and maps
// need them), a save area of the test's own under a temporary folder whose "work" folder is the current folder,
// and a bundle folder "bundle" holding the game data file's place. Saves killed half-way are written through it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "core/StringValues.h"
#include "datafile/GeneralInfo.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "library/DsTestSupport.h"
#include "platform/fs/FileSystem.h"
#include "script/BuiltinFunctions.h"
#include "support/SaveAreaScope.h"

class IoFixture : public DsFixture
{
protected:
    void SetUp() override
    {
        DsFixture::SetUp();
        ASSERT_TRUE(m_area.Enter("Game"));
        m_save = m_area.dir + "/data/Game/";
        m_bundle = m_area.dir + "/bundle/";
        ASSERT_TRUE(CreateDirectoryRecursive(m_bundle));
        GeneralInfo_SetGameFilePath(m_bundle + "data.win");
        GameDirectory_Reset();
    }
    void TearDown() override
    {
        GeneralInfo_SetGameFilePath("");
        GameDirectory_Reset();
        EXPECT_TRUE(m_area.Leave());
        DsFixture::TearDown();
    }

    void PutBundleFile(const std::string& name, const std::string& content)
    {
        ASSERT_TRUE(platform::WriteWholeFile(m_bundle + name, content.data(), content.size()));
    }
    void PutSaveFile(const std::string& name, const std::string& content)
    {
        ASSERT_TRUE(LoadSave_WriteSaveFile(name.c_str(), content.data(), content.size()));
    }
    // Saves `content` as `name` in a child process that the file-size limit kills (SIGXFSZ) once 4 KB are on
    // disk; the child's wait status, or -1 when it could not be started or waited for.
    static int SaveKilledAfter4K(const char* name, const std::string& content)
    {
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            signal(SIGXFSZ, SIG_DFL);
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            LoadSave_WriteSaveFile(name, content.data(), content.size());
            _exit(0);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child ? status : -1;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (!platform::ReadWholeFile(path, bytes)) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    // An argument of a built-in call: a real, a text or a value as it is.
    struct Arg
    {
        Arg(double d) : v(RValue_MakeReal(d)) {}
        Arg(const char* t) { RValue_InitString(&v, t); }
        Arg(RValue raw) : v(raw) {}
        RValue v;
    };
    // Runs a registered built-in: the run-time error it raises ("" for none), its result in *out when given.
    static std::string Call(const char* name, std::vector<Arg> args, dstest::Val* out = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> raw;
        for (auto& a : args)
            raw.push_back(a.v);
        dstest::Val local;
        dstest::Val& result = out != nullptr ? *out : local;
        std::string error = dstest::ErrorOf([&] {
            if (id >= 0)
                Code_Function_Entry(id)->routine(result.v, nullptr, nullptr, static_cast<int32_t>(raw.size()),
                                                 raw.data());
        });
        for (auto& r : raw)
            RValue_Free(&r);
        return error;
    }
    // The result described, or "error: " and the run-time error.
    static std::string Result(const char* name, std::vector<Arg> args)
    {
        dstest::Val out;
        std::string error = Call(name, std::move(args), std::addressof(out));
        return error.empty() ? dstest::Describe(&out.v) : "error: " + error;
    }

    SaveAreaScope m_area;
    std::string m_save;
    std::string m_bundle;
};
