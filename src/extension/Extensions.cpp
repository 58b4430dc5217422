/*
 * Turns the EXTN chunk into package records, binds their functions to native exports and runs them
 * for scripts and at game start and end. Extension_Load fills g_packages, then Extension_Prepare
 * fills g_bindings from it; before that, calls by id find no binding. A call goes from name to
 * function id, from id to binding, and from the binding's native index to DLL_Call.
 * Extension_InstallServices gives the other modules their entry points and has to run before
 * Extension_Prepare, because libraries may receive the callbacks while their functions are being
 * defined.
 */
#include "extension/Extensions.h"

#include <cstring>
#include <unordered_map>

#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/GCObjectContainer.h"
#include "core/Random.h"
#include "core/RunTimeError.h"
#include "datafile/ChunkReading.h"
#include "extension/DeviceBuiltins.h"
#include "extension/NativeCalls.h"
#include "extension/RunnerInterface.h"
#include "extension/RunnerInterfaceTable.h"
#include "io/GameOptions.h"
#include "io/IniFile.h"
#include "library/LibraryServices.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/Constants.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"

namespace {

// Slots keep the chunk's positions. A zero offset or a dropped package leaves a null, so walks
// over the table test for it.
std::vector<std::unique_ptr<CExtensionPackage>> g_packages;

// The binding of each function id: its call kind (0: a native function) and its native index (-1 when the
// binding failed). Ids come from the data file as unsigned words: only those from 0 to 0x7FFFFFFF are bound,
// and the bindings are kept by id rather than in tables sized by the highest id.
struct Binding
{
    int32_t callKind = -1;
    int32_t nativeIndex = -1;
};
// When two functions carry the same id, the one bound last replaces the earlier one.
std::unordered_map<int32_t, Binding> g_bindings;

constexpr const char* kDroppedPackage = "ZuboGames";

// Bounds-checked reading of the chunk's records.
struct Reader
{
    const uint8_t* image;
    bool ok = true;

    // Has to succeed before Word reads the same bytes, since Word checks nothing. The size is 64
    // bits wide so that a count times 4 cannot wrap.
    bool Range(uint32_t offset, uint64_t bytes, const char* what)
    {
        if (GameData_RangeValid(offset, bytes)) return true;
        GameData_SetLoadError("EXTN: %s lies outside the file", what);
        ok = false;
        return false;
    }
    uint32_t Word(uint32_t offset) const { return GameData_U32(image + offset); }
    bool Text(uint32_t offset, std::string* out, bool* present, const char* what)
    {
        const char* text = nullptr;
        // Two cases are kept apart: a text outside the file fails the load, while a missing text
        // succeeds as an empty string with present set to false.
        if (!GameData_ReadString(offset, &text)) {
            GameData_SetLoadError("EXTN: the %s text lies outside the file", what);
            ok = false;
            return false;
        }
        if (present != nullptr) *present = text != nullptr;
        *out = text != nullptr ? text : "";
        return true;
    }
};

// The record is six words: name, id, call kind, result kind, external name and argument count. One
// word per argument kind follows from byte 24.
bool ReadFunction(Reader& r, uint32_t offset, CExtensionFunction* f)
{
    if (!r.Range(offset, 24, "a function record")) return false;
    if (!r.Text(r.Word(offset), &f->name, nullptr, "function name")) return false;
    f->id = static_cast<int32_t>(r.Word(offset + 4));
    f->callKind = static_cast<int32_t>(r.Word(offset + 8));
    f->kinds[16] = static_cast<int32_t>(r.Word(offset + 12));
    if (!r.Text(r.Word(offset + 16), &f->externalName, nullptr, "external name")) return false;
    uint32_t count = r.Word(offset + 20);
    // The cap keeps 4 * k within 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC.
    if (count > 0x3FFFFFFFu || !r.Range(offset + 24, uint64_t(count) * 4, "an argument list")) return false;
    f->argumentCount = static_cast<int32_t>(count);
    // Only 16 kinds are stored, but argumentCount keeps the full number. A function with 20
    // arguments therefore loads here and is refused later by DLL_Define.
    for (uint32_t k = 0; k < count && k < 16; ++k)
        f->SetArgumentKind(static_cast<int32_t>(k), static_cast<int32_t>(r.Word(offset + 24 + 4 * k)));
    return true;
}

// The record is five words, then the function offsets from byte 20. The finalisation name comes
// before the initialisation name, so the reads below are not in call order.
bool ReadFile(Reader& r, uint32_t offset, CExtensionFile* file)
{
    if (!r.Range(offset, 20, "a file record")) return false;
    if (!r.Text(r.Word(offset), &file->fileName, &file->hasName, "file name")) return false;
    if (!r.Text(r.Word(offset + 4), &file->finalFunction, &file->hasFinal, "finalisation")) return false;
    if (!r.Text(r.Word(offset + 8), &file->initFunction, &file->hasInit, "initialisation")) return false;
    file->kind = static_cast<int32_t>(r.Word(offset + 12));
    uint32_t count = r.Word(offset + 16);
    // Tested before the resize, so a damaged count cannot ask for more functions than the file has
    // offset words for.
    if (count > 0x3FFFFFFFu || !r.Range(offset + 20, uint64_t(count) * 4, "a function table")) return false;
    file->functions.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = r.Word(offset + 20 + 4 * k);
        if (!ReadFunction(r, at, &file->functions[k])) return false;
    }
    return true;
}

bool ReadPackage(Reader& r, uint32_t offset, CExtensionPackage* p)
{
    if (!r.Range(offset, 16, "a package record")) return false;
    if (!r.Text(r.Word(offset), &p->name, nullptr, "package name")) return false;
    if (!r.Text(r.Word(offset + 4), &p->secondText, nullptr, "package")) return false;
    if (!r.Text(r.Word(offset + 8), &p->thirdText, nullptr, "package")) return false;
    uint32_t count = r.Word(offset + 12);
    if (count > 0x3FFFFFFFu || !r.Range(offset + 16, uint64_t(count) * 4, "a file table")) return false;
    p->files.resize(count);
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t at = r.Word(offset + 16 + 4 * j);
        // The file keeps its place with default values. Without a name, functions or lifecycle
        // names, the later passes find nothing to do for it.
        if (at == 0) continue;
        if (!ReadFile(r, at, &p->files[j])) return false;
    }
    return true;
}

// Null means the id was never bound. A binding that failed is still returned, with nativeIndex -1.
// The pointer holds until g_bindings is cleared.
const Binding* BindingOf(int32_t id)
{
    auto it = g_bindings.find(id);
    return it != g_bindings.end() ? &it->second : nullptr;
}

// A temporary instance acting as self and other of an initialisation or finalisation call; the collector
// takes it back afterwards.
struct CallInstance
{
    explicit CallInstance(int32_t objectIndex) : instance(new CInstance(0.0f, 0.0f, 0, objectIndex, false))
    {
        GCObjectContainer_Add(instance);
    }
    ~CallInstance() { GCObjectContainer_Remove(instance); }
    // A copy would remove the same instance from the collector a second time.
    CallInstance(const CallInstance&) = delete;
    CallInstance& operator=(const CallInstance&) = delete;
    CInstance* instance;
};

// Goes through the files in package order and looks for each name first as a script with the
// "qil_Script_" prefix, then among the package's extension functions. The first failure ends the
// walk, so later files are not called.
bool CallLifecycle(bool init, int32_t objectIndex)
{
    for (const std::unique_ptr<CExtensionPackage>& package : g_packages) {
        if (package == nullptr) continue;
        for (const CExtensionFile& file : package->files) {
            const std::string& name = init ? file.initFunction : file.finalFunction;
            bool present = init ? file.hasInit : file.hasFinal;
            // An empty initialisation name counts as none, while a finalisation name that is
            // present is looked up even when empty.
            if (!present || (init && name.empty())) continue;
            CallInstance call(objectIndex);
            RValue result = RValue_MakeUndefined();
            int32_t script = Script_FindByName(("qil_Script_" + name).c_str());
            if (script >= 0) {
                bool ran = Script_Execute(script, call.instance, call.instance, 0, &result, nullptr);
                // Freed before ran is tested, so the result is released on both paths.
                RValue_Free(&result);
                if (!ran) {
                    VM_ThrowErrorText(Code_GetLastError());
                    return false;
                }
                continue;
            }
            // Only the functions of the same package are looked at.
            const CExtensionFunction* found = nullptr;
            for (const CExtensionFile& f : package->files) {
                for (const CExtensionFunction& fn : f.functions)
                    if (fn.name == name) {
                        found = &fn;
                        break;
                    }
                // The break above leaves only the inner loop; this one keeps the first match from
                // being replaced by a later file's.
                if (found != nullptr) break;
            }
            if (found == nullptr) {
                std::string text = std::string(init ? "Could not locate initialization function "
                                                    : "Could not locate finalization function ") +
                                   name;
                VM_ThrowErrorText(text.c_str());
                return false;
            }
            // A function with a negative id has no binding and is passed over without an error.
            // One whose binding failed reaches DLL_Call with index -1, which does nothing but set
            // the result to 0.0.
            const Binding* b = BindingOf(found->id);
            if (b != nullptr && b->callKind == 0) {
                DLL_Call(call.instance, call.instance, b->nativeIndex, 0, nullptr, &result);
                RValue_Free(&result);
            }
        }
    }
    return true;
}

// The initialisation export of a file: found when the library exports it; then it receives a fresh table.
void OfferRunnerInterface(const CExtensionFile& file)
{
    bool flags[17] = {};
    // Defining the export also loads the library if no earlier definition did. A negative index
    // covers both a library that would not load and one without this export.
    int32_t index = DLL_Define(file.fileName.c_str(), ZB_EXTENSION_INITIALISE_EXPORT, 0, 0, flags, false);
    if (index < 0) return;
    DllEntry* entry = DLL_GetEntry(index);
    if (entry == nullptr || entry->entry == nullptr) return;
    // The table is gone when this function returns, so the library must copy what it wants to
    // keep; the size passed along tells it how much there is.
    ZBRunnerInterface table;
    Extension_FillRunnerInterface(&table);
    using Initialise = void (*)(const ZBRunnerInterface*, size_t);
    reinterpret_cast<Initialise>(entry->entry)(&table, sizeof(table));
}

} // namespace

bool Extension_Load(const uint8_t* payload, uint32_t length, const uint8_t* image)
{
    // Cleared before the first check, so a failed load leaves no packages rather than the old
    // ones.
    g_packages.clear();
    g_bindings.clear();
    uint32_t count = 0;
    if (!GameData_CheckCountedTable("EXTN", length, payload, 4, &count)) return false;
    Reader r{image};
    g_packages.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The count takes the first word and the offsets follow: package 2 has its offset at
        // payload + 12.
        uint32_t offset = GameData_U32(payload + 4 + 4 * i);
        if (offset == 0) continue;
        // The temporary name lasts until ReadPackage stores the real one. Random_Int is still
        // called once per package present, so removing the call could shift later random numbers.
        auto package = std::make_unique<CExtensionPackage>();
        package->name = "temp" + std::to_string(Random_Int(999));
        // One bad record discards the packages already read as well.
        if (!ReadPackage(r, offset, package.get())) {
            g_packages.clear();
            return false;
        }
        g_packages[i] = std::move(package);
    }
    return true;
}

bool Extension_Prepare()
{
    g_bindings.clear();
    // Done before the binding loop, so the dropped package's files cause no library to be loaded.
    for (std::unique_ptr<CExtensionPackage>& package : g_packages)
        if (package != nullptr && package->name == kDroppedPackage) package.reset();
    for (const std::unique_ptr<CExtensionPackage>& package : g_packages) {
        if (package == nullptr) continue;
        // A file's functions are defined before its library is offered the interface table. A
        // named file with no functions still gets its library loaded by that offer.
        for (const CExtensionFile& file : package->files) {
            for (const CExtensionFunction& f : file.functions) {
                if (f.id < 0) continue; // an id word of 0x80000000 or more names no function
                // Kind 1 marks a string and other kinds count as numbers: kinds 1, 2 give true,
                // false. Entry 16 stays unused here because the result kind is passed separately.
                bool flags[17] = {};
                for (int32_t k = 0; k < 16; ++k)
                    flags[k] = f.kinds[k] == 1;
                int32_t index = file.hasName
                                    ? DLL_Define(file.fileName.c_str(), f.externalName.c_str(),
                                                 f.callKind == 12 ? 0 : 1, f.argumentCount, flags, f.kinds[16] == 1)
                                    : -1;
                // Stored even when index is -1, so the id is known and a call to it gives 0.0
                // instead of counting as an unknown function.
                g_bindings[f.id] = Binding{0, index};
            }
            // A file without a name has no library to offer the table to.
            if (file.hasName) OfferRunnerInterface(file);
        }
    }
    return true;
}

bool Extension_CallInitFunctions(int32_t selfObjectIndex)
{
    return CallLifecycle(true, selfObjectIndex);
}

bool Extension_CallFinalFunctions()
{
    return CallLifecycle(false, 0);
}

int32_t Extension_FindFunction(const char* name)
{
    if (name == nullptr) return -1;
    for (const std::unique_ptr<CExtensionPackage>& package : g_packages) {
        if (package == nullptr) continue;
        // Only the first function of that name in a package counts. If its id is negative, the
        // search goes on with the next package, not with a later function of the same one.
        const CExtensionFunction* match = nullptr;
        for (const CExtensionFile& file : package->files) {
            for (const CExtensionFunction& f : file.functions)
                if (f.name == name) {
                    match = &f;
                    break;
                }
            if (match != nullptr) break;
        }
        if (match != nullptr && match->id >= 0) return match->id;
    }
    return -1;
}

bool Extension_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result)
{
    const Binding* b = BindingOf(id);
    // False is kept for an id without a binding. A failed binding returns true, and DLL_Call sets
    // the result to 0.0.
    if (b == nullptr || b->callKind != 0) return false;
    DLL_Call(self, other, b->nativeIndex, argc, args, result);
    return true;
}

void Extension_Free()
{
    // The bindings hold indices into the native table that DLL_FreeAll empties, so they have to go
    // together with it.
    g_packages.clear();
    g_bindings.clear();
    DLL_FreeAll(); // the native functions defined for the packages, and the libraries they came from
}

const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages()
{
    return g_packages;
}

int32_t Extension_NativeIndex(int32_t id)
{
    // -1 stands both for an unknown id and for a failed binding; callers cannot tell them apart
    // here.
    const Binding* b = BindingOf(id);
    return b != nullptr ? b->nativeIndex : -1;
}

void Extension_InstallServices()
{
    // The function registry (script, below) finds extension functions by name, and the interpreter calls them by
    // id; the built-in constants take the OS constants of the device services.
    Code_Function_SetExtensionFinder(Extension_FindFunction);
    VM_SetExtensionCaller(Extension_CallById);
    Code_Constant_SetExtraRegistration(OS_RegisterConstants);
    // Filled only to take four function pointers out of it. They stay valid after the local table
    // is gone.
    ZBRunnerInterface table;
    Extension_FillRunnerInterface(&table);
    DLL_SetRegisterCallbacks(
        reinterpret_cast<void*>(table.Async_QueueEvent), reinterpret_cast<void*>(table.DsMap_CreateWithPairs),
        reinterpret_cast<void*>(table.DsMap_AddRealFast), reinterpret_cast<void*>(table.DsMap_AddStringFast));
    // The option says whether calls are wanted and the setter whether they are suppressed, hence
    // the negation.
    DLL_SetCallsSuppressed(!g_CommandLine.extensionCalls);
    // Works on a copy of the current services and sets it back whole, so entries not named here
    // keep their routines.
    LibraryServices s = Library_Services();
    s.DLL_Define = DLL_Define;
    s.DLL_Call = DLL_Call;
    s.DLL_Free = DLL_Free;
    // extension_get_string reads the extension options from the sections of "options.ini".
    s.Options_HasSection = [](const char* section) { return Options_Ini().FindSection(section) != nullptr; };
    s.Options_ReadString = [](const char* section, const char* option, const char* fallback) {
        return Options_Ini().ReadString(section, option, fallback);
    };
    Library_SetServices(s);
}
