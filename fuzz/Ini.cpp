// INI texts: sections, keys, quoted values, comments and line ends of every kind; the text is parsed, looked up
// and written back out.
#include "FuzzSupport.h"
#include "io/IniFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.ParseText(reinterpret_cast<const char*>(data), size);
    for (const IniFile::Section& section : ini.Sections())
        for (const IniFile::Key& key : section.keys)
            (void)ini.ReadInt(section.name.c_str(), key.key.c_str(), 0);
    std::string written = ini.Save();
    IniFile again;
    again.ParseText(written.data(), written.size());
    return 0;
}
