/*
 * Turns buffer save and load calls into requests on the async queue. Each accepted call adds an
 * entry to g_pending; outside a group the entry leaves at once as a request of its own, inside one
 * it waits for BufferAsync_GroupEnd. Start wraps the entries in a Request, which then passes
 * through Process for the file work, OnComplete for the result map and Cleanup for freeing. Saves
 * copy their bytes when called, while loads hold a reference on their buffer until completion. A
 * group holds saves or loads, not both.
 */
#include "io/BufferAsync.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RunTimeError.h"
#include "io/AsyncRequests.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "io/LoadSave.h"
#include "library/DsMap.h"

namespace {

struct Entry
{
    int32_t buffer = -1;
    std::string name;
    std::vector<uint8_t> bytes; // saves: the buffer's bytes at the time of the call
    int32_t size = 0;
    int32_t offset = 0;
};

struct Request
{
    std::vector<Entry> entries; // newest first
    std::string group;
    bool save = false;
    // Starts as success; one failing entry sets it to 0 for the whole request.
    int32_t status = 1;
    int32_t error = 0;
    bool isGroup = false;
};

struct Pending
{
    bool open = false;
    std::string name;
    std::vector<Entry> saves; // newest first
    std::vector<Entry> loads;
};
Pending g_pending;

// Gives back the reference BufferAsync_Load took for each entry. An index that no longer leads to
// a buffer is logged and skipped, so the remaining entries are still released.
void ReleaseLoads(std::vector<Entry>& entries)
{
    for (const Entry& e : entries) {
        IBuffer* b = Buffer_Get(e.buffer);
        if (e.buffer < 0) {
            DiagnosticConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", e.buffer);
        } else if (b == nullptr) {
            DiagnosticConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                     e.buffer);
        } else {
            b->Release();
        }
    }
}

bool IsAbsolute(const std::string& name)
{
    // Names of up to two characters count as relative, which also keeps the read of name[2] in
    // range. So "/a" is relative, "/ab" and "C:/x" are absolute, and "C:ab" is not.
    if (name.size() <= 2) return false;
    if (name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    return name[0] == '\\' || name[0] == '/';
}

bool ReadEither(const std::string& path, std::vector<uint8_t>& bytes)
{
    // The save area wins: once the file exists there, its read result is final and the bundle is
    // not tried. An empty bundle file counts as not found.
    if (LoadSave_ExistsInSaveArea(path.c_str())) return LoadSave_ReadSaveFile(path.c_str(), bytes);
    return LoadSave_ReadBundleFile(path.c_str(), bytes) && !bytes.empty();
}

void Process(HTTP_REQ_CONTEXT* context)
{
    if (context->state == ASYNC_STATE_DONE) return;
    auto* r = static_cast<Request*>(context->userData);
    std::string folder = r->group;
    if (r->save) LoadSave_TranslateSavePath(folder, r->group.c_str());
    for (Entry& e : r->entries) {
        std::string path = IsAbsolute(e.name) || folder.empty() ? e.name : folder + "/" + e.name;
        if (r->save) {
            static const uint8_t kNothing = 0;
            // data() of an empty vector may be null, so an empty save passes a real address with
            // length 0.
            if (!LoadSave_WriteSaveFile(path.c_str(), e.bytes.empty() ? &kNothing : e.bytes.data(), e.bytes.size()))
                r->status = 0;
            continue;
        }
        std::vector<uint8_t> bytes;
        // Tries the group's folder first, then the bare name: "a.dat" in the default group is
        // looked for as "default/a.dat" and then as "a.dat".
        if (!ReadEither(path, bytes) && !ReadEither(e.name, bytes)) {
            r->status = 0;
            continue;
        }
        IBuffer* b = Buffer_Get(e.buffer);
        if (b != nullptr && !bytes.empty() && bytes.size() <= size_t(BUFFER_MAX_SIZE))
            IBuffer_CopyMemory(b, bytes.data(), static_cast<int32_t>(bytes.size()), 0, e.size, e.offset,
                               b->Kind() == BUFFER_GROW, false, false);
    }
    context->state = ASYNC_STATE_DONE;
}

int32_t OnComplete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* asyncLoad)
{
    auto* r = static_cast<Request*>(userData);
    if (!r->save) ReleaseLoads(r->entries);
    *asyncLoad = DsMap_CreateWithPairs(3, "id", static_cast<double>(context->id), nullptr, "status",
                                       static_cast<double>(r->status), nullptr, "error",
                                       static_cast<double>(r->error), nullptr);
    return 72;
}

void Cleanup(HTTP_REQ_CONTEXT* context)
{
    delete static_cast<Request*>(context->userData);
    context->userData = nullptr;
}

int32_t Start(bool save, std::vector<Entry>&& list, const char* name, bool isGroup)
{
    // The caller has moved one of these lists out, and a moved-from vector need not be empty; the
    // checks for mixing rely on both being empty.
    g_pending.saves.clear();
    g_pending.loads.clear();
    if (!save) {
        // A single file may come from the bundle; in a group of two or more, the first bundle file
        // found refuses the whole request.
        if (list.size() > 1) {
            for (const Entry& e : list) {
                DiagnosticConsole.Output("LOAD: checking file %s\n", e.name.c_str());
                if (LoadSave_ExistsInBundle(e.name.c_str())) {
                    DiagnosticConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", static_cast<int>(list.size()),
                                             1);
                    // This list will not reach OnComplete, so its references are released here.
                    ReleaseLoads(list);
                    VM_ThrowError("Do not mix buffer loads from bundle and savedata in one group.");
                    return -1;
                }
            }
        }
        DiagnosticConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", static_cast<int>(list.size()), 0);
    }
    auto* r = new Request;
    r->entries = std::move(list);
    r->group = name;
    r->save = save;
    r->isGroup = isGroup;
    HTTP_REQ_CONTEXT* context = AsyncRequest_New();
    context->state = 1;
    context->userData = r;
    context->progress = Process;
    context->completion = OnComplete;
    context->cleanup = Cleanup;
    int32_t id = context->id;
    AsyncRequest_Add(context);
    return id;
}

} // namespace

int32_t BufferAsync_Save(int32_t buffer, const char* name, int32_t offset, int32_t size)
{
    if (!g_pending.loads.empty()) {
        VM_ThrowError("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", buffer);
        return -1;
    }
    Entry e;
    e.buffer = buffer;
    e.name = name != nullptr ? name : "";
    e.offset = offset;
    if (b->Size() > 0) {
        // An offset outside the buffer moves to its nearest byte, and a negative size means up to
        // the end. With 10 bytes, offset 4 and size 20 give min(20, 6) = 6 bytes; offset -3 starts
        // at 0.
        int64_t from = std::clamp<int64_t>(offset, 0, b->Size() - 1);
        int64_t n = size < 0 ? b->Size() - from : std::min<int64_t>(size, b->Size() - from);
        e.bytes.assign(b->Data() + from, b->Data() + from + n);
    }
    e.size = static_cast<int32_t>(e.bytes.size());
    g_pending.saves.insert(g_pending.saves.begin(), std::move(e));
    if (g_pending.open) return -1;
    std::vector<Entry> list = std::move(g_pending.saves);
    return Start(true, std::move(list), "default", false);
}

int32_t BufferAsync_Load(int32_t buffer, const char* name, int32_t offset, int32_t size)
{
    if (!g_pending.saves.empty()) {
        VM_ThrowError("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) {
        VM_ThrowError("Illegal Buffer Index %d", buffer);
        return -1;
    }
    // Taken only after the checks, so every reference has an entry that gives it back;
    // buffer_delete refuses the buffer until then.
    b->AddRef();
    Entry e;
    e.buffer = buffer;
    e.name = name != nullptr ? name : "";
    e.size = size;
    e.offset = offset;
    g_pending.loads.insert(g_pending.loads.begin(), std::move(e));
    if (g_pending.open) return -1;
    std::vector<Entry> list = std::move(g_pending.loads);
    return Start(false, std::move(list), "default", false);
}

void BufferAsync_GroupBegin(const char* name)
{
    if (g_pending.open) {
        VM_ThrowError("only one buffer group at a time");
        return;
    }
    // The name becomes a folder, so separators are refused; null is tested first because strpbrk
    // needs a string.
    if (name == nullptr || std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        VM_ThrowError("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_pending.open = true;
    g_pending.name = name;
}

int32_t BufferAsync_GroupEnd()
{
    if (!g_pending.open) {
        VM_ThrowError("no matching buffer_group_begin");
        return -1;
    }
    int32_t id;
    std::string name = g_pending.name;
    // At most one list has entries, since saving and loading each refuse when the other is
    // pending.
    if (!g_pending.loads.empty()) {
        std::vector<Entry> list = std::move(g_pending.loads);
        id = Start(false, std::move(list), name.c_str(), true);
    } else if (!g_pending.saves.empty()) {
        std::vector<Entry> list = std::move(g_pending.saves);
        id = Start(true, std::move(list), name.c_str(), true);
    } else {
        VM_ThrowError("no content in group to save");
        return -1;
    }
    // Reached even when Start returned -1 for a bundle file, so a refused group is closed too.
    g_pending.open = false;
    g_pending.name.clear();
    return id;
}

int32_t BufferAsync_GroupOption(const char* option, const RValue*)
{
    if (option == nullptr) return 0;
    // The stored settings only serve platforms with save dialogs; nothing here reads them.
    for (const char* textOption : {"subtitle", "slottitle", "showdialog"})
        if (std::strcmp(option, textOption) == 0) return 1;
    if (std::strcmp(option, "temprloc") == 0) {
        // A script may not open further write locations: the save area stays the only one.
        DiagnosticConsole.Output("buffer_async_group_option: \"temprloc\" is not supported; writes stay in the "
                                 "save area\n");
        return 0;
    }
    for (const char* numberOption : {"savepadindex", "saveslotsize", "vita_outofspace_msg", "accountindex",
                                     "ps_create_backup"})
        if (std::strcmp(option, numberOption) == 0) return 0;
    DiagnosticConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    return 0;
}

void BufferAsync_Reset()
{
    // Must come before the assignment below, which drops the entries that say which buffers hold a
    // reference.
    ReleaseLoads(g_pending.loads);
    g_pending = Pending();
}
