// Fixture of the file-area tests: a collector heap and empty data-structure tables (run-time errors and maps
// need them), a save area of the test's own under a temporary folder whose "work" folder is the current folder,
// and a bundle folder "bundle" holding the game data file's place.
#pragma once

#include <string>
#include <vector>

#include "io/LoadSave.h"
#include "library/DsTestSupport.h"
#include "platform/fs/FileSystem.h"
#include "runner/Folders.h"
#include "runner/GeneralInfo.h"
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
    static std::string ReadFile(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (!platform::ReadWholeFile(path, bytes)) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    SaveAreaScope m_area;
    std::string m_save;
    std::string m_bundle;
};
