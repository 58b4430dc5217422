// The language tables of the LANG chunk: entry ids and, per language, its name, region and one text per entry.
// They are loaded and kept; nothing else reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LanguageTables
{
    struct Language
    {
        std::string name, region;
        std::vector<std::string> texts; // one per entry (empty for none)
    };
    std::vector<std::string> entryIds;
    std::vector<Language> languages;
    int32_t current = -1; // -1 without tables, 0 with them
};

const LanguageTables& Language_Tables();
void Language_Free();
