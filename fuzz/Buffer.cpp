// Binary buffers holding outside bytes (buffer_load, network packets, HTTP results): the first byte picks what
// reads them, the second the buffer's kind and alignment; the rest is the buffer's content.
//   0  buffer_decompress (zlib)
//   1  buffer_base64_decode of the content as text
//   2  typed reads and peeks (strings, texts, halves, 64-bit words) steered by the first 16 content bytes
//   3  saved values read from the buffer (the value save format over a buffer)
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "core/MemoryManager.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "io/BufferValueStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 20) return 0;
    const int32_t mode = data[0] % 4;
    const int32_t kind = data[1] % 4;
    const int32_t alignment = 1 << (data[1] >> 4 & 3);
    const uint8_t* content = data + 2;
    const int32_t length = static_cast<int32_t>(size - 2);
    Fuzz_ResetHeap();
    int32_t index = Buffer_Create(length, kind, alignment);
    IBuffer* buffer = Buffer_Get(index);
    if (length > 0) std::memcpy(buffer->Data(), content, static_cast<size_t>(length));
    buffer->MarkUsed(length);
    Fuzz_Refusable([&] {
        switch (mode) {
        case 0: {
            int32_t out = 0;
            if (uint8_t* block = buffer->Decompress(&out)) MM_FREE(block);
            break;
        }
        case 1: {
            std::string text(reinterpret_cast<const char*>(content), static_cast<size_t>(length));
            int32_t target = Buffer_Create(4, BUFFER_GROW, 1);
            (void)Buffer_Get(target)->Base64Decode(text.c_str(), 0, -1);
            break;
        }
        case 2: {
            const int32_t steps = std::min(length, 16);
            for (int32_t i = 0; i < steps; ++i) {
                RValue value = RValue_MakeUndefined();
                int32_t type = content[i] % 14;
                if (content[i] & 0x80) {
                    buffer->Peek(static_cast<int32_t>(content[i] & 0x7F) - 8, type, &value);
                } else {
                    buffer->Read(type, &value);
                }
                RValue_Free(&value);
            }
            if (char* text = buffer->ReadString()) MM_FREE(text);
            break;
        }
        default: {
            // A wrap buffer's position comes round again: the values are read a bounded number of times.
            CBufferValueStream stream(buffer);
            for (int32_t values = 0; values < 64 && stream.Remaining() > 0; ++values) {
                RValue value = RValue_MakeUndefined();
                bool read = RValue_ReadFromBuffer(&value, &stream);
                RValue_Free(&value);
                if (!read) break;
            }
            break;
        }
        }
    });
    Buffer_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
