// Reading the asset descriptions: a JSON file parsed with json-c, and field readers that name the file, the entry
// and the field in their error messages.
#pragma once

#include <json-c/json.h>

#include <string>
#include <vector>

namespace gameassets {

// Owns the parsed document of one description file.
class JsonFile
{
public:
    JsonFile() = default;
    JsonFile(const JsonFile&) = delete;
    JsonFile& operator=(const JsonFile&) = delete;
    ~JsonFile();
    // False with "<path>: ..." when the file cannot be read or is not a JSON object.
    bool Load(const std::string& path, std::string* error);
    json_object* Root() const { return m_root; }

private:
    json_object* m_root = nullptr;
};

// Field readers over one JSON object; `where` prefixes every message (e.g. "sprites.json: sprite 3").
class Fields
{
public:
    Fields(json_object* object, std::string where, std::string* error)
        : m_object(object), m_where(std::move(where)), m_error(error)
    {
    }
    bool Has(const char* key) const;
    bool Number(const char* key, double* out) const;
    bool Number(const char* key, double* out, double fallback) const;
    bool Int(const char* key, int* out) const;
    bool Int(const char* key, int* out, int fallback) const;
    bool Bool(const char* key, bool* out, bool fallback) const;
    bool Text(const char* key, std::string* out) const;
    bool Text(const char* key, std::string* out, const std::string& fallback) const;
    // An array of numbers of any length (empty when absent and not required).
    bool Numbers(const char* key, std::vector<double>* out, bool required) const;
    // The array under key, or null with an error when it is missing or of another type.
    json_object* Array(const char* key) const;
    json_object* Object(const char* key) const;
    bool Fail(const std::string& message) const;
    const std::string& Where() const { return m_where; }
    json_object* Raw() const { return m_object; }
    std::string* ErrorSink() const { return m_error; }

private:
    json_object* Field(const char* key, json_type type, bool required) const;
    json_object* m_object;
    std::string m_where;
    std::string* m_error;
};

// The numbers of a JSON array value; false when an element is no number.
bool NumbersOf(json_object* array, std::vector<double>* out);

} // namespace gameassets
