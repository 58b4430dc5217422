/*
 * Computes SHA-1 or MD5 digests of memory blocks and files through one helper that hides which
 * algorithm runs. Digest_Hex and Digest_FileHex each build a Digester, feed it bytes and take the
 * text once at the end; feeding in pieces gives the same digest as feeding the whole.
 * Digest_Utf16Units does no hashing and only lays text out as 16-bit units.
 */
#include "extension/Digests.h"

#include <cstdio>
#include <cstring>

#include "core/MD5.h"
#include "core/Sha1.h"
#include "io/LoadSave.h"

namespace {

// Feeds the digest piece by piece.
class Digester
{
public:
    // Only the context of the chosen kind is started, so Add and Hex must branch on the same kind.
    explicit Digester(DigestKind kind) : m_kind(kind)
    {
        if (kind == DigestKind::SHA1)
            SHA1_Reset(&m_sha1);
        else
            MD5_Init(&m_md5);
    }
    void Add(const void* bytes, size_t length)
    {
        if (m_kind == DigestKind::SHA1)
            SHA1_Input(&m_sha1, bytes, length);
        else
            MD5_Update(&m_md5, bytes, length);
    }
    // Finishes the context, so it is called once, after the last Add.
    std::string Hex()
    {
        if (m_kind == DigestKind::SHA1) {
            SHA1_Result(&m_sha1);
            // Five words of eight digits and a terminator. Each snprintf writes nine bytes, and
            // the next word overwrites the previous terminator.
            char out[41];
            for (int i = 0; i < 5; ++i)
                std::snprintf(out + i * 8, 9, "%08x", m_sha1.digest[i]);
            return std::string(out, 40);
        }
        MD5_Final(&m_md5);
        char out[33];
        MD5_ToHex(m_md5.digest, out);
        return std::string(out, 32);
    }

private:
    DigestKind m_kind;
    SHA1Context m_sha1{};
    MD5Context m_md5{};
};

// Decodes one UTF-8 sequence at *p (advancing it); a malformed byte is taken as it stands.
uint32_t NextCodePoint(const unsigned char*& p)
{
    uint32_t c = *p++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more == 0) return c;
    // Keeps the lead byte's payload bits. For C3 A9, more is 1, the mask 0x1F leaves 3, and the
    // loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t value = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        // The terminating zero fails this test too, so a cut sequence cannot carry p past the end
        // of the text.
        if ((*p & 0xC0) != 0x80) return value; // cut short: stop at the byte that does not continue it
        value = (value << 6) | (*p++ & 0x3F);
    }
    return value;
}

} // namespace

std::string Digest_Hex(DigestKind kind, const void* bytes, size_t length)
{
    Digester d(kind);
    d.Add(bytes, length);
    return d.Hex();
}

std::vector<uint8_t> Digest_Utf16Units(const char* text)
{
    std::vector<uint8_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0) {
        uint32_t c = NextCodePoint(p);
        units.push_back(static_cast<uint8_t>(c & 0xFF));
        units.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
        // Not a surrogate pair: U+1F600 gives the units F600 and 0001, stored as 00 F6 01 00.
        if (c >= 0x10000) {
            uint32_t high = c >> 16;
            units.push_back(static_cast<uint8_t>(high & 0xFF));
            units.push_back(static_cast<uint8_t>((high >> 8) & 0xFF));
        }
    }
    return units;
}

std::string Digest_FileHex(DigestKind kind, const char* name)
{
    if (LoadSave_ExistsInSaveArea(name)) {
        std::string path;
        LoadSave_TranslateSavePath(path, name);
        FILE* f = std::fopen(path.c_str(), "rb");
        // A save-area file that cannot be opened gives the empty text; the bundle is not tried
        // instead.
        if (f == nullptr) return std::string();
        Digester d(kind);
        unsigned char piece[2048];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof(piece), f)) > 0)
            d.Add(piece, n);
        std::fclose(f);
        return d.Hex();
    }
    if (LoadSave_ExistsInBundle(name)) {
        std::vector<uint8_t> bytes;
        if (!LoadSave_ReadBundleFile(name, bytes)) return std::string();
        return Digest_Hex(kind, bytes.data(), bytes.size());
    }
    return std::string();
}
