/*
 * Converts values, maps and lists to JSON text and back. Text is made in two ways, through a
 * json-c tree that WriteNode prints or straight from the value in WriteValueLocked, and both must
 * give the same characters, so a change to one needs its twin in the other. Reading tries the
 * direct reader first in Json_Parse and otherwise builds a tree with ParseText, which the map
 * decoders use from the start. Conversion to text runs under the data-structure lock and shares
 * one list of the containers in progress, by which cycles are cut. A tree from ParseText belongs
 * to its caller, who releases it with json_object_put once the values are built.
 */
#include "io/Json.h"

#include <cctype>
#include <json-c/json.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/StringValues.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/JsonDirect.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "objectmodel/JsonObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/StandardSupport.h"

namespace {

// Structures being converted: meeting one again ends the cycle in null.
std::vector<const void*> g_converting;

// Marks a container as in progress for as long as the scope lives. Callers test Converting first
// and open the scope afterwards, since the other order would make every container find itself. An
// array that holds itself gives "[ null ]", while one that is held twice side by side is written
// twice, because the first scope has ended before the second is tested.
class ConvertingScope
{
public:
    // The mark is the list's size before the push, so the destructor cuts the list back to exactly
    // what the enclosing scope had. Scopes must therefore end in the reverse order of their
    // making, as local variables do.
    explicit ConvertingScope(const void* p) : m_mark(g_converting.size()) { g_converting.push_back(p); }
    ~ConvertingScope() { g_converting.resize(m_mark); }
    static bool Converting(const void* p)
    {
        // A linear search is enough because the list holds just the containers on the current path
        // of nesting, not those already finished.
        for (const void* q : g_converting)
            if (q == p) return true;
        return false;
    }

private:
    size_t m_mark;
};


// Picks the first form that keeps the number exact: int, then double, then a tagged text in
// hexadecimal. 5 becomes an int and 2147483647 a double ("2147483647.0"), as the int range stops
// one short of each 32-bit limit. 9007199254740993 would round to ...992 as a double, so it
// becomes "@i64@20000000000001$i64$". WriteValueLocked repeats these steps for KIND_INT64.
json_object* Int64Node(int64_t v)
{
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    double d = static_cast<double>(v);
    // The range is tested before the cast back: the largest int64 rounds up to 2^63 as a double,
    // and casting that to int64_t is undefined.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v)
        return json_object_new_double(d);
    char text[64];
    std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(v));
    return json_object_new_string(text);
}

// Text of a map key as a member name. A string key gives its own text, or "" when it has none;
// other kinds are formatted into a temporary buffer, which is freed after the copy is made.
std::string KeyText(const RValue* key)
{
    if (RValue_Kind(key) == KIND_STRING) return key->str != nullptr && key->str->Text() ? key->str->Text() : "";
    GrowableText text;
    text.Init(32);
    RValue_AppendText(&text, key);
    std::string out = text.Text();
    text.Free();
    return out;
}

// Does not mark the map as in progress itself, so the caller must hold a ConvertingScope for it or
// a map that contains itself would recurse without end. Keys whose texts are equal fall together
// into one member with the later value.
json_object* MapToObject(CDS_Map* map)
{
    json_object* object = json_object_new_object();
    map->ForEachEntry([object](const RValue* key, const RValue* value) {
        json_object_object_add(object, KeyText(key).c_str(), Json_FromValue(value));
    });
    return object;
}

// Builds the node of one value; the caller holds the data-structure lock. Most children go through
// Json_FromValue, which takes the lock again on the same thread, so DS_Lock has to allow nesting.
// A null result stands for JSON null and can be added to an object or array as it is.
json_object* FromValueLocked(const RValue* value)
{
    uint32_t kindWord = value->kind;
    // The map and list flags are tested before the kind, because such a value carries its table
    // index in the real field. Going by kind first would write map 3 as the number 3.0.
    if ((kindWord & DS_VALUE_FLAG_MAP) != 0) {
        CDS_Map* map = DS_MapTable().Get(Real_ToInt32(value->real));
        if (map == nullptr || ConvertingScope::Converting(map)) return nullptr;
        ConvertingScope scope(map);
        return MapToObject(map);
    }
    if ((kindWord & DS_VALUE_FLAG_LIST) != 0) {
        CDS_List* list = DS_ListTable().Get(Real_ToInt32(value->real));
        if (list == nullptr || ConvertingScope::Converting(list)) return nullptr;
        ConvertingScope scope(list);
        json_object* array = json_object_new_array();
        for (int32_t i = 0; i < list->Size(); ++i)
            json_object_array_add(array, Json_FromValue(list->Get(i)));
        return array;
    }
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        return json_object_new_double(value->real);
    case KIND_STRING: {
        const char* text = value->str != nullptr && value->str->Text() != nullptr ? value->str->Text() : "";
        return json_object_new_string_len(text, value->str != nullptr ? value->str->Length() : 0);
    }
    case KIND_ARRAY: {
        RefDynamicArrayOfRValue* a = value->arr;
        // A missing array is an empty one, "[ ]", but an array already in progress is null.
        if (a == nullptr || ConvertingScope::Converting(a)) return a == nullptr ? json_object_new_array() : nullptr;
        ConvertingScope scope(a);
        json_object* array = json_object_new_array();
        for (int32_t i = 0; i < a->m_length; ++i)
            json_object_array_add(array, Json_FromValue(&a->m_elements[i]));
        return array;
    }
    case KIND_PTR: {
        if (value->ptr == nullptr) return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case KIND_OBJECT: {
        ZBObjectBase* o = value->obj;
        if (o == nullptr || ConvertingScope::Converting(o)) return nullptr;
        ConvertingScope scope(o);
        // An Array object of the script object model is written as the array of its elements (holes as
        // null); its members ("length" and the internal slots) are no data.
        if (ZBObjectBase* store = JS_HasClass(o, "Array") ? JS_ElementStoreOf(o) : nullptr) {
            json_object* array = json_object_new_array();
            // A store without slots gives an empty array; the count is not used then.
            for (uint32_t i = 0; store->m_slots != nullptr && i < store->m_slotCount; ++i)
                json_object_array_add(array, FromValueLocked(&store->m_slots[i]));
            return array;
        }
        json_object* object = json_object_new_object();
        o->ForEachVariable([object](int32_t id, RValue* cell) {
            uint32_t k = RValue_Kind(cell);
            if (k == KIND_UNSET) return;
            // Members that hold script references are left out altogether, name included, and so
            // are unset ones. Writing null instead would add members to the text.
            if (k == KIND_OBJECT && cell->obj != nullptr && cell->obj->m_kind == OBJECT_KIND_SCRIPTREF) return;
            json_object_object_add(object, Code_Variable_GetName(nullptr, -1, id), Json_FromValue(cell));
        });
        return object;
    }
    case KIND_INT32:
        return json_object_new_int(value->v32);
    case KIND_INT64:
        return Int64Node(value->v64);
    case KIND_BOOL:
        return json_object_new_boolean(value->v64 != 0 ? 1 : 0);
    default:
        return nullptr;
    }
}

// Writes a quoted JSON string. Stretches without special characters are copied in one piece: run
// is the start of the stretch not yet copied. For a, line feed, b the loop stops at index 1,
// copies "a", adds the two characters \n and sets run to 2; the "b" is copied after the loop.
// Bytes from 0x20 up that need no escape, those of UTF-8 sequences included, pass unchanged. The
// length is given, so a zero byte inside the text is escaped rather than ending it.
void WriteString(std::string& out, const char* text, size_t length)
{
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
        case '\b':
            escape = "\\b";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '"':
            escape = "\\\"";
            break;
        case '/':
            escape = "\\/";
            break;
        case '\\':
            escape = "\\\\";
            break;
        default:
            if (c >= 0x20) continue;
        }
        out.append(text + run, i - run);
        run = i + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            static const char kHexDigits[] = "0123456789abcdef";
            const char unicode[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
            out.append(unicode, 6);
        }
    }
    out.append(text + run, length - run);
    out.push_back('"');
}

void AppendInteger(std::string& out, int64_t value);

// Text of a double, which must contain a point so that it reads back as a fraction type and not an
// integer. JSON has no form for NaN and the infinities, so they become strings. Negative zero is
// kept off the integer path, which would lose its sign; to_chars gives "-0" and the suffix makes
// it "-0.0".
void AppendDouble(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "\"infinity\"" : "\"-infinity\"";
        return;
    }
    // A whole number below 10^15 has fewer digits than the precision: "%.32g" writes its digits and no point.
    if (value > -1e15 && value < 1e15 && value == static_cast<double>(static_cast<int64_t>(value)) &&
        !(value == 0 && std::signbit(value))) {
        // The cast is exact here: the range was tested first, and casting a double outside
        // int64_t's range would be undefined. 5 gives "5" and then "5.0".
        AppendInteger(out, static_cast<int64_t>(value));
        out += ".0";
        return;
    }
    // The same text as "%.32g", without the format parser or a temporary.
    char text[64];
    // The buffer holds the longest result, 32 digits with sign, point, leading zeros and exponent.
    // to_chars writes no terminating zero, so the length comes from the returned pointer. It also
    // ignores the locale, which could otherwise put a comma in place of the point.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 32);
    const size_t length = static_cast<size_t>(result.ptr - text);
    out.append(text, length);
    // 1e15 comes out as "1000000000000000" and needs the suffix; 0.5 already has its point.
    if (std::memchr(text, '.', length) == nullptr) out += ".0";
}

void AppendInteger(std::string& out, int64_t value)
{
    // The longest int64, -9223372036854775808, takes 20 characters.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(result.ptr - text));
}

// Prints a tree recursively. A null pointer is a valid node: json-c reports its type as
// json_type_null. Spaces belong to the layout, so an empty object is "{ }" and an empty array "[
// ]".
void WriteNode(std::string& out, json_object* node)
{
    switch (json_object_get_type(node)) {
    case json_type_null:
        out += "null";
        return;
    case json_type_boolean:
        out += json_object_get_boolean(node) ? "true" : "false";
        return;
    case json_type_double:
        AppendDouble(out, json_object_get_double(node));
        return;
    case json_type_int:
        AppendInteger(out, json_object_get_int64(node));
        return;
    case json_type_string:
        // The length comes from the node and not from strlen, so a string with a zero byte inside
        // is written whole.
        WriteString(out, json_object_get_string(node), static_cast<size_t>(json_object_get_string_len(node)));
        return;
    case json_type_object: {
        out += "{";
        bool first = true;
        json_object_object_foreach(node, name, member)
        {
            if (!first) out += ",";
            first = false;
            out += " ";
            WriteString(out, name, std::strlen(name));
            out += ": ";
            WriteNode(out, member);
        }
        out += " }";
        return;
    }
    case json_type_array: {
        out += "[";
        size_t n = json_object_array_length(node);
        for (size_t i = 0; i < n; ++i) {
            out += i == 0 ? " " : ", ";
            WriteNode(out, json_object_array_get_idx(node, i));
        }
        out += " ]";
        return;
    }
    }
}

// Keys of a map that can never give the same text twice: json-c's object keeps one member per text, so a map
// with keys of other kinds (or texts holding a zero) is written through a json-c object.
bool JsonMapKeysAreDistinctTexts(CDS_Map* map)
{
    bool distinct = true;
    map->ForEachEntry([&distinct](const RValue* key, const RValue*) {
        if (RValue_Kind(key) != KIND_STRING || key->str == nullptr || key->str->Text() == nullptr ||
            std::strlen(key->str->Text()) != static_cast<size_t>(key->str->Length()))
            distinct = false;
    });
    return distinct;
}

// Declared ahead because maps and values write each other recursively.
void WriteValueLocked(std::string& out, const RValue* value);

// Writes the entries of a map that the caller has already looked up and marked with a
// ConvertingScope; the lock is held as well. This function adds no mark of its own.
void WriteMapLocked(std::string& out, CDS_Map* map)
{
    // The detour through the tree shares the list of containers in progress, so a cycle that
    // passes through both ways is still cut.
    if (!JsonMapKeysAreDistinctTexts(map)) {
        json_object* node = MapToObject(map);
        WriteNode(out, node);
        json_object_put(node);
        return;
    }
    out += "{";
    bool first = true;
    map->ForEachEntry([&out, &first](const RValue* key, const RValue* member) {
        if (!first) out += ",";
        first = false;
        out += " ";
        WriteString(out, key->str->Text(), static_cast<size_t>(key->str->Length()));
        out += ": ";
        WriteValueLocked(out, member);
    });
    out += " }";
}

// Writes a value straight to text, the same text as Json_Write(Json_FromValue(value)) without building the
// json-c tree in between.
void WriteValueLocked(std::string& out, const RValue* value)
{
    uint32_t kindWord = value->kind;
    // Flags come before the kind here too, and an index that names no container is written as null
    // instead of a number.
    if ((kindWord & DS_VALUE_FLAG_MAP) != 0) {
        CDS_Map* map = DS_MapTable().Get(Real_ToInt32(value->real));
        if (map == nullptr || ConvertingScope::Converting(map)) {
            out += "null";
            return;
        }
        ConvertingScope scope(map);
        WriteMapLocked(out, map);
        return;
    }
    if ((kindWord & DS_VALUE_FLAG_LIST) != 0) {
        CDS_List* list = DS_ListTable().Get(Real_ToInt32(value->real));
        if (list == nullptr || ConvertingScope::Converting(list)) {
            out += "null";
            return;
        }
        ConvertingScope scope(list);
        out += "[";
        for (int32_t i = 0; i < list->Size(); ++i) {
            out += i == 0 ? " " : ", ";
            WriteValueLocked(out, list->Get(i));
        }
        out += " ]";
        return;
    }
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        AppendDouble(out, value->real);
        return;
    case KIND_STRING: {
        const char* text = value->str != nullptr ? value->str->Text() : nullptr;
        if (text == nullptr)
            WriteString(out, "", 0);
        else
            WriteString(out, text, static_cast<size_t>(value->str->Length()));
        return;
    }
    case KIND_ARRAY: {
        RefDynamicArrayOfRValue* a = value->arr;
        if (a == nullptr) {
            out += "[ ]";
            return;
        }
        if (ConvertingScope::Converting(a)) {
            out += "null";
            return;
        }
        ConvertingScope scope(a);
        out += "[";
        for (int32_t i = 0; i < a->m_length; ++i) {
            out += i == 0 ? " " : ", ";
            WriteValueLocked(out, &a->m_elements[i]);
        }
        out += " ]";
        return;
    }
    case KIND_PTR: {
        if (value->ptr == nullptr) {
            out += "null";
            return;
        }
        char text[32];
        int length = std::snprintf(text, sizeof text, "%p", value->ptr);
        WriteString(out, text, static_cast<size_t>(length));
        return;
    }
    case KIND_OBJECT: {
        ZBObjectBase* o = value->obj;
        if (o == nullptr || ConvertingScope::Converting(o)) {
            out += "null";
            return;
        }
        ConvertingScope scope(o);
        // The order of tests matters: an Array object is also a KIND_OBJECT, and treating it as a
        // plain one would write its internal members as data.
        if (ZBObjectBase* store = JS_HasClass(o, "Array") ? JS_ElementStoreOf(o) : nullptr) {
            out += "[";
            for (uint32_t i = 0; store->m_slots != nullptr && i < store->m_slotCount; ++i) {
                out += i == 0 ? " " : ", ";
                WriteValueLocked(out, &store->m_slots[i]);
            }
            out += " ]";
            return;
        }
        out += "{";
        bool first = true;
        o->ForEachVariable([&out, &first](int32_t id, RValue* cell) {
            uint32_t k = RValue_Kind(cell);
            if (k == KIND_UNSET) return;
            if (k == KIND_OBJECT && cell->obj != nullptr && cell->obj->m_kind == OBJECT_KIND_SCRIPTREF) return;
            // The comma is decided after the skipped members have returned, so a left-out member
            // leaves no stray comma behind.
            if (!first) out += ",";
            first = false;
            out += " ";
            const char* name = Code_Variable_GetName(nullptr, -1, id);
            WriteString(out, name, std::strlen(name));
            out += ": ";
            WriteValueLocked(out, cell);
        });
        out += " }";
        return;
    }
    case KIND_INT32:
        AppendInteger(out, value->v32);
        return;
    case KIND_INT64: {
        const int64_t v = value->v64;
        // The same three forms as in Int64Node, with the same limits. If they differed,
        // json_stringify's text would no longer match that of the tree.
        if (v >= -2147483647 && v <= 2147483646) {
            AppendInteger(out, v);
            return;
        }
        const double d = static_cast<double>(v);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) {
            AppendDouble(out, d);
            return;
        }
        char text[64];
        int length = std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(v));
        WriteString(out, text, static_cast<size_t>(length));
        return;
    }
    case KIND_BOOL:
        out += value->v64 != 0 ? "true" : "false";
        return;
    default:
        out += "null";
        return;
    }
}

// Makes the value that the writers recognise as a nested container: the table index as a real with
// the flag added to its kind. Encoding a decoded map therefore writes its inner maps and lists out
// again instead of their indices.
RValue FlaggedIndex(int32_t index, uint32_t flag)
{
    RValue v = RValue_MakeReal(index);
    v.kind |= flag;
    return v;
}

// A map or list member of a decoded document: nested containers become owned maps and lists.
RValue DsValueOf(json_object* node, bool inList)
{
    RValue v = RValue_MakeUndefined();
    switch (json_object_get_type(node)) {
    case json_type_object:
        return FlaggedIndex(Json_ObjectToNewDsMap(node), DS_VALUE_FLAG_MAP);
    case json_type_array:
        return FlaggedIndex(Json_ArrayToNewDsList(node), DS_VALUE_FLAG_LIST);
    case json_type_null:
        // JSON null is undefined in a list but a null pointer value in a map.
        if (inList) return v;
        return RValue_MakePtr(nullptr);
    default:
        Json_ScalarToValue(node, &v);
        return v;
    }
}

// The text with every integer of more than 18 digits (outside strings) written as a decimal fraction, so that the
// library reads it as the double it stands for instead of saturating it at the 64-bit limits; empty when there is
// none.
std::string WidenLongIntegers(const char* text, size_t length)
{
    // Most texts hold no run of 19 digits anywhere: one plain pass tells, before the pass that knows strings.
    size_t digits = 0;
    // Longest run of digits met so far, strings included; it may overstate the need for the second
    // pass but cannot miss it.
    size_t longest = 0;
    for (size_t i = 0; i < length; ++i) {
        digits = text[i] >= '0' && text[i] <= '9' ? digits + 1 : 0;
        longest = digits > longest ? digits : longest;
    }
    // 18 digits are at most 999999999999999999, which fits in 64 bits. From 19 digits on a number
    // may not fit, so all of those are widened: [9223372036854775808] becomes
    // [9223372036854775808.0].
    if (longest <= 18) return std::string();
    std::string out;
    // End of the part of the text already in out. Text is copied only when a number is widened,
    // and the remainder once at the end.
    size_t copied = 0;
    // Digits inside strings (json-c takes single quotes as well as double) and comments are left as they are.
    char quote = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (quote != 0) {
            // An escaped character is stepped over, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '/' && i + 1 < length && (text[i + 1] == '*' || text[i + 1] == '/')) {
            const char* end = text[i + 1] == '*' ? std::strstr(text + i + 2, "*/") : std::strchr(text + i + 2, '\n');
            // A comment that does not end within the text leaves no further numbers to find; what
            // follows copied is still appended below.
            if (end == nullptr || static_cast<size_t>(end - text) >= length) break;
            // On the comment's last character: the "/" that ends a block comment, or the line feed.
            i = static_cast<size_t>(end - text) + (text[i + 1] == '*' ? 1 : 0);
            continue;
        }
        if (c < '0' || c > '9') continue;
        // A number starts here unless it continues a word or another number.
        if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.')) continue;
        size_t end = i;
        while (end < length && text[end] >= '0' && text[end] <= '9')
            ++end;
        // Digits followed by a point, an exponent or a letter are not a whole integer and keep
        // their form; the digits after a point are passed over by the test of the preceding
        // character above.
        const bool plain = end >= length || (text[end] != '.' && text[end] != 'e' && text[end] != 'E' &&
                                             !std::isalpha(static_cast<unsigned char>(text[end])));
        if (plain && end - i > 18) {
            out.append(text + copied, end - copied);
            out += ".0";
            copied = end;
        }
        // One before the end, because the loop adds one.
        i = end - 1;
    }
    // A widened number is at least 19 characters long, so copied is 0 only when nothing was
    // changed.
    if (copied == 0) return std::string();
    out.append(text + copied, length - copied);
    return out;
}

// Parses a zero-terminated text of `length` bytes.
json_object* ParseText(const char* text, size_t length)
{
    // json-c takes the length as an int, and one more byte is passed for the closing zero, so the
    // length itself must stay below INT32_MAX. Widening adds two bytes a number, hence the second
    // test.
    if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
    // Integers that do not fit are read as doubles, never saturated.
    const std::string widened = WidenLongIntegers(text, length);
    if (!widened.empty()) {
        // text now points into widened, which has to live until parsing is over.
        text = widened.c_str();
        length = widened.size();
        if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) return nullptr;
    // The terminating zero is handed over too: it ends a number or a word at the end of the text.
    json_object* node = json_tokener_parse_ex(tokener, text, static_cast<int>(length + 1));
    bool failed = json_tokener_get_error(tokener) != json_tokener_success;
    json_tokener_free(tokener);
    if (failed) {
        if (node != nullptr) json_object_put(node);
        return nullptr;
    }
    return node;
}

} // namespace

// Entry for callers without the lock, and also the step by which FromValueLocked reaches most
// nested values. The caller owns the returned node unless it adds it to a container.
json_object* Json_FromValue(const RValue* value)
{
    DS_Lock lock;
    return FromValueLocked(value);
}

std::string Json_WriteDouble(double value)
{
    std::string out;
    AppendDouble(out, value);
    return out;
}

std::string Json_Write(json_object* node)
{
    std::string out;
    WriteNode(out, node);
    return out;
}

// Booleans become the reals 1 and 0, so a parsed true is written back as "1.0", not "true". An
// object or array leaves out untouched; the callers handle those before coming here.
void Json_ScalarToValue(json_object* node, RValue* out)
{
    switch (json_object_get_type(node)) {
    case json_type_null:
        RValue_Free(out);
        *out = RValue_MakePtr(nullptr);
        return;
    case json_type_boolean:
        RValue_Free(out);
        *out = RValue_MakeReal(json_object_get_boolean(node) ? 1.0 : 0.0);
        return;
    case json_type_double:
    case json_type_int: {
        // Integers that do not fit in 32 bits are taken as doubles.
        RValue_Free(out);
        *out = RValue_MakeReal(json_object_get_double(node));
        return;
    }
    case json_type_string:
        Json_StringToValue(json_object_get_string(node), static_cast<size_t>(json_object_get_string_len(node)), out);
        return;
    default:
        return;
    }
}

// Builds objects as structs and arrays as script arrays, recursing into each member with a fresh
// value v. out needs a valid value on entry, since its old content is freed or replaced.
void Json_ToValue(json_object* node, RValue* out)
{
    switch (json_object_get_type(node)) {
    case json_type_object: {
        ZBObjectBase* o = JS_NewPlainObject();
        o->m_className = "___struct___";
        RValue_Free(out);
        out->obj = o;
        out->flags = 0;
        out->kind = KIND_OBJECT;
        json_object_object_foreach(node, name, member)
        {
            RValue v = RValue_MakeUndefined();
            Json_ToValue(member, &v);
            {
                // The scope names the new object as owner while the member is stored in it, and
                // ends before v is released.
                GCOwnerScope owner(o);
                o->AddValue(name, &v, 7);
            }
            RValue_Free(&v);
        }
        return;
    }
    case json_type_array: {
        RValue_MakeNewArray(out);
        size_t n = json_object_array_length(node);
        // Filled from the last index down, so the first store already reaches the array's final
        // length. For three elements the order is 2, 1, 0.
        for (size_t i = n; i-- > 0;) {
            RValue v = RValue_MakeUndefined();
            Json_ToValue(json_object_array_get_idx(node, i), &v);
            RValue_SetArrayElementNoCopy(out, &v, nullptr, static_cast<int32_t>(i));
        }
        return;
    }
    default:
        Json_ScalarToValue(node, out);
        return;
    }
}

// A node that is not an object gives an empty map, not an error. The new map belongs to the table
// once it is set there.
int32_t Json_ObjectToNewDsMap(json_object* node)
{
    DS_Lock lock;
    auto* map = new CDS_Map();
    if (json_object_get_type(node) == json_type_object) {
        json_object_object_foreach(node, name, member)
        {
            RValue key = RValue_MakeUndefined();
            RValue_InitString(&key, name);
            RValue value = DsValueOf(member, false);
            map->Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
        }
    }
    // The index is taken after the members are done, so nested containers have received theirs
    // before the outer one. In {"a": {}} the inner map is registered first.
    int32_t index = DsMap_AllocIndex();
    DS_MapTable().Set(index, map);
    return index;
}

int32_t Json_ArrayToNewDsList(json_object* node)
{
    DS_Lock lock;
    auto* list = new CDS_List();
    size_t n = json_object_array_length(node);
    // Order is kept, and each nested object or array is a new map or list of its own, registered
    // before its flagged index is added.
    for (size_t i = 0; i < n; ++i) {
        RValue value = DsValueOf(json_object_array_get_idx(node, i), true);
        list->Add(&value);
        RValue_Free(&value);
    }
    int32_t index = DsList_AllocIndex();
    DS_ListTable().Set(index, list);
    return index;
}

// The caller frees the result with MM_FREE, as Json_Encode does.
char* Json_EncodeDsMap(int32_t mapIndex)
{
    DS_Lock lock;
    CDS_Map* map = DS_MapTable().Get(mapIndex);
    if (map == nullptr) return nullptr;
    std::string text;
    {
        // The outermost map is marked here because WriteMapLocked leaves that to its caller; a
        // member that leads back to this map is then null.
        ConvertingScope scope(map);
        WriteMapLocked(text, map);
    }
    // The extra byte takes the terminating zero. The text holds no other zero byte, since
    // WriteString escapes them, so it can be used as a C string without loss.
    char* copy = static_cast<char*>(MM_ALLOC(text.size() + 1, false));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int32_t Json_DecodeToDsMap(const char* text, int32_t)
{
    if (text == nullptr) return -1;
    json_object* node = ParseText(text, std::strlen(text));
    if (node == nullptr) return -1;
    int32_t index = Json_ObjectToNewDsMap(node);
    json_object_put(node);
    return index;
}

// Holds the lock for the whole walk, so the writers below can use the map and list tables without
// taking it again.
std::string Json_Stringify(const RValue* value)
{
    DS_Lock lock;
    std::string text;
    WriteValueLocked(text, value);
    return text;
}

// Tries the quick reader first. A null document is final and reported as false, without a second
// reading; only NotPlain goes on to the tree, which can start afresh because out is then still as
// it was.
bool Json_Parse(const char* text, size_t length, RValue* out)
{
    if (length >= static_cast<size_t>(INT32_MAX)) return false;
    switch (Json_ParseDirect(text, length, out)) {
    case JsonDirectResult::Value:
        return true;
    case JsonDirectResult::Null:
        return false;
    case JsonDirectResult::NotPlain:
        break;
    }
    return Json_ParseThroughTree(text, length, out);
}

// On failure out keeps its old value, because nothing is stored before the whole text has parsed.
bool Json_ParseThroughTree(const char* text, size_t length, RValue* out)
{
    json_object* node = ParseText(text, length);
    if (node == nullptr) return false;
    Json_ToValue(node, out);
    json_object_put(node);
    return true;
}

std::string Json_Encode(int32_t mapIndex)
{
    char* text = Json_EncodeDsMap(mapIndex);
    if (text == nullptr) return std::string();
    std::string out = text;
    MM_FREE(text);
    return out;
}

// Turns any argument into an object text and decodes that. [1,2] becomes { "default" : [1,2] },
// and the bare text hello becomes { "default" : "hello" }. Only the first and last characters
// other than blanks decide which form applies.
int32_t Json_Decode(const RValue* argument)
{
    std::string text;
    if (RValue_Kind(argument) == KIND_STRING) {
        if (argument->str == nullptr || argument->str->Text() == nullptr) return -1;
        text = argument->str->Text();
    } else {
        char number[64];
        // A number is already given as a complete object, so it passes the test for braces below
        // unchanged: 5 yields the member "default" with the text "5.00".
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", Arg_GetReal(argument, 0));
        text = number;
    }
    // A UTF-8 byte order mark would hide the opening brace or bracket from the tests below.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    // A blank or empty text gives 0 for both, which matches neither pair and so is wrapped as a
    // string.
    char open = first != std::string::npos ? text[first] : 0;
    char close = last != std::string::npos ? text[last] : 0;
    std::string wrapped;
    if (open == '{' && close == '}')
        wrapped = text;
    else if (open == '[' && close == ']')
        wrapped = "{ \"default\" : " + text + " }";
    else
        wrapped = "{ \"default\" : \"" + text + "\" }";
    json_object* node = ParseText(wrapped.c_str(), wrapped.size());
    if (node == nullptr) {
        // Second try for a text that has braces but is not JSON: { oops } fails as an object and
        // is then kept whole as the string "default". Quotes inside the text may end that string
        // early, and if this parse fails too the answer is -1.
        std::string again = "{ \"default\" : \"" + wrapped + "\" }";
        node = ParseText(again.c_str(), again.size());
        if (node == nullptr) return -1;
    }
    int32_t index = Json_ObjectToNewDsMap(node);
    json_object_put(node);
    return index;
}

namespace {

// The JSON object of the script layer writes and reads scalars with these same routines.
struct JsonServicesInstaller
{
    JsonServicesInstaller()
    {
        JsonServices services;
        services.stringify = Json_Stringify;
        services.scalarToValue = Json_ScalarToValue;
        JS_SetJsonServices(services);
    }
};
// Constructing this object does the registration during static initialisation, with no call from
// start-up code.
JsonServicesInstaller g_jsonServicesInstaller;

} // namespace
