/*
 * Parses INI text into sections of keys, answers lookups from them and writes them back as text.
 * Loading and ParseText both fill m_text and hand it to Parse, which walks it with the shared
 * cursor m_cursor and line counter m_line and then drops the text. Sections and keys are stored in
 * reading order but searched and saved from the back, so the newest entry wins and comes first.
 * Edits touch memory and set m_dirty; Save writes the file when that flag is set and the object
 * has a name.
 */
#include "io/IniFile.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "io/LoadSave.h"

namespace {

// ReadKeyLine uses this to trim the end of a key. Comment signs count too, so "name ;=1" gives the
// key "name".
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';';
}

} // namespace

IniFile::IniFile(const char* name, bool load) : m_name(name != nullptr ? name : "")
{
    // A failed load is not reported: the object stays empty but keeps its name, so a later write
    // followed by Save creates the file.
    if (load) Load();
}

bool IniFile::Load()
{
    if (!m_hasText) {
        std::vector<uint8_t> bytes;
        bool found = LoadSave_ExistsInSaveArea(m_name.c_str()) ? LoadSave_ReadSaveFile(m_name.c_str(), bytes)
                                                               : LoadSave_ReadBundleFile(m_name.c_str(), bytes);
        // Parse has not run yet, so sections already held stay as they are.
        if (!found) return false;
        m_text.assign(bytes.begin(), bytes.end());
        m_hasText = true;
    }
    Parse();
    return true;
}

void IniFile::ParseText(const char* text, size_t length)
{
    // Without a name, Save only returns text and leaves files alone.
    m_name.clear();
    m_text.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
    m_hasText = true;
    Parse();
}

// Unsaved changes are dropped, not written.
void IniFile::Clear()
{
    m_name.clear();
    m_text.clear();
    m_hasText = false;
    m_sections.clear();
    m_dirty = false;
}

// Blanks, line ends and comments ('#' or ';' to the end of the line, with its line end). The line counter
// rises at every line end passed.
void IniFile::SkipSeparators()
{
    const size_t n = m_text.size();
    while (m_cursor < n) {
        char c = m_text[m_cursor];
        if (c == '#' || c == ';') {
            while (m_cursor < n && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n')
                ++m_cursor;
            // CR and LF are taken together so that CR LF counts as one line; ReadKeyLine relies on
            // the count to see whether a value shares its key's line.
            if (m_cursor < n && m_text[m_cursor] == '\r') ++m_cursor;
            if (m_cursor < n && m_text[m_cursor] == '\n') ++m_cursor;
            ++m_line;
        } else if (c == '\n') {
            ++m_cursor;
            ++m_line;
        } else if (c == '\r') {
            ++m_cursor;
            if (m_cursor < n && m_text[m_cursor] == '\n') ++m_cursor;
            ++m_line;
        } else if (c == ' ' || c == '\t') {
            ++m_cursor;
        } else {
            break;
        }
    }
}

// At a '[': the name up to the next ']' (not trimmed). False when there is no closing ']'.
bool IniFile::ReadSectionHeader()
{
    size_t close = m_text.find(']', m_cursor + 1);
    if (close == std::string::npos) {
        // Moving to the end stops Parse, as no further section can be read.
        m_cursor = m_text.size();
        return false;
    }
    Section s;
    s.name = m_text.substr(m_cursor + 1, close - m_cursor - 1);
    // A repeated name gets a section of its own; its keys are not merged with the earlier one.
    m_sections.push_back(std::move(s));
    // Parsing resumes right after the bracket, so "[a]x=1" puts key x in section a.
    m_cursor = close + 1;
    return true;
}

// Reads one key and its value at the cursor. False means a section header or the end of the text
// was reached; true with an empty key and value means the entry was dropped and the caller should
// carry on.
bool IniFile::ReadKeyLine(Key& out)
{
    const size_t n = m_text.size();
    SkipSeparators();
    if (m_cursor >= n || m_text[m_cursor] == '[') return false;
    size_t start = m_cursor;
    size_t trailing = std::string::npos; // start of the run of separators before '='
    size_t p = m_cursor;
    while (p < n && m_text[p] != '=') {
        if (IsSeparator(m_text[p])) {
            if (trailing == std::string::npos) trailing = p;
        } else {
            // A separator inside the key is kept, since only the last run before '=' is cut: "my
            // key  = 5" gives "my key".
            trailing = std::string::npos;
        }
        ++p;
    }
    if (p >= n) {
        m_cursor = n;
        return false;
    }
    size_t keyEnd = trailing != std::string::npos ? trailing : p;
    out.key = m_text.substr(start, keyEnd - start);
    m_cursor = p + 1;
    int32_t line = m_line;
    SkipSeparators();
    // The skip passed a line end or a comment, so the cursor may already stand on the next key.
    // "a=" followed by a line end is dropped, while a="" is kept with an empty value.
    if (line != m_line) {
        out.key.clear();
        return true; // no value on the key's line: the key is dropped, parsing goes on
    }
    out.value.clear();
    // A quoted value ends at the same quote sign or at the line end, and the rest of the line is
    // skipped. Blanks and comment signs inside survive: a="x;y" z gives x;y.
    if (m_cursor < n && (m_text[m_cursor] == '"' || m_text[m_cursor] == '\'')) {
        char quote = m_text[m_cursor++];
        size_t vs = m_cursor;
        while (m_cursor < n && m_text[m_cursor] != quote && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n')
            ++m_cursor;
        out.value = m_text.substr(vs, m_cursor - vs);
        while (m_cursor < n && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n')
            ++m_cursor;
    } else {
        size_t vs = m_cursor;
        // An unquoted value ends at a comment sign and loses its trailing blanks: "a = 1 2  ; n"
        // gives "1 2".
        while (m_cursor < n && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n' && m_text[m_cursor] != '#' &&
               m_text[m_cursor] != ';')
            ++m_cursor;
        size_t ve = m_cursor;
        while (ve > vs && (m_text[ve - 1] == ' ' || m_text[ve - 1] == '\t'))
            --ve;
        out.value = m_text.substr(vs, ve - vs);
    }
    out.key.shrink_to_fit();
    return true;
}

void IniFile::Parse()
{
    m_sections.clear();
    m_cursor = 0;
    m_line = 0;
    // Steps over a UTF-8 byte order mark.
    if (m_text.size() >= 3 && static_cast<unsigned char>(m_text[0]) == 0xEF &&
        static_cast<unsigned char>(m_text[1]) == 0xBB && static_cast<unsigned char>(m_text[2]) == 0xBF)
        m_cursor = 3;
    // Text before the first '[' belongs to no section and is ignored; without a '[' the result is
    // empty.
    size_t first = m_text.find('[', m_cursor);
    if (first == std::string::npos) {
        m_text.clear();
        m_hasText = false;
        return;
    }
    m_cursor = first;
    if (ReadSectionHeader()) {
        while (m_cursor < m_text.size()) {
            Key key;
            size_t before = m_cursor;
            if (ReadKeyLine(key)) {
                // Skips the entries ReadKeyLine dropped. A line such as "=5" has an empty key but
                // a value, so it is kept.
                if (!key.key.empty() || !key.value.empty()) m_sections.back().keys.push_back(std::move(key));
                continue;
            }
            if (m_cursor < m_text.size() && m_text[m_cursor] == '[') {
                if (!ReadSectionHeader()) break;
            } else if (m_cursor == before) {
                break;
            }
        }
    }
    // The text is no longer needed, and clearing the flag makes a later Load read the file again.
    m_text.clear();
    m_hasText = false;
}

const IniFile::Section* IniFile::FindSection(const char* section) const
{
    if (section == nullptr) return nullptr;
    // Searching from the back finds the last of several equal names. Keys of an earlier section
    // with that name stay hidden until the later one is deleted.
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        if (it->name == section) return &*it;
    return nullptr;
}

const IniFile::Key* IniFile::Find(const char* section, const char* key) const
{
    const Section* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (auto it = s->keys.rbegin(); it != s->keys.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) const
{
    const Key* k = Find(section, key);
    // The pointer refers to the stored value, so it holds only until that key is changed or
    // removed or the object goes away.
    return k != nullptr ? k->value.c_str() : defaultValue;
}

int32_t IniFile::ReadInt(const char* section, const char* key, int32_t defaultValue) const
{
    const Key* k = Find(section, key);
    return k != nullptr ? std::atoi(k->value.c_str()) : defaultValue;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    // Set before the command check, so that a flush writes the file even when nothing else has
    // changed.
    m_dirty = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Save();
        // Nothing written to this section is stored, whatever the key.
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    Key* k = const_cast<Key*>(Find(section, key));
    if (k == nullptr) {
        Section* s = const_cast<Section*>(FindSection(section));
        if (s == nullptr) {
            m_sections.push_back(Section{section, {}});
            // Taken after push_back, which may move the whole vector and leave older pointers
            // dangling.
            s = &m_sections.back();
        }
        s->keys.push_back(Key{key, std::string()});
        k = &s->keys.back();
    }
    k->value = value != nullptr ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    Section* s = const_cast<Section*>(FindSection(section));
    if (s == nullptr || key == nullptr) return false;
    for (auto it = s->keys.rbegin(); it != s->keys.rend(); ++it) {
        if (it->key == key) {
            // A reverse iterator's base() lies one past its element, so the next one's base() is
            // the element itself. One duplicate goes per call, and an older key of the same name
            // is then found again.
            s->keys.erase(std::next(it).base());
            m_dirty = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (section == nullptr) return false;
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
        if (it->name == section) {
            m_sections.erase(std::next(it).base());
            m_dirty = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Save()
{
    std::string text;
    // Walks from the back, so text read as [a] then [b] is written as [b] then [a], with the keys
    // inside turned round likewise.
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        text += "[" + s->name + "]\r\n";
        for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k)
            text += k->key + "=\"" + k->value + "\"\r\n";
    }
    // Without a name the flag stays set, and the text is still returned.
    if (m_dirty && !m_name.empty()) {
        LoadSave_WriteSaveFile(m_name.c_str(), text.data(), text.size());
        m_dirty = false;
    }
    return text;
}
