/*
 * Gives scripts JSON.parse and JSON.stringify. A parse turns its argument into text, tries the
 * direct reader and otherwise falls back to json-c, whose tree is converted recursively into
 * script objects and arrays. Scalars met in that tree, and the whole of stringify, go through the
 * function pointers in g_jsonServices, so JS_SetJsonServices has to run before scripts depend on
 * them. While a pointer is null, its step leaves the output as it was.
 */
#include "objectmodel/JsonObject.h"

#include "platform/SeamRegistry.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/HeldValues.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/JsonDirect.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardSupport.h"
#include "objectmodel/TypeConversion.h"

namespace {

JsonServices g_jsonServices;
SEAM_REGISTER(g_jsonServices);

void JoParse(BUILTIN_ARGS)
{
    HeldValue held; // the text, let go of also when the parse raises a SyntaxError
    RValue& text = held.v;
    int status = F_JS_ToString(&text, JS_Arg(argc, args, 0));
    if (status != JS_STATUS_OK) {
        // Any other failing status returns without raising an error here.
        if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    // A null string or null text pointer is read as an empty text of length 0, so both readers get
    // a valid pointer.
    const char* t = text.str != nullptr && text.str->m_text != nullptr ? text.str->m_text : "";
    const int length = text.str != nullptr && text.str->m_text != nullptr ? text.str->m_length : 0;
    // Standard JSON is read straight into objects, with the values json-c's tree would give; json-c reads every
    // other text (its extensions, and every error with its offset).
    RValue direct = RValue_MakeUndefined();
    if (JS_JsonParseDirect(t, static_cast<size_t>(length), &direct) == JsonDirectResult::Value) {
        RValue_Free(&result);
        result = direct;
        return;
    }
    JS_JsonParseThroughTree(result, t, length);
}

} // namespace

void JS_JsonParseThroughTree(RValue& result, const char* t, int length)
{
    json_tokener* tokener = json_tokener_new();
    // The terminating zero is handed over too, as the json_parse built-in does: without it a number or word at
    // the end of the text (the whole of "1" or "null") stays incomplete and reads as an error.
    json_object* tree = json_tokener_parse_ex(tokener, t, length + 1);
    // Offset and error belong to the tokener, so both are read before it is freed. The tree is
    // held separately and is released on each way out below.
    const size_t offset = json_tokener_get_parse_end(tokener);
    const json_tokener_error error = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    // Tested before the error code, so a parse that stops early reports its position: "[1] x" has
    // length 5 and stops before the x. A text that ends too soon, such as an unclosed array, gets
    // the general message below.
    if (offset < static_cast<size_t>(length)) {
        if (tree != nullptr) json_object_put(tree);
        char message[128];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int>(offset));
        JS_ThrowSyntaxError(message);
        return;
    }
    if (error != json_tokener_success) {
        if (tree != nullptr) json_object_put(tree);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    // With no error reported, a null tree stands for JSON null and is converted as such.
    JS_JsonToValue(tree, &result);
    if (tree != nullptr) json_object_put(tree);
}

namespace {

void JoStringify(BUILTIN_ARGS)
{
    if (g_jsonServices.stringify == nullptr) return;
    std::string text = g_jsonServices.stringify(JS_Arg(argc, args, 0));
    JS_ResultString(result, text.c_str());
}

} // namespace

void JS_SetJsonServices(const JsonServices& services)
{
    g_jsonServices = services;
}

// Each nested container is one more level of recursion: [[1]] takes three calls. Scalars may leave
// out untouched, so callers pass in an undefined value.
void JS_JsonToValue(json_object* node, RValue* out)
{
    switch (node != nullptr ? json_object_get_type(node) : json_type_null) {
    case json_type_object: {
        ZBObjectBase* o = JS_NewPlainObject();
        RValue_Free(out);
        *out = JS_ObjectValue(o);
        json_object_object_foreach(node, key, member)
        {
            (void)member;
            RValue v = RValue_MakeUndefined();
            JS_JsonToValue(json_object_object_get(node, key), &v);
            v.flags = PROPERTY_ALL;
            JS_DefineOwnProperty(o, key, &v, false);
            RValue_Free(&v);
        }
        return;
    }
    case json_type_array: {
        auto n = static_cast<uint32_t>(json_object_array_length(node));
        JS_NewArray(out, n);
        // Elements are written to the array's element store by index, not defined by name as
        // object members are.
        ZBObjectBase* store = JS_ElementStoreOf(out->obj);
        for (uint32_t i = 0; i < n; ++i) {
            RValue v = RValue_MakeUndefined();
            JS_JsonToValue(json_object_array_get_idx(node, i), &v);
            JS_ArraySetElement(store, i, &v);
            RValue_Free(&v);
        }
        return;
    }
    default:
        if (g_jsonServices.scalarToValue != nullptr) g_jsonServices.scalarToValue(node, out);
        return;
    }
}

void JS_InitJsonObject(ZBObjectBase* globalObject)
{
    ZBObjectBase* json = JS_NewPlainObject();
    json->m_className = "JSON";
    JS_AddMethod(json, "parse", JoParse, 0, 6);
    JS_AddMethod(json, "stringify", JoStringify, 0, 6);
    if (globalObject != nullptr) globalObject->AddObject("JSON", json, 0);
}
