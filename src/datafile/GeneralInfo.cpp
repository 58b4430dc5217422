/*
 * Holds the one general-information record and the data file path; resetting the record restores
 * its defaults and leaves the path as it was.
 */
#include "datafile/GeneralInfo.h"

namespace {

GeneralInfo g_info;
std::string g_gameFilePath;

} // namespace

const GeneralInfo& GeneralInfo_Get()
{
    return g_info;
}

GeneralInfo& GeneralInfo_Mutable()
{
    return g_info;
}

void GeneralInfo_Reset()
{
    g_info = GeneralInfo{};
}

void GeneralInfo_SetGameFilePath(const std::string& path)
{
    g_gameFilePath = path;
}

const std::string& GeneralInfo_GameFilePath()
{
    return g_gameFilePath;
}
