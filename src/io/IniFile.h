// An INI text held as sections of keys (the read side: parsing and lookups). Names and keys compare byte for
// byte, with case; with duplicates the one read last is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile
{
public:
    struct Key
    {
        std::string key;
        std::string value;
    };
    struct Section
    {
        std::string name;
        std::vector<Key> keys;
    };

    IniFile() = default;
    // Copies the name; with `load` reads the text from the save area when the name is there, else from the
    // bundle, and parses it.
    IniFile(const char* name, bool load);

    // Reads (when no text is held) and parses; false when there is no text.
    bool Load();
    // Parses a copy of the text; the object has no name.
    void ParseText(const char* text, size_t length);
    void Clear();

    const Key* Find(const char* section, const char* key) const;
    const Section* FindSection(const char* section) const;
    const char* ReadString(const char* section, const char* key, const char* defaultValue) const;
    // atoi of the value, or the default.
    int32_t ReadInt(const char* section, const char* key, int32_t defaultValue) const;

    // Sets the value (an empty text for null), creating the section and key at the head when missing; false for
    // a missing section or key name. ("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW") writes the file at once.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The text as written (sections and keys newest first, every value in double quotes, CR LF line ends);
    // when changed since the last save and named, it also replaces the file in the save area.
    std::string Save();
    bool Dirty() const { return m_dirty; }

    const std::string& Name() const { return m_name; }
    const std::vector<Section>& Sections() const { return m_sections; }

private:
    void Parse();
    void SkipSeparators();
    bool ReadSectionHeader();
    bool ReadKeyLine(Key& out);

    std::string m_name;
    std::string m_text;
    bool m_hasText = false;
    size_t m_cursor = 0;
    int32_t m_line = 0;
    std::vector<Section> m_sections; // oldest first: the head of the lists is the back
    bool m_dirty = false;
};
