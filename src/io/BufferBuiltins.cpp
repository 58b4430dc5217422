/*
 * Implements the buffer_* script functions and registers them by name. The functions convert their
 * script arguments, look buffers up by index, call the matching IBuffer or BufferAsync operation
 * and store an answer in result. Many set a fallback result first, so a return after an error
 * leaves that value for the script. Reading and writing have a short path for plain reals and fall
 * back to a checked one that raises the messages. InitBufferFunctions also gives the vertex buffer
 * code a way to find script buffers, and InitBufferAsyncFunctions clears pending async work before
 * adding its table.
 */
#include "io/BufferBuiltins.h"

#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "io/Buffer.h"
#include "io/BufferAsync.h"
#include "io/BufferTable.h"
#include "render/Surfaces.h"
#include "render/VertexBuffers.h"
#include "render/VertexFormat.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"

namespace {

// The buffer of argument `at`, or null after "Illegal Buffer Index %d".
[[gnu::noinline, gnu::cold]] void RaiseBufferIndex(const char* format, int32_t index)
{
    VM_ThrowError(format, index);
}

// A null return means the error has already been raised, so callers just return. The format must
// take exactly one integer, the index. Raising sits in a separate cold function, which keeps this
// inlined path small.
inline IBuffer* BufferArg(RValue* args, int at, const char* format = "Illegal Buffer Index %d")
{
    int32_t index = Arg_GetInt32(args, at);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) RaiseBufferIndex(format, index);
    return b;
}

// The index of an argument of a numeric kind, or -1 for every other kind (no message).
int32_t QuietIndex(const RValue* v)
{
    // Only the listed kinds are converted; an undefined argument, for example, gives -1 without a
    // call to Arg_GetInt32.
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return Arg_GetInt32(v, 0);
    default:
        return -1;
    }
}

bool SurfaceArg(RValue* args, int at, int32_t* id)
{
    *id = Arg_GetInt32(args, at);
    if (Surface_Exists(*id)) return true;
    VM_ThrowError("surface does not exist %d", *id);
    return false;
}

void F_BufferCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t size = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    int32_t alignment = Arg_GetInt32(args, 2);
    if (size < 0 || size > BUFFER_MAX_SIZE) {
        VM_ThrowError("buffer_create: Illegal size %d", size);
        return;
    }
    if (alignment < 1 || alignment > 1024) {
        VM_ThrowError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    Builtin_SetReal(result, Buffer_Create(size, kind, alignment));
}

// A missing buffer is ignored without a message. A buffer with references is kept and an error
// raised: a pending buffer_load_async holds one, so its target cannot be deleted before the load
// completes.
void F_BufferDelete(BUILTIN_ARGS)
{
    int32_t index = Arg_GetInt32(args, 0);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return;
    if (b->RefCount() > 0) {
        VM_ThrowError("Cannot delete buffer, it's in use by %d others", b->RefCount());
        return;
    }
    Buffer_Free(index);
}

// Every case but a value written inline: the checks and messages in their order.
[[gnu::noinline]] void BufferWriteChecked(RValue& result, RValue* args)
{
    Builtin_SetReal(result, -1);
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const int32_t type = Arg_GetInt32(args, 1);
    if (RValue_Kind(&args[2]) == KIND_REAL && b->WriteRealInline(type, args[2].real)) {
        // Builtin_SetReal above already made the result a real, so only the number has to change.
        result.real = 0;
        return;
    }
    Builtin_SetReal(result, b->Write(type, &args[2]));
}

// Tests the three kinds with a single comparison by OR-ing them, which depends on KIND_REAL being
// 0: any other kind then leaves a bit set. When WriteRealInline refuses, the checked path tries it
// again, so a refusal must not have moved or changed the buffer.
void F_BufferWrite(BUILTIN_ARGS)
{
    // Three reals, a buffer that exists and a value written inline: no message can be raised on the way, so the
    // result is set once, to what the checked path gives.
    if (((args[0].kind | args[1].kind | args[2].kind) & RVALUE_KIND_MASK) == KIND_REAL) {
        IBuffer* b = Buffer_Get(Arg_RealToInt32(args[0].real));
        if (b != nullptr && b->WriteRealInline(Arg_RealToInt32(args[1].real), args[2].real)) {
            Builtin_SetReal(result, 0);
            return;
        }
    }
    BufferWriteChecked(result, args);
}

[[gnu::noinline]] void BufferReadChecked(RValue& result, RValue* args)
{
    Builtin_SetReal(result, 0);
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const int32_t type = Arg_GetInt32(args, 1);
    if (b->ReadInline(type, &result)) return;
    // -3 is also a legal value to read, so it counts as the out-of-range mark only together with a
    // nonzero return from Read. The mark is replaced by 0 before the error is raised.
    if (b->Read(type, &result) != 0 && RValue_Kind(&result) == KIND_REAL && result.real == -3.0) {
        Builtin_SetReal(result, 0);
        VM_ThrowError("Attempting to read from outside the buffer, returning 0");
    }
}

void F_BufferRead(BUILTIN_ARGS)
{
    // Two reals, a result that holds nothing to give back (as the built-in calls leave it), a buffer that exists
    // and a value read inline: the result is set once, to what the checked path gives, and nothing is called.
    const uint32_t resultKind = result.kind & RVALUE_KIND_MASK;
    // The subtraction is unsigned, so one comparison covers the range from KIND_STRING to
    // KIND_PTR: a kind below KIND_STRING wraps round to a huge number and passes, as does one
    // above KIND_PTR. Results inside the range go to the checked path, which first sets them
    // through Builtin_SetReal.
    if (((args[0].kind | args[1].kind) & RVALUE_KIND_MASK) == KIND_REAL &&
        resultKind - KIND_STRING > KIND_PTR - KIND_STRING) {
        IBuffer* b = Buffer_Get(Arg_RealToInt32(args[0].real));
        if (b != nullptr && b->ReadInlineOverEmpty(Arg_RealToInt32(args[1].real), &result)) return;
    }
    BufferReadChecked(result, args);
}

void F_BufferPoke(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    // Read in its own statement so that argument 1 is converted before argument 2; C++ does not
    // fix the order in which the arguments of one call are evaluated.
    int32_t offset = Arg_GetInt32(args, 1);
    b->Poke(offset, Arg_GetInt32(args, 2), &args[3]);
}

void F_BufferPeek(BUILTIN_ARGS)
{
    // Frees what result held before it is overwritten. Undefined then remains as the answer if the
    // buffer is missing.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t offset = Arg_GetInt32(args, 1);
    b->Peek(offset, Arg_GetInt32(args, 2), &result);
}

void F_BufferSeek(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t base = Arg_GetInt32(args, 1);
    Builtin_SetReal(result, b->Seek(base, Arg_GetInt32(args, 2)));
}

void F_BufferTell(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (IBuffer* b = BufferArg(args, 0)) Builtin_SetReal(result, b->Position());
}

void F_BufferGetSize(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (IBuffer* b = BufferArg(args, 0)) Builtin_SetReal(result, b->Size());
}

void F_BufferGetType(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // Uses the quiet lookup, so a missing buffer gives -1 with no error, unlike buffer_get_size.
    if (IBuffer* b = Buffer_Get(QuietIndex(&args[0]))) Builtin_SetReal(result, b->Kind());
}

void F_BufferGetAlignment(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    if (IBuffer* b = Buffer_Get(QuietIndex(&args[0]))) Builtin_SetReal(result, b->Alignment());
}

void F_BufferExists(BUILTIN_ARGS)
{
    RValue_Free(&result);
    result = RValue_MakeBool(Buffer_Get(QuietIndex(&args[0])) != nullptr);
}

void F_BufferGetAddress(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    RValue_Free(&result);
    // This is the buffer's own data pointer, not a copy, and no reference is taken, so holding it
    // does not stop buffer_delete.
    result = RValue_MakePtr(b->Data());
}

void F_BufferSizeof(BUILTIN_ARGS)
{
    Builtin_SetReal(result, Buffer_SizeOfType(Arg_GetInt32(args, 0)));
}

void F_BufferResize(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t size = Arg_GetInt32(args, 1);
    if (b->Resize(size) < 0) VM_ThrowError("buffer_resize: Illegal size %d", size);
}

void F_BufferSetUsedSize(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t size = Arg_GetInt32(args, 1);
    if (size < 0) {
        VM_ThrowError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    b->MarkUsed(size);
}

void F_BufferFill(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t offset = Arg_GetInt32(args, 1);
    int32_t type = Arg_GetInt32(args, 2);
    // The script order is buffer, offset, type, value, size, while Fill takes the size second, so
    // argument 4 is passed ahead of argument 3.
    b->Fill(offset, Arg_GetInt32(args, 4), type, &args[3], -1, true);
}

void F_BufferCopy(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    IBuffer* source = BufferArg(args, 0, "Illegal Source Buffer Index %d");
    if (source == nullptr) return;
    IBuffer* destination = BufferArg(args, 3, "Illegal Destination Buffer Index %d");
    if (destination == nullptr) return;
    if (source == destination) {
        VM_ThrowError("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), destination, Arg_GetInt32(args, 4));
}

void F_BufferSave(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    if (IBuffer* b = BufferArg(args, 0)) b->Save(Arg_GetString(args, 1), 0, -1);
}

void F_BufferSaveExt(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    b->Save(name, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

void F_BufferLoad(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    const char* name = Arg_GetString(args, 0);
    // Starts with no bytes and the growing kind, so the file decides the size. Until Buffer_Adopt
    // takes it, this function owns the buffer and must delete it on failure.
    auto* b = new Buffer_Standard(0, BUFFER_GROW, 1);
    if (b->Load(name, 0, -1, 0) == 0) {
        delete b;
        DiagnosticConsole.Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    Builtin_SetReal(result, Buffer_Adopt(b));
}

void F_BufferLoadExt(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    b->Load(name, 0, -1, Arg_GetInt32(args, 2));
}

void F_BufferLoadPartial(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    // Arguments 2 and 3 pick the part of the file, argument 4 the place in the buffer.
    b->Load(name, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

// md5, sha1, crc32 and base64 of a range: (buffer, offset, size).
template <void (IBuffer::*Op)(RValue*, int32_t, int32_t)> void RangeText(RValue& result, RValue* args)
{
    // Op writes the result itself. With no buffer it is not called, and the result stays as it was
    // passed in.
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    int32_t offset = Arg_GetInt32(args, 1);
    (b->*Op)(&result, offset, Arg_GetInt32(args, 2));
}

void F_BufferMd5(BUILTIN_ARGS)
{
    RangeText<&IBuffer::MD5>(result, args);
}

void F_BufferSha1(BUILTIN_ARGS)
{
    RangeText<&IBuffer::SHA1>(result, args);
}

void F_BufferCrc32(BUILTIN_ARGS)
{
    RangeText<&IBuffer::CRC32>(result, args);
}

void F_BufferBase64Encode(BUILTIN_ARGS)
{
    RangeText<&IBuffer::Base64Encode>(result, args);
}

void F_BufferBase64Decode(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    // As in buffer_load, an empty growing buffer takes the data and is deleted if nothing was
    // decoded; here the failure shows only as -1, with no console line.
    auto* b = new Buffer_Standard(0, BUFFER_GROW, 1);
    if (b->Base64Decode(Arg_GetString(args, 0), 0, -1) == 0) {
        delete b;
        return;
    }
    Builtin_SetReal(result, Buffer_Adopt(b));
}

void F_BufferBase64DecodeExt(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    if (b == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    b->Base64Decode(text, Arg_GetInt32(args, 2), -1);
}

void F_BufferGetSurface(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    int32_t surface = 0;
    if (b == nullptr || !SurfaceArg(args, 1, &surface)) return;
    // GetSurface takes no offset, so the buffer's position has to carry it. The previous position
    // is not restored afterwards.
    b->Seek(BUFFER_SEEK_START, Arg_GetInt32(args, 2));
    b->GetSurface(surface);
}

void F_BufferSetSurface(BUILTIN_ARGS)
{
    IBuffer* b = BufferArg(args, 0);
    int32_t surface = 0;
    if (b == nullptr || !SurfaceArg(args, 1, &surface)) return;
    // The offset goes along as an argument here, so no Seek is needed first.
    b->SetSurface(surface, Arg_GetInt32(args, 2));
}

// A new buffer of the source's kind and alignment holding a block made from the source; -1 for none.
void AdoptBlock(RValue& result, IBuffer* source, uint8_t* block, int32_t length)
{
    // The caller must have set result to -1 beforehand, since this early return leaves it
    // untouched. A block of length 0 still has to be freed.
    if (block == nullptr || length == 0) {
        if (block != nullptr) MM_FREE(block);
        return;
    }
    // Decides who frees the block. For a fast buffer the memory is freed below, so the new buffer
    // must have its own copy; for any other kind the flag is true and the block is left to the new
    // buffer. Freeing it in that case too would leave the buffer with dead memory.
    bool fast = source->Kind() == BUFFER_FAST;
    Builtin_SetReal(result, Buffer_CreateFromMemory(block, length, !fast, source->Kind(), source->Alignment()));
    if (fast) MM_FREE(block);
}

void F_BufferCompress(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    IBuffer* b = Buffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr) {
        VM_ThrowError("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    int32_t offset = Arg_GetInt32(args, 1);
    uint8_t* block = b->Compress(offset, Arg_GetInt32(args, 2), &length);
    AdoptBlock(result, b, block, length);
}

void F_BufferDecompress(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    IBuffer* b = Buffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr) {
        VM_ThrowError("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    uint8_t* block = b->Decompress(&length);
    AdoptBlock(result, b, block, length);
}

// ---- vertex buffers ----

// The vertex buffer's bytes and stride after the shared checks; null after the message.
struct VertexSource
{
    VertexBuffer* vb = nullptr;
    int32_t stride = 0;
};

void F_BufferCopyFromVertexBuffer(BUILTIN_ARGS)
{
    int32_t vbIndex = Arg_GetInt32(args, 0);
    int32_t start = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    int32_t destinationIndex = Arg_GetInt32(args, 3);
    int32_t destinationOffset = Arg_GetInt32(args, 4);
    VertexBuffer* vb = VertexBuffer_Get(vbIndex);
    const char* p = "buffer_copy_from_vertex_buffer: ";
    if (vb == nullptr) return VM_ThrowError("%sIllegal Vertex Buffer Index", p);
    if (vb->frozen) return VM_ThrowError("%sCan't copy from frozen vertex buffer.", p);
    // A negative format is treated like an empty buffer, so VertexFormat_Find is only asked for
    // formats of 0 or more.
    if (vb->vertexCount == 0 || vb->format < 0) return VM_ThrowError("%sCan't copy from empty vertex buffer.", p);
    if (count <= 0) return VM_ThrowError("%sSpecified number of verts invalid.", p);
    int32_t vertices = static_cast<int32_t>(vb->vertexCount);
    if (start < 0 || start >= vertices) return VM_ThrowError("%sSpecified start vertex out of range.", p);
    // start is below vertices here, so vertices - start is at least 1 and cannot overflow as start
    // + count could. With 10 vertices, start 7 and count 5, count becomes 3; at a stride of 20 the
    // copy takes 60 bytes from offset 140.
    if (count > vertices - start) count = vertices - start;
    VertexFormat* format = VertexFormat_Find(vb->format);
    if (format == nullptr || format->stride <= 0) return VM_ThrowError("%svertex format is invalid.", p);
    IBuffer* destination = Buffer_Get(destinationIndex);
    if (destination == nullptr) return VM_ThrowError("%sIllegal Destination Buffer Index", p);
    int64_t total = int64_t{format->stride} * vertices;
    if (total > vb->length || total > INT32_MAX) total = vb->length; // never past the bytes written
    // The two flags before the last follow the destination: growth for a BUFFER_GROW buffer or one
    // of size 0, wrapping for BUFFER_WRAP.
    IBuffer_CopyMemory(destination, vb->data, static_cast<int32_t>(total), format->stride * start,
                       format->stride * count, destinationOffset,
                       destination->Kind() == BUFFER_GROW || destination->Size() == 0,
                       destination->Kind() == BUFFER_WRAP, false);
}

// Shared body of the plain and _ext functions. All the vertex checks come before Buffer_Create, so
// a refused call leaves no new buffer behind and the result at -1.
void CreateFromVertexBuffer(RValue& result, RValue* args, bool ranged)
{
    Builtin_SetReal(result, -1);
    int32_t vbIndex = Arg_GetInt32(args, 0);
    int32_t kind = Arg_GetInt32(args, 1);
    int32_t alignment = Arg_GetInt32(args, 2);
    const char* p = ranged ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    VertexBuffer* vb = VertexBuffer_Get(vbIndex);
    if (vb == nullptr) return VM_ThrowError("%sSpecified vertex buffer doesn't exist.", p);
    if (vb->frozen) return VM_ThrowError("%sCan't create buffer from frozen vertex buffer.", p);
    if (vb->vertexCount == 0 || vb->format < 0)
        return VM_ThrowError("%sCan't create buffer from empty vertex buffer.", p);
    if (alignment < 1 || alignment > 1024) return VM_ThrowError("%sIllegal alignment size", p);
    int32_t vertices = static_cast<int32_t>(vb->vertexCount);
    int32_t start = 0;
    int32_t count = vertices;
    // The plain function is registered with three arguments, so arguments 3 and 4 may be read only
    // when ranged is set.
    if (ranged) {
        start = Arg_GetInt32(args, 3);
        count = Arg_GetInt32(args, 4);
        if (count <= 0) return VM_ThrowError("%sSpecified number of verts invalid.", p);
        if (start < 0 || start >= vertices) return VM_ThrowError("%sSpecified start vertex out of range.", p);
        if (count > vertices - start) count = vertices - start;
    }
    VertexFormat* format = VertexFormat_Find(vb->format);
    if (format == nullptr || format->stride <= 0) return VM_ThrowError("%svertex format is invalid.", p);
    int64_t total = int64_t{format->stride} * vertices;
    int64_t size = int64_t{format->stride} * count;
    // Where buffer_copy_from_vertex_buffer trims a total beyond the written length, this refuses
    // the call. size is held to BUFFER_MAX_SIZE as well, and its cast to 32 bits below relies on
    // that limit.
    if (total > vb->length || size > BUFFER_MAX_SIZE) return VM_ThrowError("%svertex format is invalid.", p);
    // Exactly as large as the chosen vertices: 100 vertices with stride 24, start 90 and count 50
    // give count 10, so 240 bytes read from offset 2160. The copy therefore needs neither growth
    // nor wrapping.
    int32_t index = Buffer_Create(static_cast<int32_t>(size), kind, alignment);
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return VM_ThrowError("buffer_create_from_vertex_buffer: Error occurred created buffer");
    Builtin_SetReal(result, index);
    IBuffer_CopyMemory(b, vb->data, static_cast<int32_t>(total), format->stride * start, static_cast<int32_t>(size), 0,
                       false, false, false);
}

void F_BufferCreateFromVertexBuffer(BUILTIN_ARGS)
{
    CreateFromVertexBuffer(result, args, false);
}

void F_BufferCreateFromVertexBufferExt(BUILTIN_ARGS)
{
    CreateFromVertexBuffer(result, args, true);
}

void F_BufferSaveAsync(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t buffer = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    int32_t offset = Arg_GetInt32(args, 2);
    // The bytes are copied inside BufferAsync_Save, so the script may change or delete the buffer
    // as soon as this returns.
    Builtin_SetReal(result, BufferAsync_Save(buffer, name, offset, Arg_GetInt32(args, 3)));
}

void F_BufferLoadAsync(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t buffer = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    int32_t offset = Arg_GetInt32(args, 2);
    Builtin_SetReal(result, BufferAsync_Load(buffer, name, offset, Arg_GetInt32(args, 3)));
}

void F_BufferAsyncGroupBegin(BUILTIN_ARGS)
{
    BufferAsync_GroupBegin(Arg_GetString(args, 0));
}

void F_BufferAsyncGroupEnd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, BufferAsync_GroupEnd());
}

void F_BufferAsyncGroupOption(BUILTIN_ARGS)
{
    Builtin_SetReal(result, 0);
    // An option that is not a string becomes null, which BufferAsync_GroupOption answers with 0
    // and no message.
    const char* option = RValue_Kind(&args[0]) == KIND_STRING ? Arg_GetString(args, 0) : nullptr;
    Builtin_SetReal(result, BufferAsync_GroupOption(option, &args[1]));
}

// The lookup that InitBufferFunctions hands to the vertex buffer code. out is filled only when the
// buffer exists, and data is the buffer's own pointer, given out without a reference being taken.
bool FindSource(int32_t index, VertexBufferSource* out)
{
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    out->data = b->Data();
    out->size = static_cast<uint32_t>(b->Size());
    out->used = static_cast<uint32_t>(b->UsedSize());
    out->wraps = b->Kind() == BUFFER_WRAP;
    return true;
}

} // namespace

const BuiltinTableEntry* Buffer_BuiltinTable(size_t* count)
{
    // The number is the argument count. The functions index args directly, so it must cover the
    // highest index used: buffer_copy reads args[0] to args[4] and therefore has 5. Being static,
    // the table stays valid after the return.
    static const BuiltinTableEntry table[] = {
        {"buffer_create", F_BufferCreate, 3},
        {"buffer_delete", F_BufferDelete, 1},
        {"buffer_write", F_BufferWrite, 3},
        {"buffer_read", F_BufferRead, 2},
        {"buffer_poke", F_BufferPoke, 4},
        {"buffer_peek", F_BufferPeek, 3},
        {"buffer_seek", F_BufferSeek, 3},
        {"buffer_tell", F_BufferTell, 1},
        {"buffer_get_size", F_BufferGetSize, 1},
        {"buffer_get_type", F_BufferGetType, 1},
        {"buffer_get_alignment", F_BufferGetAlignment, 1},
        {"buffer_exists", F_BufferExists, 1},
        {"buffer_get_address", F_BufferGetAddress, 1},
        {"buffer_sizeof", F_BufferSizeof, 1},
        {"buffer_resize", F_BufferResize, 2},
        {"buffer_set_used_size", F_BufferSetUsedSize, 2},
        {"buffer_fill", F_BufferFill, 5},
        {"buffer_copy", F_BufferCopy, 5},
        {"buffer_save", F_BufferSave, 2},
        {"buffer_save_ext", F_BufferSaveExt, 4},
        {"buffer_load", F_BufferLoad, 1},
        {"buffer_load_ext", F_BufferLoadExt, 3},
        {"buffer_load_partial", F_BufferLoadPartial, 5},
        {"buffer_md5", F_BufferMd5, 3},
        {"buffer_sha1", F_BufferSha1, 3},
        {"buffer_crc32", F_BufferCrc32, 3},
        {"buffer_base64_encode", F_BufferBase64Encode, 3},
        {"buffer_base64_decode", F_BufferBase64Decode, 1},
        {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
        {"buffer_get_surface", F_BufferGetSurface, 3},
        {"buffer_set_surface", F_BufferSetSurface, 3},
        {"buffer_compress", F_BufferCompress, 3},
        {"buffer_decompress", F_BufferDecompress, 1},
        {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
        {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
        {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

const BuiltinTableEntry* Buffer_AsyncBuiltinTable(size_t* count)
{
    static const BuiltinTableEntry table[] = {
        {"buffer_save_async", F_BufferSaveAsync, 4},
        {"buffer_load_async", F_BufferLoadAsync, 4},
        {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
        {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
        {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

void InitBufferAsyncFunctions()
{
    // Drops a group left open earlier, and releases its loads' references, before the async
    // functions are registered.
    BufferAsync_Reset();
    size_t count = 0;
    const BuiltinTableEntry* table = Buffer_AsyncBuiltinTable(&count);
    Code_Function_AddTable(table, count);
}

void InitBufferFunctions()
{
    // Lets the vertex buffer code reach script buffers by index through FindSource.
    VertexBuffer_SetSourceFinder(FindSource);
    size_t count = 0;
    const BuiltinTableEntry* table = Buffer_BuiltinTable(&count);
    Code_Function_AddTable(table, count);
}
