// Installs the file area's services for the data-structure library's secure map files.
#include "io/FileAreaInstall.h"

#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "io/BufferTable.h"
#include "io/Json.h"
#include "io/LoadSave.h"
#include "library/FileAreaServices.h"
#include "platform/Environment.h"

namespace {

bool WriteSaveFile(const char* name, const void* data, int32_t length)
{
    // A negative length is refused before the cast, which would turn it into a huge size.
    return length >= 0 && LoadSave_WriteSaveFile(name, data, static_cast<size_t>(length));
}

// Returns a memory-manager block that passes to the caller, or null when the file cannot be read
// or is larger than a buffer may be.
char* ReadSaveFile(const char* name, int32_t* size)
{
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveFile(name, bytes) || bytes.size() > size_t(BUFFER_MAX_SIZE)) return nullptr;
    char* block = static_cast<char*>(MM_ALLOC(bytes.size() + 1, false));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    // The extra byte closes the block as a C string; it is not part of the reported size, so a
    // 5-byte file takes 6 bytes and reports 5.
    block[bytes.size()] = 0;
    if (size != nullptr) *size = static_cast<int32_t>(bytes.size());
    return block;
}

int32_t WriteText(int32_t buffer, const char* text, int32_t length)
{
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", buffer);
        return -1;
    }
    // IBuffer::Write takes a script value, so the text is wrapped in a temporary string that is
    // released after the write.
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, nullptr);
    RValue_TakeString(&v, RefString::Create(text, length));
    int32_t result = b->Write(BUFFER_TEXT, &v);
    RValue_Free(&v);
    return result;
}

bool Exists(int32_t buffer)
{
    // An index that is reserved but has no buffer yet counts as missing.
    return Buffer_Get(buffer) != nullptr;
}

int32_t ReadBytes(int32_t buffer, void* destination, int32_t count)
{
    IBuffer* b = Buffer_Get(buffer);
    // A bad index reads nothing and gives 0, with no error raised, unlike WriteText.
    return b != nullptr ? b->ReadBytes(destination, 1, count) : 0;
}

int32_t GetSize(int32_t buffer)
{
    IBuffer* b = Buffer_Get(buffer);
    return b != nullptr ? b->Size() : 0;
}

const char* MachineId()
{
    const char* id = platform::MachineIdentifier();
    // An empty identifier becomes null, so callers have a single case to test for "none".
    return id[0] != 0 ? id : nullptr;
}

} // namespace

void FileArea_InstallOwnServices()
{
    FileAreaServices s;
    // Services are matched by field, so each routine must have the signature its field declares.
    s.LoadSave_WriteSaveFile = WriteSaveFile;
    s.LoadSave_ReadSaveFile = ReadSaveFile;
    s.Json_EncodeDsMap = Json_EncodeDsMap;
    s.Json_DecodeToDsMap = Json_DecodeToDsMap;
    s.Buffer_WriteText = WriteText;
    s.Buffer_Exists = Exists;
    s.Buffer_ReadBytes = ReadBytes;
    s.Buffer_GetSize = GetSize;
    s.Machine_GetIdentifier = MachineId;
    FileArea_InstallServices(&s);
}
