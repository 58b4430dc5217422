/*
 * Builds and reads the text form of a saved map: a machine key followed by the map's JSON in
 * Base64. Saving gets the machine identifier and the JSON from the services; loading computes the
 * key again, compares it with the leading bytes and decodes what follows. Without an identifier
 * the key is empty, and then saving gives an empty string and loading gives -1.
 */
#include "library/DsSecureMap.h"

#include <cstdio>
#include <cstring>

#include "core/Base64.h"
#include "core/MemoryManager.h"
#include "core/Sha1.h"
#include "library/FileAreaServices.h"

namespace {

void AppendDigest(std::string& key, const std::string& text)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, text.data(), text.size());
    SHA1_Result(&context);
    char group[9];
    for (uint32_t word : context.digest) {
        // Leading zeros keep each word eight digits wide, so 0x1a2b becomes 00001a2b; the ninth
        // char of group is the terminator.
        std::snprintf(group, sizeof group, "%08x", word);
        key += group;
    }
}

} // namespace

std::string DS_GetMachineKey()
{
    const FileAreaServices& services = FileArea_Services();
    const char* id = services.Machine_GetIdentifier != nullptr ? services.Machine_GetIdentifier() : nullptr;
    if (id == nullptr || id[0] == '\0') return std::string();
    std::string key;
    // A SHA-1 digest is five words of eight digits, so the two together make 40 + 40 = 80
    // characters.
    AppendDigest(key, std::string("machine:") + id);
    AppendDigest(key, std::string(id) + ":secure-map");
    return key;
}

bool DS_CheckMachineKey(const char* bytes, int32_t length)
{
    if (bytes == nullptr || length < DS_MACHINE_KEY_LENGTH) return false;
    std::string key = DS_GetMachineKey();
    if (key.size() != static_cast<size_t>(DS_MACHINE_KEY_LENGTH)) return false;
    return std::memcmp(bytes, key.data(), DS_MACHINE_KEY_LENGTH) == 0;
}

std::string DS_SecureMapContent(int32_t mapIndex)
{
    const FileAreaServices& services = FileArea_Services();
    std::string key = DS_GetMachineKey();
    if (key.empty() || services.Json_EncodeDsMap == nullptr) return std::string();
    char* json = services.Json_EncodeDsMap(mapIndex);
    std::string text = json != nullptr ? json : "{ }";
    if (json != nullptr) MM_FREE(json);
    return key + Base64_EncodeString(text.c_str(), text.size() + 1); // with the terminating zero byte
}

int32_t DS_SecureMapFromContent(const char* bytes, int32_t length)
{
    const FileAreaServices& services = FileArea_Services();
    // The key check also ensures that length is at least DS_MACHINE_KEY_LENGTH, so it must come
    // before the subtraction below, which could otherwise go negative.
    if (services.Json_DecodeToDsMap == nullptr || !DS_CheckMachineKey(bytes, length)) return -1;
    std::string decoded =
        Base64_DecodeString(bytes + DS_MACHINE_KEY_LENGTH, static_cast<size_t>(length - DS_MACHINE_KEY_LENGTH));
    // The JSON text ends at its zero byte; a text without one is taken whole.
    return services.Json_DecodeToDsMap(decoded.c_str(), -1);
}
