// Script-facing members of the resource group that work on any asset or on scripts: asset_get_index,
// asset_get_type, the script_* members and the asset tag members.
#include "sequence/AssetBuiltins.h"

#include <algorithm>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/CScriptRef.h"
#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "datafile/GeneralInfo.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/TypeConversion.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"
#include "script/Constants.h"
#include "script/Scripts.h"
#include "sequence/AssetQueries.h"
#include "sequence/TagManager.h"

namespace {

// ---------------------------------------------------------------- tag arguments

// The tag texts of an argument: a string gives one text, an array the texts of its string elements. The texts
// are borrowed from the argument for the call.
struct AssetTagList
{
    // Tells an unusable argument from one that merely yielded no texts. The array [1, 2] sets
    // given and leaves Count() at 0, while a plain number leaves given false.
    bool given = false;
    std::vector<const char*> texts;
    const char** Data() { return texts.data(); }
    int32_t Count() const { return static_cast<int32_t>(texts.size()); }
};

// Reports a bad argument on the console instead of throwing, so callers must test given before
// using the texts. The position counts from 0, while the messages count from 1.
AssetTagList Tags_FromArgument(RValue* args, int32_t position, const char* label)
{
    AssetTagList list;
    const RValue& v = args[position];
    const uint32_t kind = RValue_Kind(&v);
    if (kind == KIND_STRING) {
        list.given = true;
        // A string without text still counts as one entry, the empty text, so the list holds no
        // null pointers.
        list.texts.push_back(v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : "");
        return list;
    }
    if (kind == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* a = v.arr;
        // An empty array is refused like a broken one: given stays false and the calling member
        // keeps the default result it set beforehand.
        if (a == nullptr || a->m_length == 0 || a->m_elements == nullptr) {
            DiagnosticConsole.Output("%s: array parameter %d invalid\n", label, position + 1);
            return list;
        }
        list.given = true;
        for (int32_t i = 0; i < a->m_length; ++i) {
            const RValue& e = a->m_elements[i];
            // Elements of other kinds are skipped without a message, so ["a", 5, "b"] gives two
            // texts.
            if (RValue_Kind(&e) == KIND_STRING)
                list.texts.push_back(e.str != nullptr && e.str->m_text != nullptr ? e.str->m_text : "");
        }
        return list;
    }
    DiagnosticConsole.Output("%s: parameter %d should be string or array of strings\n", label, position + 1);
    return list;
}

// The asset of a tag member: a name, or an index with its type argument at typeAt.
struct TaggedAsset
{
    int32_t index = -1;
    int32_t type = -1;
};

// typeAt is 1 for the members that take only an asset and 2 for those with tags in between. For a
// name, the type comes from the lookup and any type argument is ignored; an unknown name leaves
// both fields at -1.
TaggedAsset TagAssetArgument(int32_t argc, RValue* args, int32_t typeAt, const char* member)
{
    TaggedAsset asset;
    if (RValue_Kind(&args[0]) == KIND_STRING) {
        asset.index = Asset_FindByName(Arg_GetString(args, 0), &asset.type);
        return asset;
    }
    // Checked before args[typeAt] is read. With typeAt 2, a call that passes an index and tags has
    // argc 2 and ends here.
    if (argc <= typeAt) VM_ThrowError("%s() - asset type argument is required", member);
    asset.index = Arg_GetInt32(args, 0);
    asset.type = Arg_GetInt32(args, typeAt);
    return asset;
}

void CheckTagArgumentCount(int32_t argc, int32_t low, int32_t high, const char* member)
{
    if (argc < low || argc > high) VM_ThrowError("%s() - wrong number of arguments", member);
}

void SetRealArray(RValue& result, const std::vector<int32_t>& values)
{
    // The old value is released before the new array takes its place. With no values the loop does
    // not run and the result is an empty array, which callers use as their default answer.
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (size_t i = 0; i < values.size(); ++i) {
        RValue r = RValue_MakeReal(values[i]);
        RValue_SetArrayElement(&result, &r, nullptr, static_cast<int32_t>(i));
    }
}

void SetStringArray(RValue& result, const std::vector<const char*>& texts)
{
    RValue_Free(&result);
    RValue_MakeNewArray(&result);
    for (size_t i = 0; i < texts.size(); ++i) {
        RValue s = RValue_MakeUndefined();
        RValue_SetString(&s, texts[i] != nullptr ? texts[i] : "");
        RValue_SetArrayElement(&result, &s, nullptr, static_cast<int32_t>(i));
        // The string held by s is released on each pass; the plain reals of SetRealArray have
        // nothing to release.
        RValue_Free(&s);
    }
}

void F_AssetGetTags(BUILTIN_ARGS)
{
    // Set first, so that an asset without a tag list answers with an empty array.
    SetStringArray(result, {});
    CheckTagArgumentCount(argc, 1, 2, "asset_get_tags");
    const TaggedAsset asset = TagAssetArgument(argc, args, 1, "asset_get_tags");
    const TagList* list = TagManager::GetTags(asset.index, asset.type);
    if (list != nullptr) SetStringArray(result, list->tags);
}

// The four members that take an asset and tags.
enum class TagOperation
{
    Add,
    Remove,
    HasAll,
    HasAny
};

// Shared body of the four members: default answer 0, argument count, asset, tags, then the
// operation. The asset is args[0], the tags args[1] and the optional type args[2]. Count and type
// errors use member, while messages about the tag argument use label.
void TagMember(RValue& result, int32_t argc, RValue* args, TagOperation op, const char* member, const char* label)
{
    Builtin_SetReal(result, 0.0);
    CheckTagArgumentCount(argc, 2, 3, member);
    const TaggedAsset asset = TagAssetArgument(argc, args, 2, member);
    AssetTagList tags = Tags_FromArgument(args, 1, label);
    // Unusable tags have already been reported, so the member just answers 0 and the tag manager
    // is not called.
    if (!tags.given) return;
    bool answer = false;
    switch (op) {
    case TagOperation::Add: answer = TagManager::AddTags(asset.index, asset.type, tags.Data(), tags.Count()); break;
    case TagOperation::Remove:
        answer = TagManager::RemoveTags(asset.index, asset.type, tags.Data(), tags.Count());
        break;
    // The last argument of HasTags is the only difference between the two questions: true asks for
    // all the tags, false for any of them.
    case TagOperation::HasAll:
        answer = TagManager::HasTags(asset.index, asset.type, tags.Data(), tags.Count(), true);
        break;
    case TagOperation::HasAny:
        answer = TagManager::HasTags(asset.index, asset.type, tags.Data(), tags.Count(), false);
        break;
    }
    Builtin_SetReal(result, answer ? 1.0 : 0.0);
}

void F_AssetAddTags(BUILTIN_ARGS)
{
    TagMember(result, argc, args, TagOperation::Add, "asset_add_tags", "asset_add_tags");
}
void F_AssetRemoveTags(BUILTIN_ARGS)
{
    TagMember(result, argc, args, TagOperation::Remove, "asset_remove_tags", "asset_remove_tags");
}
void F_AssetHasTags(BUILTIN_ARGS)
{
    TagMember(result, argc, args, TagOperation::HasAll, "asset_has_tag", "asset_has_tag");
}
void F_AssetHasAnyTag(BUILTIN_ARGS)
{
    // The two names differ here: count errors speak of asset_has_any_tag, tag argument messages of
    // asset_has_tag.
    TagMember(result, argc, args, TagOperation::HasAny, "asset_has_any_tag", "asset_has_tag");
}
void F_AssetClearTags(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0.0);
    CheckTagArgumentCount(argc, 1, 2, "asset_clear_tags");
    const TaggedAsset asset = TagAssetArgument(argc, args, 1, "asset_clear_tags");
    Builtin_SetReal(result, TagManager::ClearTags(asset.index, asset.type) ? 1.0 : 0.0);
}
void F_TagGetAssetIds(BUILTIN_ARGS)
{
    SetRealArray(result, {});
    if (argc != 2) VM_ThrowErrorText("tag_get_asset_ids() - wrong number of arguments");
    AssetTagList tags = Tags_FromArgument(args, 0, "tag_get_asset_ids");
    if (!tags.given) return;
    // The asset type sits between the texts and their count, unlike in the other tag manager
    // calls, where the count directly follows the texts.
    SetRealArray(result, TagManager::GetAssetIds(tags.Data(), Arg_GetInt32(args, 1), tags.Count()));
}
void F_TagGetAssets(BUILTIN_ARGS)
{
    SetStringArray(result, {});
    if (argc != 1) VM_ThrowErrorText("tag_get_assets() - wrong number of arguments");
    AssetTagList tags = Tags_FromArgument(args, 0, "tag_get_assets");
    if (!tags.given) return;
    SetStringArray(result, TagManager::GetAssetNames(tags.Data(), tags.Count()));
}

// ---------------------------------------------------------------- asset lookups

void F_AssetGetIndex(BUILTIN_ARGS)
{
    // The lookup works on a local value that starts undefined, so that is what the script gets if
    // nothing is written to it. Asset names are reached through the finder that
    // Asset_InstallConstantLookup sets.
    RValue found = RValue_MakeUndefined();
    Code_Constant_Find(Arg_GetString(args, 0), &found);
    RValue_Free(&result);
    result = found;
}
void F_AssetGetType(BUILTIN_ARGS)
{
    // Asset_FindByName writes the type only on a match, so an unknown name answers -1.
    int32_t type = -1;
    Asset_FindByName(Arg_GetString(args, 0), &type);
    Builtin_SetReal(result, type);
}

// ---------------------------------------------------------------- scripts

void F_ScriptExists(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Script_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_ScriptGetName(BUILTIN_ARGS)
{
    // A callable value is named from its own m_name if it has one. Otherwise its script is taken,
    // or looked up by its compiled routine, and the name found is kept in the function object so
    // that later calls skip the search. If no name turns up, the result is left as it was.
    if (JS_IsCallable(&args[0])) {
        auto* function = static_cast<CScriptRef*>(args[0].obj);
        if (function->m_name == nullptr) {
            CScript* script = function->m_script;
            if (script == nullptr && function->m_compiledRoutine != nullptr)
                script = Script_FindByFunction(function->m_compiledRoutine);
            const int32_t index = script != nullptr ? Script_IndexOf(script) : -1;
            if (index >= 0) function->m_name = Script_GetShortName(index);
        }
        if (function->m_name != nullptr) Builtin_SetText(result, function->m_name);
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    // One number range holds both kinds of id: from FUNCTION_ID_SCRIPT_BASE up are scripts, and
    // from 0 to Code_Function_Count() - 1 are built-in functions. Whatever is left, such as -1,
    // gives the fixed text.
    if (id >= FUNCTION_ID_SCRIPT_BASE)
        Builtin_SetText(result, Script_GetShortName(id));
    else if (id >= 0 && id < Code_Function_Count())
        Builtin_SetText(result, Code_Function_Entry(id)->name);
    else
        Builtin_SetText(result, "<unknown>");
}

// Runs a script by id with the given arguments; the result moves into `result`.
void RunScriptInto(RValue& result, CInstance* self, CInstance* other, int32_t id, int32_t count, RValue* arguments)
{
    RValue out = RValue_MakeUndefined();
    // Script_Execute takes a script index, not an id, so FUNCTION_ID_SCRIPT_BASE + 3 runs script
    // 3. With a count of 0 it gets a null argument pointer.
    Script_Execute(id - FUNCTION_ID_SCRIPT_BASE, self, other, count, &out, count > 0 ? arguments : nullptr);
    // The old result is released only after the script has returned. The plain assignment then
    // hands over what out holds, so out must not be freed as well.
    RValue_Free(&result);
    result = out;
}

void F_ScriptExecute(BUILTIN_ARGS)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The first argument names the script and is not passed on: with argc 4 the callee gets 3
    // arguments, starting at args + 1.
    const int32_t count = argc > 1 ? argc - 1 : 0;
    if (index >= 0 && index < FUNCTION_ID_SCRIPT_BASE && index < Code_Function_Count()) {
        Code_Function_Entry(index)->routine(result, self, other, count, args + 1);
        return;
    }
    if (Script_Exists(index - FUNCTION_ID_SCRIPT_BASE) && index >= FUNCTION_ID_SCRIPT_BASE) {
        RunScriptInto(result, self, other, index, count, args + 1);
        return;
    }
    VM_ThrowErrorText("Trying to execute non-existing script.");
}

// Narrows the array to a window of arguments, then calls a function object, a built-in function or
// a script with it. With 5 elements, offset 2 and count 10, the list starts at element 2 and the
// length becomes 3, then min(3, 10) = 3.
void F_ScriptExecuteExt(BUILTIN_ARGS)
{
    RValue* list = nullptr;
    int32_t length = 0;
    // A second argument that is not an array leaves the list null and the length 0; the call is
    // still made, without arguments.
    if (argc > 1 && RValue_Kind(&args[1]) == KIND_ARRAY && args[1].arr != nullptr) {
        list = args[1].arr->m_elements;
        length = args[1].arr->m_length;
    }
    if (argc > 2) {
        const int32_t offset = Arg_GetInt32(args, 2);
        // An offset equal to the length is allowed and selects no elements. Checking here keeps
        // the pointer step and the subtraction below within the array.
        if (offset < 0 || offset > length) VM_ThrowError("array base offset %d is out of range 0..%d", offset, length);
        list = list != nullptr ? list + offset : nullptr;
        length -= offset;
    }
    // A negative count gives no arguments.
    if (argc > 3) length = std::max(0, std::min(length, Arg_GetInt32(args, 3)));
    // Both the flag and a function object are required; otherwise args[0] is read as a numeric id
    // below.
    if ((GeneralInfo_Get().infoFlags & 0x8000u) != 0 && RValue_Kind(&args[0]) == KIND_OBJECT &&
        JS_IsFunctionObject(args[0].obj)) {
        JS_CallValue(self, &result, &args[0], length, list);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    if (index >= 0 && index < FUNCTION_ID_SCRIPT_BASE && index < Code_Function_Count()) {
        // A built-in function works directly on the array's own elements, whereas a script gets
        // copies.
        Code_Function_Entry(index)->routine(result, self, other, length, list);
        return;
    }
    if (index >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(index - FUNCTION_ID_SCRIPT_BASE)) {
        // The script gets copies of the selected elements.
        std::vector<RValue> copies(static_cast<size_t>(length), RValue_MakeUndefined());
        {
            // The copies go into a local vector and not into a heap object, so they are made with
            // a null owner in scope.
            GCOwnerScope none(nullptr);
            for (int32_t i = 0; i < length; ++i)
                RValue_Copy(&copies[static_cast<size_t>(i)], &list[i]);
        }
        // Frees the copies when the scope is left, also when an exception passes through. It is
        // declared after the vector and so is destroyed before it, while the elements still exist.
        struct Release
        {
            std::vector<RValue>& values;
            ~Release()
            {
                for (RValue& v : values)
                    RValue_Free(&v);
            }
        } release{copies};
        RunScriptInto(result, self, other, index, length, copies.data());
        return;
    }
    VM_ThrowErrorText("Trying to execute non-existing script.");
}

// The third field is -1 for the two members that work out their argument count from argc.
const BuiltinTableEntry kScriptFunctions[] = {
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
};
const BuiltinTableEntry kAssetFunctions[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};
// The number in each row is the lowest count its handler accepts. Handlers with an optional asset
// type check the upper limit themselves: asset_add_tags is listed with 2 and takes 2 or 3.
const BuiltinTableEntry kTagFunctions[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},
    {"asset_add_tags", F_AssetAddTags, 2},
    {"asset_remove_tags", F_AssetRemoveTags, 2},
    // Its wrong counts are reported under the singular name, "asset_has_tag()".
    {"asset_has_tags", F_AssetHasTags, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},
};

} // namespace

void InitScriptResourceFunctions()
{
    Code_Function_AddTable(kScriptFunctions);
}

void InitAssetQueryFunctions()
{
    // asset_get_index resolves names through the constant lookup, so the asset finder is installed
    // along with it.
    Asset_InstallConstantLookup();
    Code_Function_AddTable(kAssetFunctions);
}

void InitAssetTagFunctions()
{
    Code_Function_AddTable(kTagFunctions);
}
