/*
 * Implements the script functions that create, fill, submit, freeze and query vertex buffers,
 * checking arguments and turning the status codes of the vertex buffer module into script errors.
 * A writer call is described by a WriterSpec, from which a macro makes two routines: a checked one
 * that finds the matching element in the buffer's format, and a fast one that appends the bytes as
 * they come. Two tables list the checked and the fast routines by name. InitVertexBufferFunctions
 * adds the checked table, and VertexBuffer_SelectWriters then swaps the rows that have a fast
 * form.
 */
#include "render/VertexBufferBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "render/VertexBuffers.h"
#include "render/VertexFormat.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

#include <cmath>
#include <cstring>

namespace {

// ---- creation, deletion, begin and end ----

void F_VertexCreateBuffer(BUILTIN_ARGS)
{
    (void)args;
    // The failure value is stored first, so each early return below leaves -1 as the result; the
    // other creators do the same.
    Builtin_SetReal(result, -1);
    if (argc != 0) {
        VM_ThrowErrorText("vertex_create_buffer: Illegal argument count");
        return;
    }
    Builtin_SetReal(result, VertexBuffer_Create(VertexBuffer_DefaultBytes));
}

void F_VertexCreateBufferExt(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    uint32_t size = Arg_GetUInt32(args, 0);
    // Too small a request is raised to the minimum without complaint, while too large a one is an
    // error.
    if (size < VertexBuffer_MinBytes) size = VertexBuffer_MinBytes;
    if (size > VertexBuffer_MaxBytes) {
        VM_ThrowError("vertex_create_buffer_ext: size %u is too large (at most %u bytes)", size, VertexBuffer_MaxBytes);
        return;
    }
    Builtin_SetReal(result, VertexBuffer_Create(size));
}

// The shared part of the two buffer-copying creators: argument count, buffer and format.
bool FromBufferArguments(int32_t argc, const RValue* args, int32_t wanted, const char* prefix,
                         VertexBufferSource* source, const VertexFormat** format)
{
    // Tested before any argument is read, so a short call cannot index past the arguments. The
    // buffer is then resolved before the format, so if both are wrong the buffer is the one
    // reported. On false the error has already been raised and the caller just returns.
    if (argc != wanted) {
        VM_ThrowError("%s: Illegal argument count", prefix);
        return false;
    }
    if (!VertexBuffer_FindSource(Arg_GetInt32(args, 0), source)) {
        VM_ThrowError("%s: specified buffer doesn't exists", prefix);
        return false;
    }
    *format = VertexFormat_Find(Arg_GetInt32(args, 1));
    if (*format == nullptr) {
        VM_ThrowError("%s: specified vertex format doesn't exist", prefix);
        return false;
    }
    return true;
}

void F_VertexCreateBufferFromBuffer(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    const char* prefix = "vertex_create_buffer_from_buffer";
    VertexBufferSource source{};
    const VertexFormat* format = nullptr;
    if (!FromBufferArguments(argc, args, 2, prefix, &source, &format)) return;
    // A negative index is the sign of failure here, and it must not reach the script as if it were
    // a buffer.
    int32_t index = VertexBuffer_CreateFromSource(source, *format);
    if (index < 0) {
        VM_ThrowError("%s: could not create vertex buffer", prefix);
        return;
    }
    Builtin_SetReal(result, index);
}

void F_VertexCreateBufferFromBufferExt(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    const char* prefix = "vertex_create_buffer_from_buffer_ext";
    VertexBufferSource source{};
    const VertexFormat* format = nullptr;
    if (!FromBufferArguments(argc, args, 4, prefix, &source, &format)) return;
    // The range is not examined here: VertexBuffer_CreateFromSourceRange receives both numbers
    // widened to 64 bits and answers with a negative index when it makes no buffer.
    int64_t offset = Arg_GetInt32(args, 2);
    int64_t count = Arg_GetInt32(args, 3);
    int32_t index = VertexBuffer_CreateFromSourceRange(source, *format, offset, count);
    if (index < 0) {
        VM_ThrowError("%s: could not create vertex buffer", prefix);
        return;
    }
    Builtin_SetReal(result, index);
}

void F_VertexDeleteBuffer(BUILTIN_ARGS)
{
    (void)result;
    if (argc != 1) {
        VM_ThrowErrorText("vertex_delete_buffer: Illegal argument count");
        return;
    }
    // Deletion itself reports whether the index named a buffer, so no lookup is needed beforehand.
    if (!VertexBuffer_Delete(Arg_GetInt32(args, 0)))
        VM_ThrowErrorText("vertex_delete_buffer: Invalid vertex buffer specified");
}

// Reads two arguments without testing the count, unlike the routines that raise their own count
// error. The state change happens inside VertexBuffer_Begin; this function just words its
// refusals.
void F_VertexBegin(BUILTIN_ARGS)
{
    (void)result;
    (void)argc;
    int32_t index = Arg_GetInt32(args, 0);
    int32_t format = Arg_GetInt32(args, 1);
    switch (VertexBuffer_Begin(index, format)) {
    case VertexBeginStatus::BadBuffer:
        VM_ThrowErrorText("Illegal vertex buffer specified");
        break;
    case VertexBeginStatus::BadFormat:
        VM_ThrowErrorText("Illegal vertex format specified");
        break;
    case VertexBeginStatus::Ok:
        break;
    }
}

void F_VertexEnd(BUILTIN_ARGS)
{
    (void)result;
    (void)argc;
    // Ending can be refused while a vertex is still incomplete, that is, when some elements of the
    // format have not been written for it.
    switch (VertexBuffer_End(Arg_GetInt32(args, 0))) {
    case VertexEndStatus::BadBuffer:
        VM_ThrowErrorText("Illegal vertex buffer specified.");
        break;
    case VertexEndStatus::VertexUnfinished:
        VM_ThrowErrorText("Must finish writing vertex before end.");
        break;
    case VertexEndStatus::Ok:
        break;
    }
}

// ---- writers ----

const char* const kTooLarge = "VERTEX BUILDER: vertex buffer is too large";

// Shared by both steps of CheckedWrite, the test of the buffer and the write of the element. Ok
// raises nothing, so passing it is harmless.
void RaiseWriteError(VertexWriteStatus status)
{
    switch (status) {
    case VertexWriteStatus::BadBuffer:
        VM_ThrowErrorText("VERTEX BUILDER: Illegal vertex buffer specified.");
        break;
    case VertexWriteStatus::NotOpen:
        VM_ThrowErrorText("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        break;
    case VertexWriteStatus::FormatInvalid:
        VM_ThrowErrorText("VERTEX BUILDER: vertex format invalid\n\n");
        break;
    case VertexWriteStatus::NoSuchElement:
        VM_ThrowErrorText("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        break;
    case VertexWriteStatus::AlreadyWritten:
        VM_ThrowErrorText("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
        break;
    case VertexWriteStatus::TooLarge:
        VM_ThrowErrorText(kTooLarge);
        break;
    case VertexWriteStatus::Ok:
        break;
    }
}

// The element values of one writer call, read from the arguments after the buffer index.
struct ElementValues
{
    // Sixteen bytes hold the largest element written here, four floats. A writer with more values
    // would need a larger array.
    uint8_t bytes[16];
    // How many of the bytes count. FastWrite passes it on, while CheckedWrite leaves the length to
    // the element type.
    uint32_t size;
};

// Packs n floats one after another, starting at argument 1 because argument 0 is the buffer index.
// With n = 3, arguments 1 to 3 fill bytes 0 to 11 and size is 12. n must not exceed 4.
ElementValues Floats(const RValue* args, int n)
{
    ElementValues v{};
    for (int i = 0; i < n; ++i) {
        float f = Arg_GetFloat(args, 1 + i);
        std::memcpy(v.bytes + 4 * i, &f, 4);
    }
    v.size = static_cast<uint32_t>(4 * n);
    return v;
}

// Stores the word in the machine's own byte order, as a plain 32-bit write would.
ElementValues Word(uint32_t word)
{
    ElementValues v{};
    std::memcpy(v.bytes, &word, 4);
    v.size = 4;
    return v;
}

// Joins the low 24 bits of the colour with alpha as the top byte. The scaled alpha is truncated,
// not rounded: 0.5 gives 127.5 and then 127, so colour 0x0000FF becomes 0x7F0000FF.
uint32_t ColourWord(const RValue* args)
{
    uint32_t colour = Arg_GetUInt32(args, 1);
    float alpha = Arg_GetFloat(args, 2);
    float scaled = std::trunc(alpha * 255.0f);
    uint32_t a = 0;
    // Limits the value before the cast, since converting a float outside the range of the integer
    // type is undefined.
    if (scaled >= 255.0f)
        a = 255;
    else if (scaled > 0.0f)
        a = static_cast<uint32_t>(scaled); // NaN and negatives give 0
    return (colour & 0xFFFFFFu) | (a << 24);
}

ElementValues UByte4(const RValue* args)
{
    ElementValues v{};
    // Each value keeps its low eight bits rather than being clamped, so 300 is stored as 44.
    for (int i = 0; i < 4; ++i)
        v.bytes[i] = static_cast<uint8_t>(Arg_GetUInt32(args, 1 + i) & 0xFFu);
    v.size = 4;
    return v;
}

// What one writer writes: its name, argument count, the element it looks for (usage -1: by
// type only) and how its values are read.
struct WriterSpec
{
    const char* name;
    // Counts the buffer index too, so a writer of three floats has 4 here. The checked form
    // compares argc with it, and the argument counts in the tables below have to agree.
    int32_t argumentCount;
    int32_t usage;
    int32_t type;
    // Reads from argument 1 on and does not test the count itself, so the caller has to be sure
    // that enough arguments are present.
    ElementValues (*read)(const RValue* args);
};

// Both forms of a writer use the same spec, so they encode their values identically. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer in read.
const WriterSpec kPosition{"vertex_position", 3, VU_Position, VET_Float2, [](const RValue* a) { return Floats(a, 2); }};
const WriterSpec kPosition3D{"vertex_position_3d", 4, VU_Position, VET_Float3,
                             [](const RValue* a) { return Floats(a, 3); }};
const WriterSpec kColour{"vertex_colour", 3, VU_Colour, VET_Colour,
                         [](const RValue* a) { return Word(ColourWord(a)); }};
// Takes the finished word, alpha included, from a single argument, where vertex_colour builds it
// from a colour and an alpha.
const WriterSpec kArgb{"vertex_argb", 2, VU_Colour, VET_Colour,
                       [](const RValue* a) { return Word(Arg_GetUInt32(a, 1)); }};
const WriterSpec kTexcoord{"vertex_texcoord", 3, VU_TexCoord, VET_Float2, [](const RValue* a) { return Floats(a, 2); }};
const WriterSpec kNormal{"vertex_normal", 4, VU_Normal, VET_Float3, [](const RValue* a) { return Floats(a, 3); }};
const WriterSpec kFloat1{"vertex_float1", 2, -1, VET_Float1, [](const RValue* a) { return Floats(a, 1); }};
const WriterSpec kFloat2{"vertex_float2", 3, -1, VET_Float2, [](const RValue* a) { return Floats(a, 2); }};
const WriterSpec kFloat3{"vertex_float3", 4, -1, VET_Float3, [](const RValue* a) { return Floats(a, 3); }};
const WriterSpec kFloat4{"vertex_float4", 5, -1, VET_Float4, [](const RValue* a) { return Floats(a, 4); }};
const WriterSpec kUByte4{"vertex_ubyte4", 5, -1, VET_UByte4, UByte4};

// Works in a fixed order: count, buffer state, values, element. The count has to come first
// because read assumes its arguments exist, and the buffer is tested before its pointer is used.
// The result is 0 on success and on failure alike.
void CheckedWrite(const WriterSpec& w, RValue& result, int32_t argc, const RValue* args)
{
    Builtin_SetReal(result, 0);
    if (argc != w.argumentCount) {
        VM_ThrowErrorText("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* vb = nullptr;
    // Finds the buffer and tests its state in one step; vb is used below only when the status is
    // Ok.
    VertexWriteStatus status = VertexBuffer_CheckWrite(Arg_GetInt32(args, 0), &vb);
    if (status != VertexWriteStatus::Ok) {
        RaiseWriteError(status);
        return;
    }
    ElementValues values = w.read(args);
    // The usage writers warn about elements skipped over; the typed ones do not.
    status = VertexBuffer_WriteElement(vb, w.usage, w.type, values.bytes, w.usage >= 0 ? w.name : nullptr);
    // The second status covers what depends on the element, such as a type the format lacks or one
    // already written for this vertex.
    if (status != VertexWriteStatus::Ok) RaiseWriteError(status);
}

// Appends the bytes without naming an element: neither usage nor type is passed on, so the script
// has to make its calls in the order of the format. For a format of position then colour, calling
// them the other way round would store the colour bytes where the position belongs. Just the two
// statuses tested below raise an error.
void FastWrite(const WriterSpec& w, const RValue* args)
{
    ElementValues values = w.read(args);
    VertexWriteStatus status = VertexBuffer_Append(Arg_GetInt32(args, 0), values.bytes, values.size);
    if (status == VertexWriteStatus::BadBuffer)
        VM_ThrowErrorText("VERTEX BUILDER: Illegal vertex buffer specified.");
    else if (status == VertexWriteStatus::TooLarge)
        VM_ThrowErrorText(kTooLarge);
}

// Defines the checked and the fast routine for one spec. The fast one ignores argc and leaves
// result untouched, whereas the checked one sets it to 0.
#define WRITER_PAIR(checked, fast, spec)                                                                               \
    void checked(BUILTIN_ARGS)                                                                                         \
    {                                                                                                                  \
        CheckedWrite(spec, result, argc, args);                                                                        \
    }                                                                                                                  \
    void fast(BUILTIN_ARGS)                                                                                            \
    {                                                                                                                  \
        (void)result;                                                                                                  \
        (void)argc;                                                                                                    \
        FastWrite(spec, args);                                                                                         \
    }

WRITER_PAIR(F_VertexPosition, F_VertexPositionFast, kPosition)
WRITER_PAIR(F_VertexPosition3D, F_VertexPosition3DFast, kPosition3D)
WRITER_PAIR(F_VertexColour, F_VertexColourFast, kColour)
WRITER_PAIR(F_VertexArgb, F_VertexArgbFast, kArgb)
WRITER_PAIR(F_VertexTexcoord, F_VertexTexcoordFast, kTexcoord)
WRITER_PAIR(F_VertexNormal, F_VertexNormalFast, kNormal)
WRITER_PAIR(F_VertexFloat1, F_VertexFloat1Fast, kFloat1)
WRITER_PAIR(F_VertexFloat2, F_VertexFloat2Fast, kFloat2)
WRITER_PAIR(F_VertexFloat3, F_VertexFloat3Fast, kFloat3)
WRITER_PAIR(F_VertexFloat4, F_VertexFloat4Fast, kFloat4)
WRITER_PAIR(F_VertexUByte4, F_VertexUByte4Fast, kUByte4)

// ---- submit and freeze ----

void Submit(int32_t index, int32_t kind, const RValue* args)
{
    // Argument 2, the texture, is fetched as a number or a pointer, so it can carry a table index
    // as well as a reference. The messages here also serve the checked form, for refusals that its
    // own tests do not cover, such as an unsupported format.
    switch (VertexBuffer_Submit(index, kind, Arg_GetNumberOrPointer(args, 2))) {
    case VertexSubmitStatus::BadBuffer:
        VM_ThrowErrorText("vertex_submit: Illegal vertex buffer specified.");
        break;
    case VertexSubmitStatus::BadKind:
        VM_ThrowErrorText("vertex_submit: Primitive type error.");
        break;
    case VertexSubmitStatus::FormatInvalid:
        VM_ThrowErrorText("vertex_submit: vertex format invalid");
        break;
    case VertexSubmitStatus::FormatUnsupported:
        VM_ThrowErrorText("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                          "need position and colour)");
        break;
    case VertexSubmitStatus::Ok:
        break;
    }
}

// Tests the call before handing it to Submit, so that the script gets a more precise message. The
// result stays -1 even when the buffer was drawn.
void F_VertexSubmit(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (argc != 3) {
        VM_ThrowErrorText("vertex_submit: Illegal argument count");
        return;
    }
    int32_t index = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    const VertexBuffer* vb = VertexBuffer_Get(index);
    if (vb == nullptr) {
        VM_ThrowErrorText("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // A format of -1 marks a buffer with no finished vertex data. It is tested here so that the
    // script is told about the missing vertex_end rather than about an invalid format.
    if (vb->format == -1) {
        VM_ThrowErrorText("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    // Kinds run from 1 to 6, but a frozen buffer stops at 5: kind 6 is accepted for an unfrozen
    // buffer and refused once it has been frozen.
    int32_t lastKind = vb->frozen ? 5 : 6;
    if (kind < 1 || kind > lastKind) {
        VM_ThrowErrorText("vertex_submit: Primitive type error.");
        return;
    }
    Submit(index, kind, args);
}

// The fast form checks nothing itself; the worker still refuses what it cannot draw safely.
void F_VertexSubmitFast(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    Submit(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), args);
}

// Shared so that the checked and the fast form give the same text.
const char* const kFreezeNoFormat = "vertex_freeze: vertex format invalid";

void F_VertexFreeze(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (argc != 1) {
        VM_ThrowErrorText("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
    // Freezing twice is an error in this form and gives the same message as an unknown index.
    if (vb == nullptr || vb->frozen) {
        VM_ThrowErrorText("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // writingFormat differs from -1 while the buffer is between vertex_begin and vertex_end.
    // Freezing is refused then, as the vertex data is not complete.
    if (vb->writingFormat != -1) {
        VM_ThrowErrorText("vertex_freeze: must end the vertex builder first");
        return;
    }
    // The format is looked up again because the buffer holds an id, not a pointer, and the id has
    // to resolve at the time of freezing.
    if (VertexFormat_Find(vb->format) == nullptr) {
        VM_ThrowErrorText(kFreezeNoFormat);
        return;
    }
    vb->Freeze();
}

// Freezes without the checking form's checks; a missing buffer is still refused and a frozen
// one is left as it is.
void F_VertexFreezeFast(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (vb == nullptr) {
        VM_ThrowErrorText("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Comes before the format lookup, so freezing a frozen buffer again raises nothing, whatever
    // its format id now resolves to.
    if (vb->frozen) return;
    if (VertexFormat_Find(vb->format) == nullptr) {
        VM_ThrowErrorText(kFreezeNoFormat);
        return;
    }
    vb->Freeze();
}

// ---- queries ----

void F_VertexGetNumber(BUILTIN_ARGS)
{
    // Here the fallback is 0, so a failed query reads as an empty buffer rather than as -1.
    Builtin_SetReal(result, 0);
    if (argc != 1) {
        VM_ThrowErrorText("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (vb == nullptr) {
        VM_ThrowErrorText("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    Builtin_SetReal(result, vb->vertexCount);
}

void F_VertexGetBufferSize(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    const VertexBuffer* vb = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (vb == nullptr) {
        VM_ThrowErrorText("Vertex Buffer index is out of range");
        return;
    }
    // The buffer's capacity, not a size worked out from the vertices written: an empty buffer and
    // a partly filled one of equal capacity give the same answer.
    Builtin_SetReal(result, vb->capacity);
}

#undef WRITER_PAIR

// The rows with BUILTIN_OWN_COUNT_TEXT are those whose routine tests argc and words the error
// itself; the rows without it belong to routines that ignore argc. A new row should follow the
// same split. Both spellings of colour lead to one routine.
const BuiltinTableEntry kTable[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_VertexPosition, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_position_3d", F_VertexPosition3D, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_colour", F_VertexColour, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_color", F_VertexColour, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_argb", F_VertexArgb, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_texcoord", F_VertexTexcoord, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_normal", F_VertexNormal, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_float1", F_VertexFloat1, 2, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_float2", F_VertexFloat2, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_float3", F_VertexFloat3, 4, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_float4", F_VertexFloat4, 5, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_ubyte4", F_VertexUByte4, 5, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_submit", F_VertexSubmit, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_freeze", F_VertexFreeze, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_get_number", F_VertexGetNumber, 1, 1, BUILTIN_OWN_COUNT_TEXT},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1},
};

// Holds the writers, submit and freeze; the other functions have a single form. Names must match
// those in kTable exactly, because the two forms are paired by name.
const BuiltinTableEntry kFastTable[] = {
    {"vertex_position", F_VertexPositionFast, 3}, {"vertex_position_3d", F_VertexPosition3DFast, 4},
    {"vertex_colour", F_VertexColourFast, 3},     {"vertex_color", F_VertexColourFast, 3},
    {"vertex_argb", F_VertexArgbFast, 2},         {"vertex_texcoord", F_VertexTexcoordFast, 3},
    {"vertex_normal", F_VertexNormalFast, 4},     {"vertex_float1", F_VertexFloat1Fast, 2},
    {"vertex_float2", F_VertexFloat2Fast, 3},     {"vertex_float3", F_VertexFloat3Fast, 4},
    {"vertex_float4", F_VertexFloat4Fast, 5},     {"vertex_ubyte4", F_VertexUByte4Fast, 5},
    {"vertex_submit", F_VertexSubmitFast, 3},     {"vertex_freeze", F_VertexFreezeFast, 1},
};

// An exact, case-sensitive search from the front that returns null when the name is absent. The
// result points into the table itself, so it stays valid for the whole run.
const BuiltinTableEntry* FindIn(const BuiltinTableEntry* table, size_t count, const char* name)
{
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

} // namespace

// Gives out the static table itself, so the caller must not free it; count is written without a
// test and must not be null.
const BuiltinTableEntry* VertexBuffer_BuiltinTable(size_t* count)
{
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

const BuiltinTableEntry* VertexBuffer_FastBuiltinTable(size_t* count)
{
    *count = sizeof kFastTable / sizeof kFastTable[0];
    return kFastTable;
}

// Adds the checked rows. This has to happen before VertexBuffer_SelectWriters, which replaces rows
// instead of adding them.
void InitVertexBufferFunctions()
{
    Code_Function_AddTable(kTable);
}

void VertexBuffer_SelectWriters(bool validating)
{
    // The fast writers check nothing, their count included: they are never handed too few arguments.
    for (const BuiltinTableEntry& fast : kFastTable) {
        const BuiltinTableEntry* checked = FindIn(kTable, sizeof kTable / sizeof kTable[0], fast.name);
        // Writes a row for each name in the fast table in both modes, so the choice can be
        // switched back and forth. A fast row without a checked partner would be installed even
        // when validating.
        Code_Function_ReplaceRow(validating && checked != nullptr ? *checked : fast);
    }
}

BuiltinRoutine VertexBuffer_FindBuiltin(const char* name, bool validating)
{
    // A name without a fast form falls through to the checked table: vertex_position gives the
    // fast writer here, while vertex_begin is found below. An unknown name gives null in both
    // modes.
    if (!validating) {
        if (const BuiltinTableEntry* r = FindIn(kFastTable, sizeof kFastTable / sizeof kFastTable[0], name))
            return r->routine;
    }
    const BuiltinTableEntry* r = FindIn(kTable, sizeof kTable / sizeof kTable[0], name);
    return r != nullptr ? r->routine : nullptr;
}
