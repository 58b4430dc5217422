/*
 * Turns script calls on map indices into calls on the CDS_Map objects of a shared table. A typical
 * call locks, converts argument 0 to an index, resolves it with DS_CheckMap, does one map
 * operation and writes the answer into result; a null from the check ends the call. Values that
 * name another map or list are marked by flag bits in their kind word, which the nested add and
 * replace helpers set and IsNested tests. The secure forms move text between DS_SecureMapContent
 * or DS_SecureMapFromContent and the save-file or buffer services, testing each service for null
 * before use.
 */
#include <string>

#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ValueText.h"
#include "library/DsBuiltinSupport.h"
#include "library/DsBuiltins.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsSecureMap.h"
#include "library/FileAreaServices.h"

// Every map built-in except the four secure forms holds the data-structure lock from before its index check
// until its result is set.

void F_DsMapCreate(BUILTIN_ARGS)
{
    DS_Lock lock;
    // The optional argument is a bucket count, passed on as it is because the constructor brings
    // it into range. With argc 0, args is not read at all, which lets DsMap_New pass a null args.
    CDS_Map* map = argc >= 1 ? new CDS_Map(Arg_GetInt32(args, 0)) : new CDS_Map();
    int32_t index = DsMap_AllocIndex();
    DS_MapTable().Set(index, map);
    DsResult_Real(result, index);
}

void F_DsMapDestroy(BUILTIN_ARGS)
{
    DS_Lock lock;
    int32_t index = Arg_GetInt32(args, 0);
    // Checks the range itself instead of calling DS_CheckMap, so only an index outside 0..count-1
    // is reported. In a table of 4 slots, -1 and 4 are errors, while 2 passes even if its map was
    // destroyed earlier.
    if (index < 0 || index >= DS_MapTable().count) {
        DS_IndexError();
        return;
    }
    DS_DestroyMap(index); // an empty slot inside the table is ignored
}

void F_DsMapClear(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) map->Clear();
}

void F_DsMapCopy(BUILTIN_ARGS)
{
    DS_Lock lock;
    CDS_Map* destination = DS_CheckMap(Arg_GetInt32(args, 0));
    if (destination == nullptr) return;
    CDS_Map* source = DS_CheckMap(Arg_GetInt32(args, 1));
    if (source == nullptr) return;
    destination->Copy(source);
}

void F_DsMapSize(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Real(result, map->Size());
}

void F_DsMapEmpty(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Real(result, map->Empty() ? 1 : 0);
}

void F_DsMapAdd(BUILTIN_ARGS)
{
    DS_Lock lock;
    // Zero is written first, so a failed index check and a duplicate key both answer 0. On success
    // only the real field changes, the kind being set already.
    DsResult_Real(result, 0);
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0)))
        if (map->Add(&args[1], &args[2])) result.real = 1;
}

void F_DsMapSet(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) map->Set(&args[1], &args[2], nullptr);
}

void F_DsMapSetPre(BUILTIN_ARGS)
{
    // The answer is the new value, copied before the lock and the index check, so result holds it
    // even when the map turns out to be missing.
    DS_CopyOut(&result, &args[2]);
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) map->Set(&args[1], &args[2], nullptr);
}

void F_DsMapSetPost(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) {
        map->Set(&args[1], &args[2], &result);
        // A replaced value may carry a map or list flag; the mask leaves the bare kind, so a
        // script gets a nested map's index as a plain real.
        result.kind &= RVALUE_KIND_MASK;
    }
}

namespace {

// The nested-structure value of the add forms: a plain real (kind word exactly 0) naming an existing structure.
bool NestedAddValue(const RValue* arg, int32_t kind, RValue* out)
{
    bool exists = false;
    // An integer value, or a real that already carries a flag, fails this test, leaves exists
    // false and is refused even if its index is in use.
    if (arg->kind == KIND_REAL) {
        int32_t index = Real_ToInt32(arg->real);
        exists = kind == DS_KIND_LIST ? DS_ListTable().Get(index) != nullptr : DS_MapTable().Get(index) != nullptr;
    }
    if (!exists) {
        VM_ThrowError(kind == DS_KIND_LIST ? "Invalid list index for value" : "Invalid map index for value");
        return false;
    }
    *out = *arg;
    out->kind = kind == DS_KIND_LIST ? DS_VALUE_FLAG_LIST : DS_VALUE_FLAG_MAP;
    return true;
}

void AddNested(RValue& result, RValue* args, int32_t kind)
{
    DS_Lock lock;
    DsResult_Real(result, 0);
    CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0));
    if (map == nullptr) return;
    RValue value;
    if (!NestedAddValue(&args[2], kind, &value)) return;
    if (map->Add(&args[1], &value)) result.real = 1;
}

// Unlike AddNested, takes the target through Arg_GetInt32, so the value need not be a plain real.
// The answer is 1 only if an equal key was there; otherwise Replace adds the pair and the answer
// stays 0.
void ReplaceNested(RValue& result, RValue* args, int32_t kind)
{
    DS_Lock lock;
    DsResult_Real(result, 0);
    int32_t mapIndex = Arg_GetInt32(args, 0);
    CDS_Map* map = DS_CheckMap(mapIndex);
    if (map == nullptr) return;
    int32_t target = Arg_GetInt32(args, 2);
    // A map marked as owned by itself would be reached again while it is being cleared. Maps and
    // lists have separate tables, so list 3 may go into map 3 while map 3 may not.
    if (kind == DS_KIND_MAP && target == mapIndex) {
        VM_ThrowError("Unable to use same map for replace");
        return;
    }
    bool exists = kind == DS_KIND_LIST ? DS_ListTable().Get(target) != nullptr : DS_MapTable().Get(target) != nullptr;
    if (!exists) {
        VM_ThrowError(kind == DS_KIND_LIST ? "Invalid list index for value" : "Invalid map index for value");
        return;
    }
    RValue value = args[2];
    // The top four bits are cleared before the flag is set, while the low 28 keep the value's own
    // kind: an int64 index stays an int64 and gains the flag.
    value.kind = (value.kind & 0x0FFFFFFFu) | (kind == DS_KIND_LIST ? DS_VALUE_FLAG_LIST : DS_VALUE_FLAG_MAP);
    if (map->Replace(&args[1], &value)) result.real = 1;
}

} // namespace

void F_DsMapAddList(BUILTIN_ARGS)
{
    AddNested(result, args, DS_KIND_LIST);
}

void F_DsMapAddMap(BUILTIN_ARGS)
{
    AddNested(result, args, DS_KIND_MAP);
}

void F_DsMapReplace(BUILTIN_ARGS)
{
    DS_Lock lock;
    DsResult_Real(result, 0);
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0)))
        if (map->Replace(&args[1], &args[2])) result.real = 1;
}

void F_DsMapReplaceList(BUILTIN_ARGS)
{
    ReplaceNested(result, args, DS_KIND_LIST);
}

void F_DsMapReplaceMap(BUILTIN_ARGS)
{
    ReplaceNested(result, args, DS_KIND_MAP);
}

void F_DsMapDelete(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) map->Delete(&args[1]);
}

void F_DsMapExists(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Real(result, map->Exists(&args[1]) ? 1 : 0);
}

void F_DsMapFindValue(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) {
        // An absent key gives null, which is handed on to DsResult_Copy. The copy is made under
        // the lock because the entry belongs to the map and another lock holder could delete it.
        DsMapEntry* e = map->Find(&args[1]);
        DsResult_Copy(result, e != nullptr ? &e->value : nullptr);
    }
}

namespace {
// An absent key leaves result as the caller set it. The test looks at the flag bits alone and does
// not ask whether the nested structure still exists.
void IsNested(RValue& result, RValue* args, uint32_t flag)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0)))
        if (DsMapEntry* e = map->Find(&args[1])) DsResult_Bool(result, (e->value.kind & flag) != 0);
}
} // namespace

void F_DsMapIsMap(BUILTIN_ARGS)
{
    IsNested(result, args, DS_VALUE_FLAG_MAP);
}

void F_DsMapIsList(BUILTIN_ARGS)
{
    IsNested(result, args, DS_VALUE_FLAG_LIST);
}

void F_DsMapFindFirst(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Copy(result, map->FindFirst());
}

void F_DsMapFindLast(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Copy(result, map->FindLast());
}

void F_DsMapFindNext(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Copy(result, map->FindNext(&args[1]));
}

void F_DsMapFindPrevious(BUILTIN_ARGS)
{
    DS_Lock lock;
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_Copy(result, map->FindPrevious(&args[1]));
}

namespace {
// Appends keys or values in the map's iteration order. Given an array of 3 elements, the first
// item goes to index 3; without one, position starts at 0 and the first store works on result as
// it was passed in.
void ToArray(RValue& result, CInstance* self, int32_t argc, RValue* args, bool keys)
{
    DS_Lock lock;
    CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0));
    if (map == nullptr) return;
    int32_t position = 0;
    if (argc >= 2) {
        if ((args[1].kind & RVALUE_KIND_MASK) != KIND_ARRAY) {
            VM_ThrowError("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        RValue_Copy(&result, &args[1]);
        position = result.arr != nullptr ? result.arr->m_length : 0;
    }
    map->ForEachEntry([&](RValue* key, RValue* value) {
        // The whole kind word is stored: a flagged value keeps its flag inside the array.
        RValue_SetArrayElement(&result, keys ? key : value, self, position++);
    });
}
} // namespace

void F_DsMapKeysToArray(BUILTIN_ARGS)
{
    ToArray(result, self, argc, args, true);
}

void F_DsMapValuesToArray(BUILTIN_ARGS)
{
    ToArray(result, self, argc, args, false);
}

void F_DsMapWrite(BUILTIN_ARGS)
{
    DS_Lock lock;
    // WriteText returns a new text, which the result takes over, so nothing is freed here.
    if (CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0))) DsResult_TakeText(result, map->WriteText());
}

void F_DsMapRead(BUILTIN_ARGS)
{
    DS_Lock lock;
    CDS_Map* map = DS_CheckMap(Arg_GetInt32(args, 0));
    if (map == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    if (!map->ReadText(text)) OutputConsole_DsReadFailed("ds_map_read");
}

// ---- secure forms: no lock of their own (the JSON services take it) and no index check ----

void F_DsMapSecureSave(BUILTIN_ARGS)
{
    DsResult_Real(result, 0);
    int32_t index = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    const FileAreaServices& services = FileArea_Services();
    // Empty content means there is no machine key or no JSON encoder. The write is then skipped,
    // so an earlier save under that name is not replaced by an empty one.
    std::string content = DS_SecureMapContent(index);
    if (content.empty() || services.LoadSave_WriteSaveFile == nullptr) return;
    services.LoadSave_WriteSaveFile(name, content.data(), static_cast<int32_t>(content.size()));
}

void F_DsMapSecureLoad(BUILTIN_ARGS)
{
    // The failure answer is -1 because 0 is a valid map index. It stays when the service is absent
    // or the save cannot be read, and a key that does not match returns it too.
    DsResult_Real(result, -1);
    const char* name = Arg_GetString(args, 0);
    const FileAreaServices& services = FileArea_Services();
    if (services.LoadSave_ReadSaveFile == nullptr) return;
    int32_t size = 0;
    char* bytes = services.LoadSave_ReadSaveFile(name, &size);
    if (bytes == nullptr) return;
    result.real = DS_SecureMapFromContent(bytes, size);
    MM_FREE(bytes);
}

void F_DsMapSecureSaveBuffer(BUILTIN_ARGS)
{
    DsResult_Real(result, 0);
    int32_t index = Arg_GetInt32(args, 0);
    int32_t buffer = Arg_GetInt32(args, 1);
    const FileAreaServices& services = FileArea_Services();
    std::string content = DS_SecureMapContent(index);
    if (content.empty() || services.Buffer_WriteText == nullptr) return;
    result.real = services.Buffer_WriteText(buffer, content.data(), static_cast<int32_t>(content.size()));
}

void F_DsMapSecureLoadBuffer(BUILTIN_ARGS)
{
    DsResult_Real(result, -1);
    int32_t buffer = Arg_GetInt32(args, 0);
    const FileAreaServices& services = FileArea_Services();
    if (services.Buffer_Exists == nullptr || services.Buffer_ReadBytes == nullptr ||
        services.Buffer_GetSize == nullptr || !services.Buffer_Exists(buffer))
        return;
    std::string content(DS_MACHINE_KEY_LENGTH, '\0');
    // The key is read and compared before the rest, so content with another machine's key is
    // turned down without reading its body. It stays at the front of content because
    // DS_SecureMapFromContent checks it again.
    int32_t got = services.Buffer_ReadBytes(buffer, content.data(), DS_MACHINE_KEY_LENGTH);
    if (got != DS_MACHINE_KEY_LENGTH || !DS_CheckMachineKey(content.data(), got)) return;
    int32_t rest = services.Buffer_GetSize(buffer) - 79;
    if (rest > 0) {
        std::string tail(static_cast<size_t>(rest), '\0');
        int32_t more = services.Buffer_ReadBytes(buffer, tail.data(), rest);
        if (more > 0) content.append(tail.data(), static_cast<size_t>(more));
    }
    result.real = DS_SecureMapFromContent(content.data(), static_cast<int32_t>(content.size()));
}
