/*
 * Turns the containers into hex text and back. A writer puts a version word, the sizes and the
 * values into a CStream and returns its hex form. A reader decodes the hex, derives the layout
 * from the version word, and lets a ValueReader load the values into a batch of native locals,
 * checking lengths and nesting on the way. Lists, stacks, queues, priority queues and grids are
 * changed only after that succeeds, so a text refused during decoding leaves them as they were.
 * Maps differ: they are cleared first, and they also accept an older colon-separated form.
 */
#include "library/DsTextFormat.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/Console.h"
#include "core/GCHeap.h"
#include "core/HeldValues.h"
#include "core/MemoryManager.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "library/DsGCProxy.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsSlots.h"
#include "library/DsStack.h"
#include "library/DsTables.h"
#include "library/Stream.h"

// ------------------------------------------------------------------ values

namespace {

// Writes a kind word and then the payload that kind needs, calling itself for array elements with
// depth one higher. A real takes 4 + 8 = 12 bytes; an array of two reals takes 4 + 4 + 2 * 12 =
// 32.
void WriteValueAt(CStream* stream, const RValue* value, int32_t depth)
{
    uint32_t kind = value->kind & RVALUE_KIND_MASK;
    if (kind == KIND_ARRAY && depth >= DS_TEXT_MAX_DEPTH) {
        // An array nested deeper than any reader accepts (or one that holds itself) ends as undefined.
        stream->WriteInt32(KIND_UNDEFINED);
        return;
    }
    stream->WriteInt32(static_cast<int32_t>(kind));
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        stream->WriteDouble(value->real);
        break;
    case KIND_STRING:
        if (value->str != nullptr && value->str->m_text != nullptr)
            stream->WriteString(value->str->m_text, value->str->m_length);
        else
            stream->WriteString(nullptr);
        break;
    case KIND_ARRAY: {
        RefDynamicArrayOfRValue* a = value->arr;
        // A missing array object is written like an empty one, with length 0.
        int32_t n = a != nullptr ? a->m_length : 0;
        stream->WriteInt32(n);
        for (int32_t i = 0; i < n; ++i)
            WriteValueAt(stream, &a->m_elements[i], depth + 1);
        break;
    }
    case KIND_PTR:
    case KIND_INT64:
        stream->WriteInt64(value->v64);
        break;
    case KIND_INT32:
        stream->WriteInt32(value->v32);
        break;
    // Undefined is its kind word alone, which makes 4 bytes the smallest value in this layout.
    case KIND_UNDEFINED:
        break;
    // The kind word is already out and no payload follows. The reader takes no payload for a kind
    // it does not know either, so the values after this one stay aligned.
    default:
        OutputConsole.Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(value->kind));
        break;
    }
}

// Reads fields and values with every length checked against the bytes left; the first shortfall marks the
// read failed and every later read gives zeros.
class ValueReader
{
public:
    ValueReader(CStream* stream, int32_t layout) : m_stream(stream), m_layout(layout) {}

    bool ok = true;

    // Once ok is false it stays false, so a caller may read several fields in a row and test ok
    // once at the end.
    bool Need(int64_t bytes)
    {
        if (!ok) return false;
        if (m_stream->Remaining() < bytes) ok = false;
        return ok;
    }
    int32_t Int32() { return Need(4) ? m_stream->ReadInt32() : 0; }
    int64_t Int64() { return Need(8) ? m_stream->ReadInt64() : 0; }
    double Double() { return Need(8) ? m_stream->ReadDouble() : 0.0; }
    // A count of values that follow: each needs at least minBytes, so a count the rest of the text cannot hold
    // is refused before anything is sized by it.
    int32_t Count(int64_t minBytes)
    {
        int32_t n = Int32();
        if (!ok) return 0;
        // The product is formed in 64 bits because a large count times 16 would not fit in 32.
        // With 100 bytes left and a minimum of 4, a count of 25 passes and 26 is refused.
        if (n < 0 || static_cast<int64_t>(n) * minBytes > m_stream->Remaining()) {
            ok = false;
            return 0;
        }
        return n;
    }
    // A legacy value carries a kind (4), a double (8) and a string length (4) whatever its kind,
    // so at least 16 bytes. In the other layouts a value can be a bare kind word of 4.
    int64_t MinValueBytes() const { return m_layout == DS_LAYOUT_LEGACY ? 16 : 4; }

    // An int32 length and then that many bytes. A length of 0 is valid and gives an empty string;
    // a negative one, or one beyond the bytes left, fails the read.
    void String(RValue* destination)
    {
        int32_t length = Int32();
        if (!ok) return;
        if (length < 0 || length > m_stream->Remaining()) {
            ok = false;
            return;
        }
        RefString* s =
            RefString::Create(reinterpret_cast<const char*>(m_stream->Data() + m_stream->GetPosition()), length);
        // The bytes were taken directly from the stream's buffer, which does not move the
        // position, so it is advanced by hand to the next field.
        m_stream->Seek(length, 1);
        RValue_TakeString(destination, s);
        destination->kind = KIND_STRING;
        destination->flags = 0;
    }

    // An array of `count` values read in this layout.
    void ArrayOf(RValue* destination, int32_t count, int32_t depth)
    {
        RValue_MakeNewArray(destination);
        RefDynamicArrayOfRValue* a = destination->arr;
        // A count of 0 skips the resize and leaves the new, empty array. Callers get the count
        // from Count, so its size is already bounded by the text.
        if (count > 0 && !a->Resize(count)) {
            ok = false;
            return;
        }
        // The elements are stored with this array as their owner, in place of the owner set
        // outside; the scope ends with the method.
        GCOwnerScope owner(a);
        for (int32_t i = 0; i < count && ok; ++i)
            Value(&a->m_elements[i], depth + 1);
    }

    // An array of n row arrays, each an int32 count and that many values.
    void Rows(RValue* destination, int32_t rows, int32_t depth)
    {
        RValue_MakeNewArray(destination);
        RefDynamicArrayOfRValue* a = destination->arr;
        if (rows > 0 && !a->Resize(rows)) {
            ok = false;
            return;
        }
        GCOwnerScope owner(a);
        for (int32_t r = 0; r < rows && ok; ++r) {
            int32_t count = Count(MinValueBytes());
            if (!ok) return;
            // A row is itself an array one level down, so its values sit at depth + 2, and a
            // two-level array uses up two levels of the nesting limit.
            ArrayOf(&a->m_elements[r], count, depth + 1);
        }
    }

    // Reads one value in the reader's layout. The destination must hold a valid value on entry,
    // because it is released first. On failure it ends as undefined and ok is false.
    void Value(RValue* destination, int32_t depth)
    {
        RValue_Free(destination);
        *destination = RValue_MakeUndefined();
        // A nested array costs the text only 8 bytes, a kind word and a count, so without this
        // limit a short text could drive the recursion until the stack runs out.
        if (depth >= DS_TEXT_MAX_DEPTH) {
            ok = false;
            return;
        }
        uint32_t kind = static_cast<uint32_t>(Int32());
        if (!ok) return;
        switch (m_layout) {
        case DS_LAYOUT_LEGACY: {
            // Both the number and the string are present for any kind and both must be consumed,
            // or the next value would start at the wrong byte. The kind only decides which one is
            // kept.
            double d = Double();
            RValue text = RValue_MakeUndefined();
            String(&text);
            if (kind == KIND_REAL)
                *destination = RValue_MakeReal(d);
            else if (kind == KIND_STRING)
                std::swap(*destination, text);
            // After the swap this releases the undefined that was in the destination; in the other
            // cases it releases the string that was not wanted.
            RValue_Free(&text);
            break;
        }
        case DS_LAYOUT_X01:
            switch (kind) {
            case KIND_REAL:
                *destination = RValue_MakeReal(Double());
                break;
            case KIND_STRING:
                String(destination);
                break;
            case KIND_ARRAY: {
                // Arrays in this layout are a list of rows. Each row needs at least its own 4-byte
                // count, hence the minimum.
                int32_t rows = Count(4);
                if (ok) Rows(destination, rows, depth);
                break;
            }
            // Kinds whose zero payload is a plain value keep their kind; objects, pointers, vectors and the rest
            // have nothing to rebuild them from and read as undefined.
            case KIND_INT32:
            case KIND_INT64:
            case KIND_BOOL:
            case KIND_NULL:
                *destination = RValue_MakeOfKind(kind);
                break;
            default:
                break;
            }
            break;
        default: // x02 and current
            switch (kind) {
            case KIND_REAL:
            case KIND_BOOL:
                *destination = RValue_MakeReal(Double());
                // A boolean has the same 8-byte double payload as a real, so it is built as a real
                // and then given its own kind.
                destination->kind = kind;
                break;
            case KIND_STRING:
                String(destination);
                break;
            case KIND_ARRAY:
                // This layout puts a row count before the rows. A single row becomes a flat array:
                // 1, 3, a, b, c reads as [a, b, c]. Two rows become an array of two arrays, and a
                // count of 0 an empty array.
                if (m_layout == DS_LAYOUT_X02) {
                    int32_t n = Count(4);
                    if (!ok) break;
                    if (n == 1) {
                        int32_t count = Count(MinValueBytes());
                        if (ok) ArrayOf(destination, count, depth);
                    } else {
                        Rows(destination, n, depth);
                    }
                } else {
                    int32_t count = Count(MinValueBytes());
                    if (ok) ArrayOf(destination, count, depth);
                }
                break;
            case KIND_PTR:
                // An address from a text is never a valid pointer: the payload is skipped, the value undefined.
                Int64();
                break;
            case KIND_INT64:
                *destination = RValue_MakeInt64(Int64());
                break;
            case KIND_INT32:
                *destination = RValue_MakeInt32(Int32());
                break;
            case KIND_UNDEFINED:
                break;
            // An unknown kind is reported and reads as undefined, but the read goes on: ok stays
            // true.
            default:
                OutputConsole.Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
                break;
            }
            break;
        }
        // An array may be half filled when a later element fails. The whole value is dropped, so
        // no caller sees a partial one.
        if (!ok) {
            RValue_Free(destination);
            *destination = RValue_MakeUndefined();
        }
    }

private:
    CStream* m_stream;
    int32_t m_layout;
};

// Gives -1 for anything but a hex digit, the terminating zero included, which is what stops the
// digit scan in DS_DecodeHexText at the end of the text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Values read into native locals before the container sees any of them; released unless handed over.
using ValueBatch = HeldValues;

// Fills the batch from position `from`, each value starting at depth 0. The owner is set to none,
// because the values sit in native locals and not yet in a container.
bool ReadValues(ValueReader& reader, ValueBatch& batch, size_t from, size_t count)
{
    GCOwnerScope local(nullptr);
    for (size_t i = 0; i < count && reader.ok; ++i)
        reader.Value(&batch.values[from + i], 0);
    return reader.ok;
}

// Decodes the text and reads the version word; the layout follows from it unless the legacy flag is set.
bool OpenText(const char* text, CStream* stream, int32_t base, bool legacy, int32_t* layout)
{
    if (!DS_DecodeHexText(text, stream)) return false;
    if (stream->Remaining() < 4) return false;
    int32_t version = stream->ReadInt32();
    // The accepted versions are base + 1 to base + 3, and the distance from the base is the layout
    // number. Writers use base + 3. The bases of two kinds must be at least 3 apart, or one kind
    // would accept the other's text.
    if (version < base + 1 || version > base + 3) return false;
    *layout = legacy ? DS_LAYOUT_LEGACY : version - base;
    return true;
}

char* FinishText(CStream& stream)
{
    return stream.ToHex();
}

// Lists and stacks share one layout: the kind word, the count, then the values.
char* WriteCountedValues(int32_t kind, const RValue* values, int32_t count)
{
    CStream stream;
    // Has to match the newest version OpenText accepts; a new layout needs both changed together.
    stream.WriteInt32(kind + 3);
    stream.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i)
        DS_WriteValue(&stream, &values[i]);
    return FinishText(stream);
}

// Reads that layout completely before the caller changes anything; null when the text is refused.
std::unique_ptr<ValueBatch> ReadCountedValues(const char* text, int32_t kind, bool legacy)
{
    CStream stream;
    int32_t layout;
    if (!OpenText(text, &stream, kind, legacy, &layout)) return nullptr;
    ValueReader reader(&stream, layout);
    int32_t count = reader.Count(reader.MinValueBytes());
    if (!reader.ok) return nullptr;
    auto batch = std::make_unique<ValueBatch>(static_cast<size_t>(count));
    // Returning here destroys the batch, which releases the values read so far.
    if (!ReadValues(reader, *batch, 0, static_cast<size_t>(count))) return nullptr;
    return batch;
}

} // namespace

void DS_WriteValue(CStream* stream, const RValue* value)
{
    WriteValueAt(stream, value, 0);
}

bool DS_ReadValue(RValue* destination, CStream* stream, int32_t layout)
{
    ValueReader reader(stream, layout);
    GCOwnerScope local(nullptr);
    reader.Value(destination, 0);
    return reader.ok;
}

// Accepts one unbroken run of hex digits, followed by white space at most. "0A1B" and a newline
// give 2 bytes; a leading blank, an odd number of digits or no digits at all is refused.
bool DS_DecodeHexText(const char* text, CStream* stream)
{
    if (text == nullptr) return false;
    size_t digits = 0;
    while (HexValue(text[digits]) >= 0)
        ++digits;
    for (size_t i = digits; text[i] != '\0'; ++i)
        if (!IsSpace(text[i])) return false;
    if (digits % 2 != 0 || digits == 0) return false;
    stream->Init(0);
    stream->FromHex(text);
    // Confirms that the stream holds exactly one byte for each digit pair, so a decode that
    // stopped early is not taken for a complete one.
    return stream->GetSize() == static_cast<int32_t>(digits / 2);
}

// Decodes digit pairs up to a comma, a colon or the end and moves the cursor past them. "414"
// gives "A" and leaves the cursor on the last 4, which the caller must notice. A bad digit gives
// null and the cursor stays. The caller frees the text with MM_FREE.
char* DS_HexToText(const char** cursor)
{
    const char* p = *cursor;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ',' && p[n] != ':')
        ++n;
    size_t bytes = n / 2;
    char* text = static_cast<char*>(MM_ALLOC(bytes + 1, true));
    for (size_t i = 0; i < bytes; ++i) {
        int hi = HexValue(p[2 * i]);
        int lo = HexValue(p[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            MM_FREE(text);
            return nullptr;
        }
        text[i] = static_cast<char>((hi << 4) | lo);
    }
    *cursor = p + 2 * bytes;
    return text;
}

// ------------------------------------------------------------------ lists

char* CDS_List::WriteText() const
{
    return WriteCountedValues(DS_TEXT_LIST, m_elements, m_count);
}

bool CDS_List::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<ValueBatch> batch = ReadCountedValues(text, DS_TEXT_LIST, legacy);
    if (!batch) return false;
    const int32_t count = static_cast<int32_t>(batch->values.size());
    // Cleared only now that the text is fully decoded; the values to add are held by the batch.
    Clear();
    SetCapacity(count);
    for (int32_t i = 0; i < count; ++i)
        Add(&batch->values[i]);
    return true;
}

// ------------------------------------------------------------------ stacks

char* CDS_Stack::WriteText() const
{
    return WriteCountedValues(DS_TEXT_STACK, m_elements, m_count);
}

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    std::unique_ptr<ValueBatch> batch = ReadCountedValues(text, DS_TEXT_STACK, legacy);
    if (!batch) return false;
    const int32_t count = static_cast<int32_t>(batch->values.size());
    Clear();
    // Sized to the count beforehand, so the pushes below never have to grow the block. Slot 0 was
    // written first and is pushed first, which keeps the order from bottom to top.
    DS_ResizeSlots(m_elements, m_capacity, count);
    for (int32_t i = 0; i < count; ++i)
        Push(&batch->values[i]);
    return true;
}

// ------------------------------------------------------------------ queues

char* CDS_Queue::WriteText() const
{
    CStream stream;
    stream.WriteInt32(DS_TEXT_QUEUE + 3);
    stream.WriteInt32(m_tail);
    stream.WriteInt32(m_head);
    stream.WriteInt32(m_capacity);
    // All slots are written, also those outside head and tail, so the two positions written above
    // stay valid as slot numbers when the text is read back.
    for (int32_t i = 0; i < m_capacity; ++i)
        DS_WriteValue(&stream, &m_elements[i]);
    return FinishText(stream);
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    CStream stream;
    int32_t layout;
    if (!OpenText(text, &stream, DS_TEXT_QUEUE, legacy, &layout)) return false;
    ValueReader reader(&stream, layout);
    int32_t tail = reader.Int32();
    int32_t head = reader.Int32();
    int32_t slots = reader.Count(reader.MinValueBytes());
    // Head and tail must describe slots that exist: 0 <= head <= tail <= slot count.
    if (!reader.ok || head < 0 || head > tail || tail > slots) return false;
    ValueBatch batch(static_cast<size_t>(slots));
    if (!ReadValues(reader, batch, 0, static_cast<size_t>(slots))) return false;
    Clear();
    DS_ResizeSlots(m_elements, m_capacity, slots);
    // The values go straight into their slots instead of through Enqueue, because the text gives
    // slot positions and the head and tail belonging to them.
    for (int32_t i = 0; i < slots; ++i) {
        // The proxy is obtained before the copy, since the copy runs with it as owner.
        DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_QUEUE, this, &batch.values[i]);
        DsOwnerScope owner(proxy);
        RValue_Copy(&m_elements[i], &batch.values[i]);
    }
    // Set after Clear and the copying, once the slots they refer to are filled.
    m_tail = tail;
    m_head = head;
    return true;
}

// ------------------------------------------------------------------ priority queues

char* CDS_Priority::WriteText() const
{
    CStream stream;
    stream.WriteInt32(DS_TEXT_PRIORITY + 3);
    stream.WriteInt32(m_count);
    // All priorities come first and then all values, not in pairs; ReadText relies on that order.
    for (int32_t i = 0; i < m_count; ++i)
        DS_WriteValue(&stream, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i)
        DS_WriteValue(&stream, &m_values[i]);
    return FinishText(stream);
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    CStream stream;
    int32_t layout;
    if (!OpenText(text, &stream, DS_TEXT_PRIORITY, legacy, &layout)) return false;
    ValueReader reader(&stream, layout);
    // Each entry is two values, so the minimum per entry is doubled.
    int32_t count = reader.Count(2 * reader.MinValueBytes());
    if (!reader.ok) return false;
    ValueBatch batch(2 * static_cast<size_t>(count)); // priorities, then values
    if (!ReadValues(reader, batch, 0, 2 * static_cast<size_t>(count))) return false;
    Clear();
    DS_ResizeSlots(m_values, m_valueCapacity, count);
    DS_ResizeSlots(m_priorities, m_priorityCapacity, count);
    for (int32_t i = 0; i < count; ++i) {
        const RValue* priority = &batch.values[i];
        // Values begin after the last priority: with a count of 3, entry 1 has its priority at
        // position 1 and its value at 4.
        const RValue* value = &batch.values[static_cast<size_t>(count) + i];
        DS_GCProxy* proxy = DS_EnsureProxy(m_proxy, DS_KIND_PRIORITY, this, value, priority);
        DsOwnerScope owner(proxy);
        // Entry i of both arrays belongs together, so they are sized alike and filled in the same
        // pass.
        RValue_Copy(&m_priorities[i], priority);
        RValue_Copy(&m_values[i], value);
    }
    m_count = count;
    return true;
}

// ------------------------------------------------------------------ grids

char* CDS_Grid::WriteText() const
{
    CStream stream;
    stream.WriteInt32(DS_TEXT_GRID + 3);
    stream.WriteInt32(m_width);
    stream.WriteInt32(m_height);
    // Cells go out column by column, x in the outer loop, and the reader stores them in the same
    // order. Without cell storage only the two sizes are written.
    if (m_cells != nullptr)
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y)
                DS_WriteValue(&stream, Cell(x, y));
    return FinishText(stream);
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    CStream stream;
    int32_t layout;
    if (!OpenText(text, &stream, DS_TEXT_GRID, legacy, &layout)) return false;
    ValueReader reader(&stream, layout);
    int32_t width = reader.Int32();
    int32_t height = reader.Int32();
    // A negative size is damage like any other.
    if (!reader.ok || width < 0 || height < 0) return false;
    // Multiplied in 64 bits, as two int32 sizes can overflow 32. A zero side gives 0 cells and is
    // accepted, so a grid of 5 by 0 keeps its width.
    int64_t cells = (width > 0 && height > 0) ? int64_t{width} * height : 0;
    // Tested before the batch is allocated. A 10 by 20 grid needs at least 200 * 4 = 800 more
    // bytes in the current layout, or 3200 in the legacy one.
    if (cells > kMaxCells || cells * reader.MinValueBytes() > stream.Remaining()) return false;
    ValueBatch batch(static_cast<size_t>(cells)); // column by column
    if (!ReadValues(reader, batch, 0, static_cast<size_t>(cells))) return false;
    if (!SetSize(width, height)) return false;
    size_t i = 0;
    // The test of cells ends the loop at once when the height is 0; otherwise a huge width would
    // be counted through for nothing.
    for (int32_t x = 0; x < width && cells > 0; ++x)
        for (int32_t y = 0; y < height; ++y)
            StoreCell(x, y, &batch.values[i++]);
    return true;
}

// ------------------------------------------------------------------ maps

char* CDS_Map::WriteText() const
{
    CStream stream;
    stream.WriteInt32(DS_TEXT_MAP + 3);
    // The reader takes exactly this many pairs, so the count has to agree with the entries
    // ForEachEntry visits.
    stream.WriteInt32(m_table.count);
    ForEachEntry([&stream](RValue* key, RValue* value) {
        DS_WriteValue(&stream, key);
        DS_WriteValue(&stream, value);
    });
    return FinishText(stream);
}

namespace {

// A real field of the colon text: 1 to 16 hex digits, most significant byte first, missing low digits 0.
bool ColonReal(const char** cursor, RValue* out)
{
    const char* p = *cursor;
    uint64_t bits = 0;
    int digits = 0;
    while (*p != '\0' && *p != ',' && *p != ':') {
        int v = HexValue(*p);
        // A seventeenth digit is refused, because it would shift the first one out of the 64 bits.
        if (v < 0 || digits == 16) return false;
        bits = (bits << 4) | static_cast<uint64_t>(v);
        ++digits;
        ++p;
    }
    if (digits == 0) return false; // an empty field is damaged, like any other
    // Moves the digits to the top of the word: "3FF" is shifted by 52 bits to 0x3FF0000000000000,
    // which is the double 1.0.
    if (digits < 16) bits <<= 4 * (16 - digits);
    double d;
    // The bits are reinterpreted, not converted, and memcpy does that without breaking the
    // aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    *out = RValue_MakeReal(d);
    *cursor = p;
    return true;
}

// A text field of the colon text: at least one pair of hex digits.
bool ColonText(const char** cursor, RValue* out)
{
    const char c = **cursor;
    if (c == '\0' || c == ',' || c == ':') return false; // an empty field is damaged, like any other
    char* text = DS_HexToText(cursor);
    if (text == nullptr) return false;
    // An odd last digit is left over: only separators may follow the decoded pairs.
    if (**cursor != '\0' && **cursor != ',' && **cursor != ':') {
        MM_FREE(text);
        return false;
    }
    RValue_SetString(out, text);
    MM_FREE(text);
    return true;
}

struct ColonEntry
{
    RValue key = RValue_MakeUndefined();
    RValue value = RValue_MakeUndefined();
};

// Each record is a type digit, the key and the value, with a comma or colon between them. Bit 0 of
// the type makes the key a text and bit 1 the value, so "1:41:3FF" is the key "A" with the real
// 1.0.
bool ReadColonText(const char* text, std::vector<ColonEntry>& entries)
{
    const char* p = text;
    while (*p != '\0') {
        int type = *p - '0';
        if (type < 0 || type > 3) return false;
        if (p[1] != ':' && p[1] != ',') return false;
        p += 2;
        // The entry joins the list before its fields are parsed, so when the value is damaged the
        // caller still finds the key there and releases it.
        entries.emplace_back();
        ColonEntry& e = entries.back();
        if (!((type & 1) ? ColonText(&p, &e.key) : ColonReal(&p, &e.key))) return false;
        if (*p != ',' && *p != ':') return false;
        ++p;
        if (!((type & 2) ? ColonText(&p, &e.value) : ColonReal(&p, &e.value))) return false;
        if (*p == '\0') break;
        ++p; // the separator before the next record; the text may end after it
    }
    return true;
}

} // namespace

bool CDS_Map::ReadText(const char* text)
{
    // Cleared before the text is looked at, so a refused text leaves an empty map, unlike the
    // other containers.
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    // In hex text the second character is a digit, so a colon there identifies the older form. The
    // first record therefore needs a colon after its type, though later ones may use a comma.
    if (text[1] == ':') {
        std::vector<ColonEntry> entries;
        bool ok = ReadColonText(text, entries);
        if (ok) {
            // A repeated key gives two entries, as the colon text always did.
            for (ColonEntry& e : entries)
                AppendEntry(HashKey(&e.key), &e.key, &e.value);
        }
        // Runs for good and damaged text alike: the parsed keys and values belong to this list and
        // are released here.
        for (ColonEntry& e : entries) {
            RValue_Free(&e.key);
            RValue_Free(&e.value);
        }
        return ok;
    }
    CStream stream;
    int32_t layout;
    // Maps have no legacy switch, so the layout comes from the version word alone.
    if (!OpenText(text, &stream, DS_TEXT_MAP, false, &layout)) return false;
    ValueReader reader(&stream, layout);
    // A pair is two values of at least 4 bytes each.
    int32_t count = reader.Count(8);
    if (!reader.ok) return false;
    ValueBatch batch(2 * static_cast<size_t>(count));
    if (!ReadValues(reader, batch, 0, 2 * static_cast<size_t>(count))) return false;
    // Keys and values alternate in the batch: pair i has its key at 2i and its value at 2i + 1, so
    // pair 3 is at 6 and 7.
    for (int32_t i = 0; i < count; ++i)
        Add(&batch.values[2 * static_cast<size_t>(i)], &batch.values[2 * static_cast<size_t>(i) + 1]);
    return true;
}
