/*
 * Parses a JSON document with json-c and reads typed fields out of its objects. JsonFile holds the
 * reference to the parsed tree and drops it on destruction, so the objects handed out by Root,
 * Array and Object are borrowed and must not outlive it. The typed readers go through Field, which
 * checks presence and type and reports through Fail into the caller's error string. They return
 * false or null on failure, so a caller can stop with the message already set.
 */
#include "gameassets/AssetJson.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace gameassets {

JsonFile::~JsonFile()
{
    if (m_root != nullptr) json_object_put(m_root);
}

bool JsonFile::Load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    json_tokener* tokener = json_tokener_new();
    // The length counts the terminating zero of c_str, which tells the tokener that the text has
    // ended, so a truncated document gives an error and not a wait for more input.
    json_object* root = json_tokener_parse_ex(tokener, bytes.c_str(), static_cast<int>(bytes.size()) + 1);
    // The status must be read before the tokener is freed; the parsed tree has its own reference
    // and outlives it.
    const json_tokener_error status = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    if (root == nullptr || status != json_tokener_success) {
        if (root != nullptr) json_object_put(root);
        *error = path + ": not valid JSON (" + json_tokener_error_desc(status) + ")";
        return false;
    }
    if (!json_object_is_type(root, json_type_object)) {
        json_object_put(root);
        *error = path + ": the document is not a JSON object";
        return false;
    }
    m_root = root;
    return true;
}

// Returns false so that a reader can report and leave in one statement. A later failure replaces
// the earlier message.
bool Fields::Fail(const std::string& message) const
{
    *m_error = m_where + ": " + message;
    return false;
}

// json-c represents a JSON null as a null pointer, so a key set to null counts as absent, here and
// in Field.
bool Fields::Has(const char* key) const
{
    json_object* v = nullptr;
    return m_object != nullptr && json_object_object_get_ex(m_object, key, &v) && v != nullptr;
}

json_object* Fields::Field(const char* key, json_type type, bool required) const
{
    json_object* v = nullptr;
    if (m_object == nullptr || !json_object_object_get_ex(m_object, key, &v) || v == nullptr) {
        if (required) Fail(std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    // Asking for a double also admits an integer, so 3 and 3.0 both read as numbers; other types
    // must match exactly.
    const bool numeric = type == json_type_double;
    const bool ok = numeric ? (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int))
                            : json_object_is_type(v, type);
    if (!ok) {
        // Indexed by json-c's type enum, so the order must follow it: null, boolean, double, int,
        // object, array, string.
        static const char* names[] = {"null", "a boolean", "a number", "a number", "an object", "an array", "a text"};
        Fail(std::string("\"") + key + "\" must be " + names[type]);
        return nullptr;
    }
    return v;
}

bool Fields::Number(const char* key, double* out) const
{
    json_object* v = Field(key, json_type_double, true);
    if (v == nullptr) return false;
    *out = json_object_get_double(v);
    if (!std::isfinite(*out)) return Fail(std::string("\"") + key + "\" must be finite");
    return true;
}

// Only an absent or null key takes the fallback; a value of the wrong type still fails. The other
// fallback overloads keep the same rule.
bool Fields::Number(const char* key, double* out, double fallback) const
{
    if (!Has(key)) {
        *out = fallback;
        return true;
    }
    return Number(key, out);
}

bool Fields::Int(const char* key, int* out) const
{
    double d = 0;
    if (!Number(key, &d)) return false;
    // The bounds keep the cast within the range of int: 12.0 passes as 12, while 12.5 and 2e9
    // fail.
    if (d != std::floor(d) || d < -1e9 || d > 1e9) return Fail(std::string("\"") + key + "\" must be a whole number");
    *out = static_cast<int>(d);
    return true;
}

bool Fields::Int(const char* key, int* out, int fallback) const
{
    if (!Has(key)) {
        *out = fallback;
        return true;
    }
    return Int(key, out);
}

bool Fields::Bool(const char* key, bool* out, bool fallback) const
{
    if (!Has(key)) {
        *out = fallback;
        return true;
    }
    json_object* v = Field(key, json_type_boolean, true);
    if (v == nullptr) return false;
    *out = json_object_get_boolean(v) != 0;
    return true;
}

bool Fields::Text(const char* key, std::string* out) const
{
    json_object* v = Field(key, json_type_string, true);
    if (v == nullptr) return false;
    *out = json_object_get_string(v);
    return true;
}

bool Fields::Text(const char* key, std::string* out, const std::string& fallback) const
{
    if (!Has(key)) {
        *out = fallback;
        return true;
    }
    return Text(key, out);
}

// Stops at the first bad element, leaving the numbers before it in out. The argument must already
// be known to be an array, which Numbers ensures through Field.
bool NumbersOf(json_object* array, std::vector<double>* out)
{
    out->clear();
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* e = json_object_array_get_idx(array, i);
        if (!json_object_is_type(e, json_type_double) && !json_object_is_type(e, json_type_int)) return false;
        const double d = json_object_get_double(e);
        if (!std::isfinite(d)) return false;
        out->push_back(d);
    }
    return true;
}

bool Fields::Numbers(const char* key, std::vector<double>* out, bool required) const
{
    out->clear();
    // An absent optional key succeeds with the vector just emptied; a present one must still be an
    // array of numbers.
    if (!required && !Has(key)) return true;
    json_object* v = Field(key, json_type_array, true);
    if (v == nullptr) return false;
    if (!NumbersOf(v, out)) return Fail(std::string("\"") + key + "\" must hold numbers only");
    return true;
}

json_object* Fields::Array(const char* key) const
{
    return Field(key, json_type_array, true);
}

json_object* Fields::Object(const char* key) const
{
    return Field(key, json_type_object, true);
}

} // namespace gameassets
