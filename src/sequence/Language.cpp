/*
 * Reads the language tables from their chunk into one shared set that Language_Tables hands out. A
 * load first empties that set, checks the sizes, builds new tables aside and swaps them in once
 * every text has been found.
 */
#include "sequence/Language.h"

#include "datafile/ChunkReading.h"
#include "sequence/SequenceChunks.h"

namespace {

LanguageTables g_languageTables;

// A text of the image (empty for none); false for an offset outside the image.
bool LanguageText(uint32_t offset, std::string* out)
{
    const char* text = nullptr;
    if (!GameData_ReadString(offset, &text)) return false;
    *out = text != nullptr ? text : "";
    return true;
}

} // namespace

const LanguageTables& Language_Tables()
{
    return g_languageTables;
}

void Language_Free()
{
    g_languageTables = LanguageTables{};
}

bool Language_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    (void)image;
    Language_Free();
    if (length < 12) {
        GameData_SetLoadError("LANG: the chunk is too short");
        return false;
    }
    const int32_t languages = static_cast<int32_t>(GameData_U32(payload + 4));
    const int32_t entries = static_cast<int32_t>(GameData_U32(payload + 8));
    // A chunk without languages or entries is valid; the tables stay empty and current stays -1.
    if (languages <= 0 || entries <= 0) return true;
    // One word per entry id, then per language a name, a region and its texts. Two languages of
    // three entries need 3 + 2 * 5 = 13 words, so 64 bytes with the header. The sum is done in 64
    // bits so that large counts can't wrap.
    const uint64_t words = uint64_t(entries) + uint64_t(languages) * (uint64_t(entries) + 2);
    if (12 + words * 4 > length) {
        GameData_SetLoadError("LANG: %d languages of %d entries do not fit in a chunk of %u bytes", languages, entries,
                              length);
        return false;
    }
    LanguageTables t;
    const uint8_t* p = payload + 12;
    t.entryIds.resize(static_cast<size_t>(entries));
    bool ok = true;
    // After the first bad offset no further text is looked up; the loops just run out and the
    // failure is reported once below.
    for (int32_t e = 0; e < entries; ++e, p += 4)
        ok = ok && LanguageText(GameData_U32(p), &t.entryIds[static_cast<size_t>(e)]);
    t.languages.resize(static_cast<size_t>(languages));
    for (LanguageTables::Language& language : t.languages) {
        ok = ok && LanguageText(GameData_U32(p), &language.name);
        ok = ok && LanguageText(GameData_U32(p + 4), &language.region);
        p += 8;
        language.texts.resize(static_cast<size_t>(entries));
        for (int32_t e = 0; e < entries; ++e, p += 4)
            ok = ok && LanguageText(GameData_U32(p), &language.texts[static_cast<size_t>(e)]);
    }
    if (!ok) {
        GameData_SetLoadError("LANG: a text lies outside the file");
        return false;
    }
    t.current = 0;
    g_languageTables = std::move(t);
    return true;
}
