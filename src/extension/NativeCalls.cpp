/*
 * Loads native libraries, looks up their exports and calls them with script values turned into C
 * arguments. DLL_Define returns an index into g_entries, and DLL_Call takes that index, spreads
 * the arguments over an array of numbers and one of texts and goes through the call templates; an
 * export with the built-in signature gets the script values directly. Entries with the same path
 * share one module handle. DLL_Free closes a module but keeps its entries so that indices stay
 * valid, and DLL_FreeAll removes everything.
 */
#include "extension/NativeCalls.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RefString.h"
#include "core/RoutineTypes.h"
#include "extension/NativeCallTemplates.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/FileSystem.h"

namespace {

// Owns the entries. The index is the handle given to callers, so single entries are not erased:
// the later ones would move.
std::vector<DllEntry*> g_entries; // capacity grows by 5 when full
// While set, CallMixed and CallReals return at once, and the script sees the 0.0 that DLL_Call
// stored beforehand.
bool g_callsSuppressed = false;

struct RegisterCallbacks
{
    void* queueEvent = nullptr;
    void* createMap = nullptr;
    void* addReal = nullptr;
    void* addString = nullptr;
} g_callbacks;
SEAM_REGISTER(g_callbacks);

// The returned text is also the key that finds an already loaded library, so definitions must be
// stored under this form.
std::string TranslatePath(const char* path)
{
    std::string translated;
    if (LoadSave_ExistsInBundle(path)) {
        LoadSave_TranslateBundlePath(translated, path);
        return translated;
    }
    return path;
}

// Native code is loaded only from the game's own folder: a library whose name (links resolved) leads anywhere
// else, the save area included, is refused with the sandbox's message and nothing is loaded.
bool InsideBundle(const std::string& translated)
{
    const std::string& bundle = GetGameDirectory();
    // The test uses the platform's file name, the form that is later opened. With no game
    // directory set, loading is refused.
    const std::string full = platform::AbsolutePath(platform::dynlib::PlatformFileName(translated));
    if (!bundle.empty() && platform::ResolvesInside(full, bundle)) return true;
    DiagnosticConsole.Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return false;
}

// Loads the library of a translated path: from its own folder (made the current folder for the time of the
// load), then under the alternative names made from the bare name cut at its first '.'.
void* LoadModule(const std::string& translated, const char* asGiven)
{
    namespace dl = platform::dynlib;
    // Read before the folder changes, both to restore it and to build the full path: "/game" and
    // "ext/a.dll" give "/game/ext/a.dll".
    std::string previous = dl::CurrentFolder();
    // The load happens from the library's own folder: a relative path is taken from the folder it was given in.
    std::string full = !translated.empty() && translated[0] != '/' ? previous + "/" + translated : translated;
    size_t slash = translated.find_last_of('/');
    if (slash == std::string::npos) slash = translated.find_last_of('\\');
    std::string bare = asGiven;
    // "ext/foo.dll" gives the folder "ext/" and the bare name "foo.dll". Without a separator the
    // current folder stays as it is.
    if (slash != std::string::npos) {
        dl::SetCurrentFolder(translated.substr(0, slash + 1));
        bare = translated.substr(slash + 1);
    }
    void* module = dl::Open(dl::PlatformFileName(full));
    // Taken right after the first attempt, so the message below reports that failure and not one
    // from an alternative name.
    int error = dl::LastErrorCode();
    size_t dot = bare.find('.');
    if (module == nullptr && dot != std::string::npos) {
        std::string stem = bare.substr(0, dot);
        // "foo.1.dll" has the stem "foo", so "libfoo.dll" is tried first, then "foo_x64.dll" and
        // so on until one opens.
        for (const char* form : {"lib%s.dll", "%s_x64.dll", "lib%s_x64.dll", "%s_arm.dll", "lib%s_arm.dll",
                                 "%s_arm64.dll", "lib%s_arm64.dll"}) {
            char name[1024];
            std::snprintf(name, sizeof(name), form, stem.c_str());
            // The other names are looked for in the library's own folder, and must stay in the game's folder.
            // (the current folder is the library's own at this point).
            const std::string other = platform::AbsolutePath("./" + dl::PlatformFileName(name));
            // A name that resolves outside is passed over, and the remaining ones still get their
            // turn.
            if (!platform::ResolvesInside(other, GetGameDirectory())) continue;
            module = dl::Open("./" + dl::PlatformFileName(name));
            if (module != nullptr) break;
        }
    }
    // The current folder belongs to the whole process, so it is put back whether or not the load
    // worked.
    dl::SetCurrentFolder(previous);
    if (module == nullptr)
        OutputConsole.Output("LoadLibraryW %s failed with error code %d\n", translated.c_str(), error);
    return module;
}

void ConvertArguments(int32_t argc, const RValue* args, double* reals, const char** texts)
{
    // Fills at most one of the two arrays per argument. The other keeps the zero or null from
    // DLL_Call, so a text passed where a number is expected arrives as 0.0. The texts are borrowed
    // from the arguments, not copied.
    for (int32_t i = 0; i < argc && i < DLL_MAX_ARGUMENTS; ++i) {
        uint32_t kind = RValue_Kind(&args[i]);
        if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL)
            reals[i] = Arg_GetReal(args, i);
        if (args[i].kind == KIND_PTR)
            texts[i] = static_cast<const char*>(args[i].ptr);
        else if (kind == KIND_STRING)
            texts[i] = args[i].str != nullptr ? args[i].str->m_text : nullptr;
    }
}

// The definition decides the result's type, not the value: a string function that returns null
// still gives a string.
void StoreResult(const DllEntry& e, double real, const char* text, RValue* result)
{
    if (!e.resultIsString) {
        *result = RValue_MakeReal(real);
        return;
    }
    if (text != nullptr) {
        RValue_SetString(result, text);
    } else {
        *result = RValue_MakeOfKind(KIND_STRING); // a string value without text
        result->str = nullptr;
    }
}

void CallMixed(const DllEntry& e, const double* reals, const char* const* texts, RValue* result)
{
    if (g_callsSuppressed) return;
    // The return type must match the real function, because common 64-bit platforms return doubles
    // and pointers in different registers. The string flags pick the array from which each
    // position is taken.
    if (e.resultIsString) {
        const char* text = native_call::Mixed<const char*>(e.entry, e.argumentCount, e.stringFlags, reals, texts);
        StoreResult(e, 0.0, text, result);
    } else {
        double real = native_call::Mixed<double>(e.entry, e.argumentCount, e.stringFlags, reals, texts);
        StoreResult(e, real, nullptr, result);
    }
}

void CallReals(const DllEntry& e, const double* reals, RValue* result)
{
    if (g_callsSuppressed) return;
    if (e.resultIsString)
        StoreResult(e, 0.0, native_call::Reals<const char*>(e.entry, e.argumentCount, reals), result);
    else
        StoreResult(e, native_call::Reals<double>(e.entry, e.argumentCount, reals), nullptr, result);
}

} // namespace

// The decoration of 32-bit stdcall exports: "foo" with 16 argument bytes becomes "_foo@16".
std::string DLL_DecoratedName(const std::string& name, int32_t argumentBytes)
{
    return "_" + name + "@" + std::to_string(argumentBytes);
}

// The name is preceded by its length: "init" gives "_Z4initR6RValueP9CInstanceS2_iPS_". S2_
// repeats CInstance* and PS_ means RValue*, so a change to the signature changes this text.
std::string DLL_BuiltinExportName(const std::string& name)
{
    // The symbol of `void name(RValue&, CInstance*, CInstance*, int, RValue*)` as this platform's C++
    // compilers name it.
    return "_Z" + std::to_string(name.size()) + name + "R6RValueP9CInstanceS2_iPS_";
}

int32_t DLL_Define(const char* path, const char* name, int32_t, int32_t argumentCount, const bool* stringFlags,
                   bool resultIsString)
{
    if (path == nullptr || name == nullptr) return -1;
    if (argumentCount > DLL_MAX_ARGUMENTS) {
        DiagnosticConsole.Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                                 name, argumentCount);
        return -1;
    }
    // A negative count, such as the default in CExtensionFunction, is taken as no arguments.
    int32_t count = argumentCount < 0 ? 0 : argumentCount;
    // Strings and numbers can be mixed only up to four arguments: five numbers pass, four numbers
    // and a string do not.
    if (count > 4) {
        for (int32_t i = 0; i < count; ++i) {
            if (stringFlags != nullptr && stringFlags[i]) {
                DiagnosticConsole.Output("ERROR :: DLL_Define :: function %s has more than 4 parameters and they "
                                         "are not all numbers\n",
                                         name);
                return -1;
            }
        }
    }
    std::string translated = TranslatePath(path);

    void* module = nullptr;
    // A library already loaded for this path is reused, which lets its entries share one handle.
    for (const DllEntry* e : g_entries)
        if (e->path == translated) module = e->module;
    if (module == nullptr) {
        // Tested before the load, because opening a library already runs its start-up code.
        if (!InsideBundle(translated)) return -1;
        module = LoadModule(translated, path);
        if (module == nullptr) return -1;
    }

    int32_t index = -1;
    // Defining the same path and name again gives back the existing index.
    for (int32_t i = 0; i < static_cast<int32_t>(g_entries.size()); ++i)
        if (g_entries[i]->path == translated && g_entries[i]->name == name) index = i;
    if (index < 0) {
        auto* e = new DllEntry;
        e->path = translated;
        e->module = module;
        e->name = name;
        // Counts a string as a 4-byte pointer and a number as 8 bytes, so one of each makes the
        // decorated name end in "@12".
        int32_t bytes = 0;
        for (int32_t i = 0; i < count; ++i)
            bytes += stringFlags != nullptr && stringFlags[i] ? 4 : 8;
        // The plain name wins over the decorated one, and that over the built-in signature. The
        // kind recorded here decides how DLL_Call passes the arguments.
        if (void* plain = platform::dynlib::Symbol(module, name)) {
            e->entry = plain;
            e->kind = DLL_ENTRY_PLAIN;
        } else if (void* decorated = platform::dynlib::Symbol(module, DLL_DecoratedName(name, bytes).c_str())) {
            e->entry = decorated;
            e->kind = DLL_ENTRY_DECORATED;
        } else if (void* builtin = platform::dynlib::Symbol(module, DLL_BuiltinExportName(name).c_str())) {
            e->entry = builtin;
            e->kind = DLL_ENTRY_BUILTIN;
        } else {
            delete e; // the library stays loaded
            return -1;
        }
        if (g_entries.size() == g_entries.capacity()) g_entries.reserve(g_entries.size() + 5);
        g_entries.push_back(e);
        index = static_cast<int32_t>(g_entries.size()) - 1;
    }
    DllEntry* e = g_entries[index];
    // Also done for an existing entry, so the latest definition holds for whoever uses the index.
    // The loop rewrites the unused flags too, so none remain from a longer argument list.
    e->argumentCount = count;
    for (int32_t i = 0; i < DLL_MAX_ARGUMENTS; ++i)
        e->stringFlags[i] = i < count && stringFlags != nullptr && stringFlags[i] ? 1 : 0;
    e->resultIsString = resultIsString ? 1 : 0;
    // Matches the text anywhere in the name and runs at each definition, handing over the
    // callbacks as they stand at that moment.
    if (e->name.find("RegisterCallbacks") != std::string::npos && e->entry != nullptr) {
        using Register = void (*)(void*, void*, void*, void*);
        reinterpret_cast<Register>(e->entry)(g_callbacks.queueEvent, g_callbacks.createMap, g_callbacks.addReal,
                                             g_callbacks.addString);
    }
    return index;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result)
{
    // The old value is released and 0.0 put in its place, so the early returns below leave a valid
    // number. The caller must pass an initialised result.
    RValue_Free(result);
    *result = RValue_MakeReal(0.0);
    DllEntry* e = DLL_GetEntry(index);
    if (e == nullptr || e->module == nullptr) return;
    // Such an export reads the script values itself, so neither the argument count nor the types
    // are checked first.
    if (e->kind == DLL_ENTRY_BUILTIN) {
        reinterpret_cast<BuiltinRoutine>(e->entry)(*result, self, other, argc, args);
        return;
    }
    // The wrong number of arguments means no call, and the script gets 0.0.
    if (argc != e->argumentCount) return;
    double reals[DLL_MAX_ARGUMENTS] = {};
    const char* texts[DLL_MAX_ARGUMENTS] = {};
    ConvertArguments(argc, args, reals, texts);
    // Above four arguments DLL_Define has ruled out strings, so the texts can be left out.
    if (argc <= 4)
        CallMixed(*e, reals, texts, result);
    else
        CallReals(*e, reals, result);
}

DllEntry* DLL_GetEntry(int32_t index)
{
    // Also covers the -1 of a failed definition.
    if (index < 0 || index >= static_cast<int32_t>(g_entries.size())) return nullptr;
    return g_entries[index];
}

void DLL_Free(const char* path)
{
    if (path == nullptr) return;
    // The text is translated as DLL_Define translates it, so the name a library was defined with frees it.
    std::string translated = TranslatePath(path);
    void* released = nullptr;
    for (DllEntry* e : g_entries) {
        if ((e->path != path && e->path != translated) || e->module == nullptr) continue;
        // The matching entries share the handle, so it is closed once and only cleared in the
        // others.
        if (released == nullptr) {
            released = e->module;
            platform::dynlib::Close(released);
        }
        // The entry stays in the table; DLL_Call sees the null module and returns 0.0 without
        // using the old address.
        e->module = nullptr;
    }
}

int32_t DLL_Count()
{
    // Entries released by DLL_Free are still counted.
    return static_cast<int32_t>(g_entries.size());
}

void DLL_FreeAll()
{
    std::vector<void*> closed;
    for (DllEntry* e : g_entries) {
        // Several entries can hold the same handle, so closed ones are remembered and each is
        // closed once.
        if (e->module != nullptr && std::find(closed.begin(), closed.end(), e->module) == closed.end()) {
            closed.push_back(e->module);
            platform::dynlib::Close(e->module);
        }
        delete e;
    }
    g_entries.clear();
    // clear() keeps the capacity; giving it back makes the growth by 5 start afresh.
    g_entries.shrink_to_fit();
}

void DLL_SetCallsSuppressed(bool suppressed)
{
    g_callsSuppressed = suppressed;
}

void DLL_SetRegisterCallbacks(void* queueEvent, void* createMap, void* addReal, void* addString)
{
    // Reaches only libraries defined afterwards; those already registered keep the pointers they
    // were given.
    g_callbacks = {queueEvent, createMap, addReal, addString};
}
