// The reader of standard JSON that json_parse and JSON.parse share: values are built straight from the text, with
// no json-c tree in between, by a builder of each one's values (structs and script arrays, or plain objects and
// Array objects). It takes the texts whose reading by json-c is plain: double-quoted strings with the standard escapes
// (surrogates only in pairs), lower-case true, false and null, numbers of the standard grammar, no trailing
// commas, no comments, white space of space, tab, line feed and carriage return, and nothing after the value
// but white space. Anything else (json-c's extensions, its limits and every malformed text) is left to json-c,
// so what is accepted, and the value of what is, stay json-c's.
#include "objectmodel/JsonDirect.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GCHeap.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RValue.h"
#include "core/StringValues.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/ArrayObject.h"
#include "objectmodel/Properties.h"

namespace {

// json-c refuses a value below a container this deep (its default depth of 32 counts the containers around the
// value, the outermost at 0).
constexpr int kJsonDirectMaxContainerDepth = 30;

// json_parse's values.
struct JsonStructBuilder
{
    // Integers too long for 64 bits are widened to doubles before json-c reads them.
    static constexpr bool kSaturatesLongIntegers = false;
    // Members are added by name.
    static constexpr bool kTakesMemberIds = false;

    static ZBObjectBase* NewObject()
    {
        ZBObjectBase* o = JS_NewPlainObject();
        o->m_className = "___struct___";
        return o;
    }
    // Takes the member's value.
    static void AddMember(ZBObjectBase* o, const char* name, int32_t, RValue* member)
    {
        {
            GCOwnerScope owner(o);
            o->AddValue(name, member, 7);
        }
        RValue_Free(member);
    }
    // Takes the elements' values, leaving their cells undefined.
    static void MakeArray(RValue* out, RValue* elements, size_t count)
    {
        // The elements go in from the last, as json_parse has always filled its arrays: the first store sizes it.
        RValue_MakeNewArray(out);
        for (size_t i = count; i-- > 0;) {
            RValue_SetArrayElementNoCopy(out, &elements[i], nullptr, static_cast<int32_t>(i));
            elements[i] = RValue_MakeUndefined();
        }
    }
};

// JSON.parse's values.
struct JsonObjectBuilder
{
    // json-c's integer nodes hold what does not fit at the end of their range.
    static constexpr bool kSaturatesLongIntegers = true;

    // Members are defined under the ids their names take (Code_Variable_GetId), looked up once per name.
    static constexpr bool kTakesMemberIds = true;

    static ZBObjectBase* NewObject() { return JS_NewPlainObject(); }
    // Whether the object, and every object it inherits from, define and read own members the default way.
    static bool HasDefaultHooks(const ZBObjectBase* o)
    {
        for (const ZBObjectBase* p = o; p != nullptr; p = p->m_prototype)
            if ((p->m_defineOwnProperty != nullptr && p->m_defineOwnProperty != JS_DefaultDefineOwnProperty) ||
                (p->m_getOwnProperty != nullptr && p->m_getOwnProperty != JS_DefaultGetOwnProperty))
                return false;
        return true;
    }
    // The member's value defined under its name with flags 7, as JS_DefineOwnProperty defines it; takes the value.
    // A name new to the new object (the usual case) is the default hook's new member, stored here under the
    // name's id: the value moves into its cell.
    static void AddMember(ZBObjectBase* o, const char* name, int32_t id, RValue* member)
    {
        member->flags = PROPERTY_ALL;
        if (id >= 0 && o->IsExtensible() && !JS_IsInternalSlotId(o, id) && HasDefaultHooks(o)) [[likely]] {
            RValue* cell = o->FindVar(id);
            if (cell == nullptr || RValue_Kind(cell) == KIND_UNSET) {
                cell = o->FindOrAllocVar(id);
                RValue_Free(cell);
                *cell = *member;
                cell->flags = PROPERTY_ALL;
                if (RValue_Kind(cell) == KIND_OBJECT && cell->obj != nullptr) GC_WriteBarrier(o, cell->obj);
                *member = RValue_MakeUndefined();
                return;
            }
        }
        JS_DefineOwnProperty(o, name, member, false);
        RValue_Free(member);
    }
    static void MakeArray(RValue* out, RValue* elements, size_t count)
    {
        ZBObjectBase* store = JS_NewArrayWithStore(out, static_cast<uint32_t>(count));
        if (count > 0 && (store->m_slots == nullptr || store->m_slotCapacity < count)) [[unlikely]] {
            for (size_t i = 0; i < count; ++i) {
                JS_ArraySetElement(store, static_cast<uint32_t>(i), &elements[i]);
                RValue_Free(&elements[i]);
                elements[i] = RValue_MakeUndefined();
            }
            return;
        }
        // The cells of a new store hold nothing: each takes its element's value (and its reference) as it stands,
        // as a store of a copy would leave it.
        RValue* cells = store->m_slots;
        for (size_t i = 0; i < count; ++i) {
            cells[i] = elements[i];
            cells[i].flags = 6;
            if (RValue_Kind(&cells[i]) == KIND_OBJECT) GC_WriteBarrier(store, cells[i].obj);
            elements[i] = RValue_MakeUndefined();
        }
        store->m_slotCount = static_cast<uint32_t>(count);
    }
};

template <typename Builder> class JsonDirectReader
{
public:
    JsonDirectReader(const char* text, size_t length) : m_p(text), m_end(text + length) {}

    ~JsonDirectReader()
    {
        for (RValue& v : m_pending)
            RValue_Free(&v);
    }

    // The whole text as one value; false when the text is not of the plain form.
    bool Document(RValue* out)
    {
        SkipSpace();
        if (!Value(out, 0)) return false;
        SkipSpace();
        return m_p == m_end;
    }

private:
    void SkipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool Literal(const char* word, size_t length)
    {
        if (static_cast<size_t>(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0) return false;
        m_p += length;
        return true;
    }

    // The value at m_p into out (which holds nothing that needs freeing); containers hold their values at
    // `depth`.
    bool Value(RValue* out, int depth)
    {
        if (m_p >= m_end) return false;
        switch (*m_p) {
        case '{':
            return Object(out, depth);
        case '[':
            return Array(out, depth);
        case '"':
            return StringValue(out);
        case 't':
            if (!Literal("true", 4)) return false;
            *out = RValue_MakeReal(1.0);
            return true;
        case 'f':
            if (!Literal("false", 5)) return false;
            *out = RValue_MakeReal(0.0);
            return true;
        case 'n':
            if (!Literal("null", 4)) return false;
            *out = RValue_MakePtr(nullptr);
            return true;
        default:
            return Number(out);
        }
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, ended by white space, a separator or the end of the text.
    bool Number(RValue* out)
    {
        const char* start = m_p;
        const char* p = m_p;
        bool negative = false;
        if (p < m_end && *p == '-') {
            negative = true;
            ++p;
        }
        const char* digits = p;
        if (p >= m_end || !IsDigit(*p)) return false;
        if (*p == '0') {
            ++p;
        } else {
            while (p < m_end && IsDigit(*p))
                ++p;
        }
        const size_t digitCount = static_cast<size_t>(p - digits);
        bool integer = true;
        if (p < m_end && *p == '.') {
            integer = false;
            ++p;
            if (p >= m_end || !IsDigit(*p)) return false;
            while (p < m_end && IsDigit(*p))
                ++p;
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p < m_end && (*p == '+' || *p == '-')) ++p;
            if (p >= m_end || !IsDigit(*p)) return false;
            while (p < m_end && IsDigit(*p))
                ++p;
        }
        if (p < m_end && !(*p == ',' || *p == ']' || *p == '}' || *p == ' ' || *p == '\n' || *p == '\r' ||
                           *p == '\t'))
            return false;
        m_p = p;
        double value = 0;
        if (integer && digitCount <= 18) {
            // json-c reads these as 64-bit integers: "-0" is the integer 0.
            int64_t whole = 0;
            for (const char* d = digits; d < p; ++d)
                whole = whole * 10 + (*d - '0');
            value = static_cast<double>(negative ? -whole : whole);
        } else if (integer && Builder::kSaturatesLongIntegers) {
            // As json-c reads a longer integer: a negative one as a signed 64-bit integer, any other as an unsigned
            // one, either held at the end of its range when it does not fit.
            m_scratch.assign(start, p);
            value = negative ? static_cast<double>(std::strtoll(m_scratch.c_str(), nullptr, 10))
                             : static_cast<double>(std::strtoull(m_scratch.c_str(), nullptr, 10));
        } else {
            // Fractions and exponents as json-c's strtod reads them; integers too long for 64 bits as the doubles
            // they stand for.
            const auto result = std::from_chars(start, p, value, std::chars_format::general);
            if (result.ec == std::errc::result_out_of_range) {
                // Overflow to an infinity and underflow are strtod's to decide.
                m_scratch.assign(start, p);
                value = std::strtod(m_scratch.c_str(), nullptr);
            } else if (result.ec != std::errc() || result.ptr != p) {
                return false;
            }
        }
        *out = RValue_MakeReal(value);
        return true;
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool Hex4(const char* p, uint32_t* unit) const
    {
        if (m_end - p < 4) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = HexValue(p[i]);
            if (h < 0) return false;
            u = u << 4 | static_cast<uint32_t>(h);
        }
        *unit = u;
        return true;
    }

    void AppendUtf8(uint32_t c)
    {
        if (c < 0x80) {
            m_scratch.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            m_scratch.push_back(static_cast<char>(0xC0 | c >> 6));
            m_scratch.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            m_scratch.push_back(static_cast<char>(0xE0 | c >> 12));
            m_scratch.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            m_scratch.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            m_scratch.push_back(static_cast<char>(0xF0 | c >> 18));
            m_scratch.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            m_scratch.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            m_scratch.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // The string at m_p (an opening quote): *text and *length give its bytes, in the text itself when it has no
    // escapes, else in the scratch buffer.
    bool String(const char** text, size_t* length)
    {
        const char* start = ++m_p;
        const char* p = start;
        // Most strings hold no escape: they are used where they stand.
        while (p < m_end && *p != '"' && *p != '\\' && *p != '\0')
            ++p;
        if (p >= m_end || *p == '\0') return false;
        if (*p == '"') {
            *text = start;
            *length = static_cast<size_t>(p - start);
            m_p = p + 1;
            return true;
        }
        m_scratch.assign(start, p);
        while (p < m_end) {
            const char c = *p;
            if (c == '"') {
                *text = m_scratch.data();
                *length = m_scratch.size();
                m_p = p + 1;
                return true;
            }
            if (c == '\0') return false;
            if (c != '\\') {
                m_scratch.push_back(c);
                ++p;
                continue;
            }
            if (++p >= m_end) return false;
            switch (*p) {
            case '"':
            case '\\':
            case '/':
                m_scratch.push_back(*p);
                break;
            case 'b':
                m_scratch.push_back('\b');
                break;
            case 'f':
                m_scratch.push_back('\f');
                break;
            case 'n':
                m_scratch.push_back('\n');
                break;
            case 'r':
                m_scratch.push_back('\r');
                break;
            case 't':
                m_scratch.push_back('\t');
                break;
            case 'u': {
                uint32_t unit = 0;
                if (!Hex4(p + 1, &unit)) return false;
                p += 4;
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false; // a lone low surrogate
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // Only a high surrogate directly followed by a low one is taken here.
                    uint32_t low = 0;
                    if (m_end - p < 7 || p[1] != '\\' || p[2] != 'u' || !Hex4(p + 3, &low) || low < 0xDC00 ||
                        low > 0xDFFF)
                        return false;
                    p += 6;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(unit);
                break;
            }
            default:
                return false;
            }
            ++p;
        }
        return false;
    }

    bool StringValue(RValue* out)
    {
        const char* text = nullptr;
        size_t length = 0;
        if (!String(&text, &length)) return false;
        Json_StringToValue(text, length, out);
        return true;
    }

    bool Array(RValue* out, int depth)
    {
        ++m_p;
        SkipSpace();
        const size_t base = m_pending.size();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
        } else {
            if (depth > kJsonDirectMaxContainerDepth) return false;
            for (;;) {
                // Read into a local: reading a container below grows the pending values.
                RValue element = RValue_MakeUndefined();
                if (!Value(&element, depth + 1)) return false;
                m_pending.push_back(element);
                SkipSpace();
                if (m_p >= m_end) return false;
                if (*m_p == ']') {
                    ++m_p;
                    break;
                }
                if (*m_p != ',') return false;
                ++m_p;
                SkipSpace();
            }
        }
        Builder::MakeArray(out, m_pending.data() + base, m_pending.size() - base);
        m_pending.resize(base);
        return true;
    }

    bool Object(RValue* out, int depth)
    {
        ++m_p;
        ZBObjectBase* o = Builder::NewObject();
        // Held among the pending values while it is filled, so a text that turns out not to be plain lets go of
        // it with the rest.
        m_pending.push_back(RValue_MakeUndefined());
        const size_t self = m_pending.size() - 1;
        m_pending[self].obj = o;
        m_pending[self].flags = 0;
        m_pending[self].kind = KIND_OBJECT;
        SkipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
        } else {
            if (depth > kJsonDirectMaxContainerDepth) return false;
            for (;;) {
                if (m_p >= m_end || *m_p != '"') return false;
                const char* key = nullptr;
                size_t keyLength = 0;
                if (!String(&key, &keyLength)) return false;
                // Member names are C texts: a name holding a zero byte is json-c's to cut.
                if (std::memchr(key, 0, keyLength) != nullptr) return false;
                // The name is entered after its value, as json-c's tree is converted: names first met below
                // take their ids first. Its text is kept here, as reading the value reuses the buffers.
                std::string name(key, keyLength);
                SkipSpace();
                if (m_p >= m_end || *m_p != ':') return false;
                ++m_p;
                SkipSpace();
                RValue member = RValue_MakeUndefined();
                if (!Value(&member, depth + 1)) return false;
                Builder::AddMember(o, name.c_str(), Builder::kTakesMemberIds ? IdOf(name) : -1, &member);
                SkipSpace();
                if (m_p >= m_end) return false;
                if (*m_p == '}') {
                    ++m_p;
                    break;
                }
                if (*m_p != ',') return false;
                ++m_p;
                SkipSpace();
            }
        }
        *out = m_pending[self];
        m_pending.resize(self);
        return true;
    }

    // The id of a member name, registered as a new member's define registers it; the names of the members met
    // are remembered (a document's objects mostly repeat a few names).
    int32_t IdOf(const std::string& name)
    {
        const size_t n = name.size();
        const size_t slot = (n * 131 + (n > 0 ? static_cast<unsigned char>(name[0]) * 7u +
                                                    static_cast<unsigned char>(name[n - 1])
                                              : 0u)) %
                            m_ids.size();
        KnownId& known = m_ids[slot];
        if (known.id >= 0 && known.name == name) return known.id;
        const int32_t id = Code_Variable_GetId(name.c_str());
        if (id >= 0) {
            known.name = name;
            known.id = id;
        }
        return id;
    }

    struct KnownId
    {
        std::string name;
        int32_t id = -1;
    };

    const char* m_p;
    const char* m_end;
    std::array<KnownId, 61> m_ids;
    std::string m_scratch;
    std::vector<RValue> m_pending; // elements of the arrays being read and the objects being filled
};

// The document at `text` read by the builder's reader: Value (out set), or NotPlain (out as it was).
template <typename Builder> bool JsonReadDirect(const char* text, size_t length, RValue* value)
{
    JsonDirectReader<Builder> reader(text, length);
    if (!reader.Document(value)) {
        RValue_Free(value);
        *value = RValue_MakeUndefined();
        return false;
    }
    return true;
}

bool IsInt64Text(const char* text, size_t length)
{
    return length > 10 && std::strncmp(text, "@i64@", 5) == 0 && std::strncmp(text + length - 5, "$i64$", 5) == 0;
}

} // namespace

JsonDirectResult Json_ParseDirect(const char* text, size_t length, RValue* out)
{
    RValue value = RValue_MakeUndefined();
    if (!JsonReadDirect<JsonStructBuilder>(text, length, &value)) return JsonDirectResult::NotPlain;
    // Only the literal null reads as a pointer value: a document that is JSON null.
    if (RValue_Kind(&value) == KIND_PTR) return JsonDirectResult::Null;
    RValue_Free(out);
    *out = value;
    return JsonDirectResult::Value;
}

JsonDirectResult JS_JsonParseDirect(const char* text, size_t length, RValue* out)
{
    RValue value = RValue_MakeUndefined();
    if (!JsonReadDirect<JsonObjectBuilder>(text, length, &value)) return JsonDirectResult::NotPlain;
    RValue_Free(out);
    *out = value;
    return JsonDirectResult::Value;
}

void Json_StringToValue(const char* text, size_t length, RValue* out)
{
    if (IsInt64Text(text, length)) {
        RValue_Free(out);
        *out = RValue_MakeInt64(static_cast<int64_t>(std::strtoull(text + 5, nullptr, 16)));
        return;
    }
    RValue_TakeString(out, RefString::Create(text, static_cast<int32_t>(length)));
}
