// UTF-16 views of script strings: script strings are UTF-8, but the String members count, index and cut text
// in UTF-16 code units. C_UTF16String is a UTF-16 copy of a UTF-8 text; ToString turns a range of its units
// back into a UTF-8 string value; UTF8_CodeUnitAt reads one unit straight from the UTF-8 text.
//
// The UTF-8 reader is lenient: a lead byte gives the sequence length and the continuation bytes' top bits are
// not examined; a character of value 0 ends the text.
#pragma once

#include <cstdint>

#include "core/RValue.h"

// A native object: a pointer value with the owning flag deletes it with its holder.
class C_UTF16String : public CNativeObject
{
public:
    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    // out := a new string value holding the UTF-8 form of units first .. first + count - 1 (clamped to the
    // text). A high surrogate without its low half at the end of the range is written as its own value; one
    // followed by anything else is dropped; a lone low surrogate is written as its own value.
    void ToString(RValue* out, int32_t first, int32_t count) const;

    const uint16_t* Units() const { return m_units; }
    int32_t Count() const { return m_count; }

private:
    uint16_t* m_units = nullptr;
    int32_t m_count = 0;
};

// The code unit at that index of the text's UTF-16 form; 0 when the text ends first. Walks from the start.
uint16_t UTF8_CodeUnitAt(const RValue* s, int32_t index);
// The number of UTF-16 units of a UTF-8 text.
int32_t UTF8_CodeUnitCount(const char* utf8);
// Appends the UTF-8 form of one code point (at most 4 bytes) and returns the byte count; 0 writes nothing.
int UTF8_EncodeCodePoint(uint32_t cp, char* out);
// Decodes one character leniently (as above) at p; returns its byte length, 0 at the end of the text.
int UTF8_DecodeLenient(const unsigned char* p, uint32_t* cp);
