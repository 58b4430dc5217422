// The native fixture library's folder as the game's folder for the time of a test: native code is loaded only
// from the game's folder.
#pragma once

#include <string>

#include "datafile/GeneralInfo.h"
#include "io/Folders.h"

class NativeFixtureBundle
{
public:
    NativeFixtureBundle()
    {
        m_previous = GeneralInfo_GameFilePath();
        GeneralInfo_SetGameFilePath(std::string(TAVRINE_NATIVE_FIXTURE_DIR) + "/data.win");
        GameDirectory_Reset();
    }
    ~NativeFixtureBundle()
    {
        GeneralInfo_SetGameFilePath(m_previous);
        GameDirectory_Reset();
    }
    NativeFixtureBundle(const NativeFixtureBundle&) = delete;
    NativeFixtureBundle& operator=(const NativeFixtureBundle&) = delete;

private:
    std::string m_previous;
};
