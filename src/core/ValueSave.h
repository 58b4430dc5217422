// The value save format: one script value written to, and read back from, a binary buffer in a compact
// self-describing form (kind as 4 bytes, then the payload; arrays as a count and their elements). Saved
// games store every variable this way, so the reader treats its input as untrusted: kinds, counts, nesting
// depth and texts are checked, native pointers are never restored, and damage gives a clear error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RValue.h"

class CScriptRef;
class ZBObjectBase;

// The typed little-endian writes and reads the format needs from a binary buffer at its position.
class IValueBuffer
{
public:
    virtual ~IValueBuffer() = default;
    virtual void WriteU32(uint32_t v) = 0;
    virtual void WriteS32(int32_t v) = 0;
    virtual void WriteF64(double v) = 0;
    virtual void WriteU64(uint64_t v) = 0;
    virtual void WriteString(const char* text) = 0; // the bytes and a NUL; null writes the NUL alone
    // Reads return false at the end of the data (nothing is consumed then).
    virtual bool ReadS32(int32_t* v) = 0;
    // The next 4-byte value without consuming it.
    virtual bool PeekS32(int32_t* v) = 0;
    virtual bool ReadF64(double* v) = 0;
    virtual bool ReadU64(uint64_t* v) = 0;
    // A NUL-terminated text at the position; false when no NUL comes before the end.
    virtual bool ReadString(const char** text, int32_t* length) = 0;
    virtual size_t Remaining() const = 0;
};

// A growable in-memory buffer of alignment 1.
class CValueByteBuffer : public IValueBuffer
{
public:
    CValueByteBuffer() = default;
    CValueByteBuffer(const void* data, size_t size); // a copy of the bytes, read from the start
    ~CValueByteBuffer() override;
    CValueByteBuffer(const CValueByteBuffer&) = delete;
    CValueByteBuffer& operator=(const CValueByteBuffer&) = delete;

    void WriteU32(uint32_t v) override;
    void WriteS32(int32_t v) override;
    void WriteF64(double v) override;
    void WriteU64(uint64_t v) override;
    void WriteString(const char* text) override;
    bool ReadS32(int32_t* v) override;
    bool PeekS32(int32_t* v) override;
    bool ReadF64(double* v) override;
    bool ReadU64(uint64_t* v) override;
    bool ReadString(const char** text, int32_t* length) override;
    size_t Remaining() const override { return m_size - m_readPos; }

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    void Rewind() { m_readPos = 0; }

private:
    void Put(const void* bytes, size_t n);
    bool Take(void* bytes, size_t n);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_readPos = 0;
};

// A 32-bit float as its four bytes (the float form of the typed buffer writes).
void ValueBuffer_WriteF32(IValueBuffer* buffer, float value);
// False at the end of the data.
bool ValueBuffer_ReadF32(IValueBuffer* buffer, float* value);

// Function values made from scripts are saved by name: this kind word, the script's name as a text, and the id
// of the instance the method is bound to (-1: not bound, -5: the global object). A method bound to a struct is saved as the second kind
// word, the name, then the struct (a struct record or a reference to one).
constexpr uint32_t VALUE_SAVE_METHOD_KIND = 0x00100006u;
constexpr int32_t VALUE_SAVE_BOUND_TO_GLOBAL = -5;
constexpr uint32_t VALUE_SAVE_STRUCT_METHOD_KIND = 0x00400006u;
// Structs are saved with their members: this kind word, the class name as a text ("" for none), the member count
// and each member as its name (a text) and its value. Each struct of one saved value is numbered in the order it
// is first written; a struct met again (shared by two members, or containing itself) is written as the reference
// kind word and its number, and reads back as that same struct.
constexpr uint32_t VALUE_SAVE_STRUCT_KIND = 0x00200006u;
constexpr uint32_t VALUE_SAVE_STRUCT_REF_KIND = 0x00300006u;
// Other objects (native functions, native objects, methods bound to neither) are written as the object kind
// alone and read back as a null object. A native pointer is written as its kind and a zero payload and reads
// back as a null pointer, as do the addresses in older saves; the diagnostic console gets one line for them per
// value read, or per binding scope closed with its values kept.

// What the layer that owns the scripts installs: `nameOf` gives the name of a method's function (null: it cannot
// be saved by name); `make` makes a new unbound method of a name (false: this game has no such function);
// `makeStruct` makes a new empty struct of a saved class name (false: a plain struct is made; the name is only
// valid during the call). Without them a saved method reads back as a null object and a struct as a plain one.
struct ValueSaveHooks
{
    const char* (*nameOf)(const CScriptRef* method) = nullptr;
    bool (*make)(const char* name, RValue* out) = nullptr;
    bool (*makeStruct)(const char* className, RValue* out) = nullptr;
};
void ValueSave_SetHooks(const ValueSaveHooks& hooks);

// The instances of a saved game exist only once all of it has been read: while a binding scope is open, the
// methods read are bound to their instances when it closes. `instanceOf` finds an instance by id (null: the
// method stays unbound); a null `instanceOf` drops the pending bindings (the values read were thrown away).
// Outside a scope a method is bound at once to the registered instance of its id.
void ValueSave_BeginMethodBinding();
void ValueSave_EndMethodBinding(ZBObjectBase* (*instanceOf)(int32_t id));

// True when the value reads back whole: no object in it (at any depth) other than structs and methods that can
// be saved by name, and no native pointer.
bool RValue_CanSaveWhole(const RValue* value);

// Deepest array nesting, and deepest struct nesting, the format writes or reads.
constexpr int VALUE_SAVE_MAX_DEPTH = 64;
constexpr int VALUE_SAVE_MAX_STRUCT_DEPTH = 256;

// Appends the value. False (after reporting a run-time error) for arrays nested deeper than the limit or
// containing themselves, or structs nested deeper than theirs; what was written up to then stays in the buffer.
bool RValue_WriteToBuffer(const RValue* value, IValueBuffer* buffer);
// Reads one value into uninitialised storage. On damaged input the value is left undefined, nothing is
// leaked, and the run-time error "damaged saved value: <reason>" is reported; returns false.
bool RValue_ReadFromBuffer(RValue* value, IValueBuffer* buffer);
