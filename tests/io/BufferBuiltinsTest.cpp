/*
 * Buffer functions are called by name as a script would call them, and the result or the error
 * message is compared as text, such as "real 0.000000". Where a script can't see enough, the tests
 * look at the buffer itself through Buffer_Get. New buffers take the lowest free index and each
 * test starts with an empty table, so the literal indices depend on the order of the creating
 * calls before them. Buffer kinds and value types are passed as plain numbers: kinds 0 to 4 are
 * fixed, grow, wrap, fast and vbuffer, and types 1, 2, 3, 8 and 9 are u8, s8, u16, f32 and f64.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "core/StringValues.h"
#include "io/Buffer.h"
#include "io/BufferBuiltins.h"
#include "io/BufferTable.h"
#include "render/VertexBuffers.h"
#include "render/VertexFormat.h"
#include "script/BuiltinFunctions.h"

using dstest::Describe;
using dstest::ErrorOf;
using dstest::Val;

namespace {

// Both the buffer table and the function table are global, so they are emptied before and after
// each test. The clearing beforehand also makes the first buffer of a test index 0.
class BufferBuiltinsTest : public IoFixture
{
protected:
    void SetUp() override
    {
        IoFixture::SetUp();
        Buffer_FreeAll();
        Code_Function_Free();
        InitBufferFunctions();
    }
    void TearDown() override
    {
        // Vertex buffers and formats are freed here as well, because VertexBuffersIntoBuffers
        // makes some and does not free them itself.
        Buffer_FreeAll();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Code_Function_Free();
        IoFixture::TearDown();
    }
};

TEST_F(BufferBuiltinsTest, CreationChecksAndIndexReuse)
{
    EXPECT_EQ(Result("buffer_create", {8.0, 1.0, 1.0}), "real 0.000000");
    // Alignments from 1 to 1024 are accepted; 0 and 1025 lie just outside.
    EXPECT_EQ(Result("buffer_create", {8.0, 1.0, 0.0}), "error: buffer_create: Illegal alignment size 0");
    EXPECT_EQ(Result("buffer_create", {8.0, 1.0, 1025.0}), "error: buffer_create: Illegal alignment size 1025");
    EXPECT_EQ(Result("buffer_create", {-1.0, 1.0, 1.0}), "error: buffer_create: Illegal size -1");
    EXPECT_EQ(Result("buffer_create", {8.0, 7.0, 1.0}),
              "error: Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
              "buffer_vbuffer");
    // An alignment of 600 is raised to the next power of two, 1024. The index is 1, so the refused
    // calls above used up none.
    EXPECT_EQ(Result("buffer_create", {8.0, 0.0, 600.0}), "real 1.000000");
    EXPECT_EQ(Result("buffer_get_alignment", {1.0}), "real 1024.000000");
    EXPECT_EQ(Call("buffer_delete", {0.0}), "");
    EXPECT_EQ(Result("buffer_create", {4.0, 2.0, 4.0}), "real 0.000000");
    // Type 2 shows that index 0 now belongs to the new wrap buffer and not to the deleted grow
    // buffer.
    EXPECT_EQ(Result("buffer_get_type", {0.0}), "real 2.000000");

    // Asking whether a buffer exists raises no error, even for an undefined or negative index.
    EXPECT_EQ(Result("buffer_exists", {RValue_MakeUndefined()}), "bool false");
    EXPECT_EQ(Result("buffer_exists", {-1.0}), "bool false");
    EXPECT_EQ(Result("buffer_exists", {0.0}), "bool true");
    EXPECT_EQ(Call("buffer_delete", {0.0}), "");
    // For a deleted buffer the type is -1, while asking for its size raises an error; deleting an
    // index that holds no buffer does nothing.
    EXPECT_EQ(Result("buffer_get_type", {0.0}), "real -1.000000");
    EXPECT_EQ(Result("buffer_get_size", {0.0}), "error: Illegal Buffer Index 0");
    EXPECT_EQ(Call("buffer_delete", {55.0}), "");
}

TEST_F(BufferBuiltinsTest, ReadsWritesAndUsedSize)
{
    Call("buffer_create", {4.0, 0.0, 1.0});
    // The 32-bit value fills the whole 4-byte buffer, so the next write of a single byte has no
    // room and gives -2.
    EXPECT_EQ(Result("buffer_write", {0.0, 5.0, 4294967295.0}), "real 0.000000");
    EXPECT_EQ(Result("buffer_write", {0.0, 1.0, 1.0}), "real -2.000000");
    EXPECT_EQ(Result("buffer_read", {0.0, 1.0}), "error: Attempting to read from outside the buffer, returning 0");
    Call("buffer_seek", {0.0, 0.0, 0.0});
    // 4294967295 does not fit a signed 32-bit integer, so the read gives an int64, whereas a
    // single byte comes back as an int32.
    EXPECT_EQ(Result("buffer_read", {0.0, 5.0}), "int64 4294967295");
    EXPECT_EQ(Result("buffer_peek", {0.0, 3.0, 1.0}), "int32 255");
    // A peek past the end gives undefined, where a read past the end raises an error.
    EXPECT_EQ(Result("buffer_peek", {0.0, 9.0, 1.0}), "undefined");
    // The position is 4 from the read alone; the peeks did not move it.
    EXPECT_EQ(Result("buffer_tell", {0.0}), "real 4.000000");
    EXPECT_EQ(Result("buffer_sizeof", {9.0}), "real 8.000000");

    Call("buffer_create", {10.0, 0.0, 1.0});
    // One byte is put at offset 2, which makes the used size 3.
    Call("buffer_poke", {1.0, 2.0, 1.0, 7.0});
    Call("buffer_set_used_size", {1.0, 1.0});
    // The call can raise the used size but not lower it, so asking for 1 leaves 3. Asking for 100
    // below stops at the buffer's 10 bytes.
    EXPECT_EQ(Buffer_Get(1)->UsedSize(), 3);
    Call("buffer_set_used_size", {1.0, 100.0});
    EXPECT_EQ(Buffer_Get(1)->UsedSize(), 10);
    EXPECT_EQ(Result("buffer_set_used_size", {1.0, -1.0}), "error: Illegal size passed to buffer_set_used_size -1");
    EXPECT_EQ(Result("buffer_resize", {1.0, -4.0}), "error: buffer_resize: Illegal size -4");
    // The refused resize has left the size as it was.
    EXPECT_EQ(Result("buffer_get_size", {1.0}), "real 10.000000");
}

// The built-ins write and read u8, s8, f32 and f64 values of a plain buffer inline; a buffer with an alignment
// takes the general path. Both give the same bytes, values, positions and failures at the end.
TEST_F(BufferBuiltinsTest, InlineAndGeneralPathsAgree)
{
    struct Case
    {
        double type, value;
        const char* readBack;
    };
    // Values are cut to a whole number and then wrapped to the type: 300.7 becomes 300, and 300 -
    // 256 = 44, while -1 becomes 255. 1e39 is beyond the range of a 32-bit float and turns into
    // infinity. 5e-324 is tiny enough to print as zero.
    const Case cases[] = {
        {1.0, 300.7, "int32 44"},        {1.0, -1.0, "int32 255"},          {2.0, -2.5, "int32 -2"},
        {8.0, 0.1, "real 0.100000"},     {8.0, 1e39, "real inf"},           {9.0, -1234.5678, "real -1234.567800"},
        {9.0, 5e-324, "real 0.000000"},
    };
    Call("buffer_create", {16.0, 0.0, 1.0}); // inline path
    Call("buffer_create", {16.0, 0.0, 2.0}); // general path (aligned)
    for (const Case& c : cases) {
        for (double buffer : {0.0, 1.0}) {
            Call("buffer_seek", {buffer, 0.0, 0.0});
            EXPECT_EQ(Result("buffer_write", {buffer, c.type, c.value}), "real 0.000000") << c.type << " " << c.value;
            // The position has moved by exactly the size of the type, with no padding on either
            // path.
            EXPECT_EQ(Result("buffer_tell", {buffer}), Result("buffer_sizeof", {c.type}));
            Call("buffer_seek", {buffer, 0.0, 0.0});
            EXPECT_EQ(Result("buffer_read", {buffer, c.type}), c.readBack) << c.type << " " << c.value;
        }
        // All 8 bytes of the largest type are compared, including those left over from earlier
        // cases, as both buffers have been through the same writes.
        for (double at = 0; at < 8; ++at)
            EXPECT_EQ(Result("buffer_peek", {0.0, at, 1.0}), Result("buffer_peek", {1.0, at, 1.0}));
    }
    // At the end of a fixed buffer: the write fails with -2 and the read with its error, on both paths.
    for (double buffer : {0.0, 1.0}) {
        // An 8-byte value at 12 would end at 20 in a buffer of 16. The position must still be 12
        // after both failures.
        Call("buffer_seek", {buffer, 0.0, 12.0});
        EXPECT_EQ(Result("buffer_write", {buffer, 9.0, 1.0}), "real -2.000000");
        EXPECT_EQ(Result("buffer_read", {buffer, 9.0}), "error: Attempting to read from outside the buffer, returning 0");
        EXPECT_EQ(Result("buffer_tell", {buffer}), "real 12.000000");
    }
    // A growing buffer grows on the general path when the value does not fit.
    Call("buffer_create", {2.0, 1.0, 1.0});
    EXPECT_EQ(Result("buffer_write", {2.0, 9.0, 2.0}), "real 0.000000");
    // The buffer started with 2 bytes and now has the 8 the value needs.
    EXPECT_EQ(Result("buffer_get_size", {2.0}), "real 8.000000");
    EXPECT_EQ(Buffer_Get(2)->UsedSize(), 8);
    // The inline room follows a resize both ways: a fixed buffer cut to 4 bytes takes no 8-byte value, and one
    // made 12 bytes takes one at 4.
    Call("buffer_seek", {0.0, 0.0, 0.0});
    Call("buffer_resize", {0.0, 4.0});
    EXPECT_EQ(Result("buffer_get_size", {0.0}), "real 4.000000");
    EXPECT_EQ(Result("buffer_write", {0.0, 9.0, 1.0}), "real -2.000000");
    EXPECT_EQ(Result("buffer_read", {0.0, 9.0}), "error: Attempting to read from outside the buffer, returning 0");
    // The 4-byte float fits exactly and leaves the position at 4, from where the resize to 12
    // gives just enough room for an 8-byte value.
    EXPECT_EQ(Result("buffer_write", {0.0, 8.0, 2.0}), "real 0.000000");
    Call("buffer_resize", {0.0, 12.0});
    EXPECT_EQ(Result("buffer_write", {0.0, 9.0, 3.0}), "real 0.000000");
    EXPECT_EQ(Result("buffer_tell", {0.0}), "real 12.000000");
    Call("buffer_seek", {0.0, 0.0, 4.0});
    EXPECT_EQ(Result("buffer_read", {0.0, 9.0}), "real 3.000000");
}

// Every buffer kind and every argument kind gives what the checked path gives: the inline paths serve only
// reals into fixed, grow and vbuffer buffers, and a result that held a text is replaced whole.
TEST_F(BufferBuiltinsTest, InlinePathsAgreeAcrossBufferAndArgumentKinds)
{
    // Buffers are created in the order of their kinds, so the index of each equals its kind. The
    // loop below relies on this when it takes buffer 3 for the fast one.
    for (double kind : {0.0, 1.0, 2.0, 3.0, 4.0})
        EXPECT_EQ(Result("buffer_create", {4.0, kind, 1.0}), "real " + std::to_string(kind)) << kind;
    for (double buffer : {0.0, 1.0, 2.0, 3.0, 4.0}) {
        SCOPED_TRACE(buffer);
        dstest::Val out("held text");
        EXPECT_EQ(Call("buffer_write", {buffer, 1.0, 200.0}, std::addressof(out)), "");
        EXPECT_EQ(Describe(&out.v), "real 0.000000");
        // The same write again with an int32 index and the type given as text, neither of which is
        // a real. It must land behind the first byte.
        EXPECT_EQ(Result("buffer_write", {RValue_MakeInt32(static_cast<int32_t>(buffer)), "1", 201.0}),
                  "real 0.000000");
        EXPECT_EQ(Result("buffer_tell", {buffer}), "real 2.000000");
        Call("buffer_seek", {buffer, 0.0, 0.0});
        dstest::Val read("held text");
        EXPECT_EQ(Call("buffer_read", {buffer, 1.0}, std::addressof(read)), "");
        // buffer_fast reads give reals.
        EXPECT_EQ(Describe(&read.v), buffer == 3.0 ? "real 200.000000" : "int32 200");
        // The second byte is read with an int32 index, and gives the same kind of result as the
        // read with a real index.
        EXPECT_EQ(Result("buffer_read", {RValue_MakeInt32(static_cast<int32_t>(buffer)), 1.0}),
                  buffer == 3.0 ? "real 201.000000" : "int32 201");
    }
    // A bad index raises its message with the result of the checked path (-1 written, 0 read).
    dstest::Val out("held text");
    // The result is written even though the call raises an error, so the held text must be gone
    // here too.
    EXPECT_EQ(Call("buffer_write", {9.0, 1.0, 1.0}, std::addressof(out)), "Illegal Buffer Index 9");
    EXPECT_EQ(Describe(&out.v), "real -1.000000");
    EXPECT_EQ(Call("buffer_read", {-1.0, 1.0}, std::addressof(out)), "Illegal Buffer Index -1");
    EXPECT_EQ(Describe(&out.v), "real 0.000000");
    // A type the inline path does not serve, and a non-real value, take the checked path.
    Call("buffer_seek", {0.0, 0.0, 0.0});
    // 513 is 2 * 256 + 1, so both of its bytes matter when it is read back. It takes the first two
    // bytes and the 7 after it the third, which still fits in 4.
    EXPECT_EQ(Result("buffer_write", {0.0, 3.0, 513.0}), "real 0.000000"); // u16
    EXPECT_EQ(Result("buffer_write", {0.0, 1.0, RValue_MakeInt32(7)}), "real 0.000000");
    Call("buffer_seek", {0.0, 0.0, 0.0});
    EXPECT_EQ(Result("buffer_read", {0.0, 3.0}), "int32 513");
    EXPECT_EQ(Result("buffer_read", {0.0, 1.0}), "int32 7");
}

TEST_F(BufferBuiltinsTest, CopiesRefuseTheSameBufferAndPendingUsersBlockDeletion)
{
    Call("buffer_create", {4.0, 1.0, 1.0});
    // The copy is refused by comparing the two indices, even though the ranges would fit the
    // buffer.
    EXPECT_EQ(Call("buffer_copy", {0.0, 0.0, 4.0, 0.0, 0.0}), "Source and Destination buffers can't be the same");
    EXPECT_EQ(Call("buffer_copy", {0.0, 0.0, 4.0, 9.0, 0.0}), "Illegal Destination Buffer Index 9");
    EXPECT_EQ(Call("buffer_copy", {9.0, 0.0, 4.0, 0.0, 0.0}), "Illegal Source Buffer Index 9");
    // The extra reference plays the part of another user of the buffer. It has to be released
    // before the deletion goes through, and the refused call leaves the buffer in the table.
    Buffer_Get(0)->AddRef();
    EXPECT_EQ(Call("buffer_delete", {0.0}), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_NE(Buffer_Get(0), nullptr);
    Buffer_Get(0)->Release();
    EXPECT_EQ(Call("buffer_delete", {0.0}), "");
    EXPECT_EQ(Buffer_Get(0), nullptr);
}

TEST_F(BufferBuiltinsTest, FilesDigestsAndCompression)
{
    Call("buffer_create", {0.0, 1.0, 1.0});
    // The text is written without a closing zero, so 3 bytes are used of the 4 allocated.
    Call("buffer_write", {0.0, 13.0, "abc"});
    // Digests cover the whole block (the grow buffer is 4 bytes now); Base64 only what was written.
    EXPECT_EQ(Result("buffer_sha1", {0.0, 0.0, 3.0}), "\"a9993e364706816aba3e25717850c26c9cd0d89d\"");
    EXPECT_EQ(Buffer_Get(0)->Size(), 4);
    // A size of -1 takes everything from the offset to the end of the written bytes.
    EXPECT_EQ(Result("buffer_base64_encode", {0.0, 0.0, -1.0}), "\"YWJj\"");
    Call("buffer_save", {0.0, "out/abc.bin"});
    // The file holds the 3 used bytes and not the spare fourth one.
    EXPECT_EQ(ReadFile(m_save + "out/abc.bin"), "abc");
    EXPECT_EQ(Result("buffer_load", {"out/abc.bin"}), "real 1.000000");
    EXPECT_EQ(Buffer_Get(1)->UsedSize(), 3);
    // A file that can't be loaded gives -1 and raises no error.
    EXPECT_EQ(Result("buffer_load", {"missing.bin"}), "real -1.000000");
    EXPECT_EQ(Result("buffer_load", {"https://example.invalid/x"}), "real -1.000000");
    EXPECT_EQ(Result("buffer_create", {1.0, 0.0, 1.0}), "real 2.000000"); // the failed loads took no index

    EXPECT_EQ(Result("buffer_base64_decode", {"YWJj"}), "real 3.000000");
    EXPECT_EQ(Result("buffer_base64_decode", {""}), "real -1.000000");
    EXPECT_EQ(Result("buffer_compress", {0.0, 0.0, -1.0}), "real 4.000000");
    // The compressed data of a grow buffer lands in a new grow buffer, set back to its start so
    // that it can be read at once.
    EXPECT_EQ(Buffer_Get(4)->Kind(), BUFFER_GROW);
    EXPECT_EQ(Buffer_Get(4)->Position(), 0);
    EXPECT_EQ(Result("buffer_decompress", {4.0}), "real 5.000000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(5)->Data()), 3), "abc");
    // Data that can't be decompressed gives -1, but an index without a buffer raises an error in
    // the call below.
    EXPECT_EQ(Result("buffer_decompress", {0.0}), "real -1.000000"); // not zlib data
    EXPECT_EQ(Result("buffer_compress", {77.0, 0.0, -1.0}), "error: Error in buffer_compress(): Illegal Buffer Index");

    Call("buffer_create", {3.0, 3.0, 1.0});
    Call("buffer_write", {6.0, 1.0, 1.0});
    Call("buffer_write", {6.0, 1.0, 2.0});
    EXPECT_EQ(Result("buffer_compress", {6.0, 0.0, -1.0}), "real 7.000000");
    // A fast source gives a fast result, and its position stands at the end of the data instead of
    // at 0 as for the grow buffer above.
    EXPECT_EQ(Buffer_Get(7)->Kind(), BUFFER_FAST);
    EXPECT_EQ(Buffer_Get(7)->Position(), Buffer_Get(7)->Size());
}

TEST_F(BufferBuiltinsTest, SurfaceChecksComeFirst)
{
    Call("buffer_create", {1024.0, 0.0, 1.0});
    EXPECT_EQ(Call("buffer_get_surface", {0.0, 12.0, 0.0}), "surface does not exist 12");
    // The offset of -64 is not complained about, as the missing surface is found first.
    EXPECT_EQ(Call("buffer_set_surface", {0.0, 12.0, -64.0}), "surface does not exist 12");
    // Neither buffer 3 nor surface 12 exists, and the message names the buffer, so the buffer is
    // checked before the surface.
    EXPECT_EQ(Call("buffer_set_surface", {3.0, 12.0, 0.0}), "Illegal Buffer Index 3");
}

TEST_F(BufferBuiltinsTest, VertexBuffersIntoBuffers)
{
    ASSERT_TRUE(VertexFormat_Begin());
    ASSERT_TRUE(VertexFormat_Append(VET_Float3, VU_Position));
    ASSERT_TRUE(VertexFormat_Append(VET_Float3, VU_Normal));
    int32_t format = VertexFormat_End();
    // Two attributes of three 4-byte floats make 24 bytes a vertex.
    ASSERT_EQ(VertexFormat_Find(format)->stride, 24);
    int32_t vb = VertexBuffer_Create(100 * 24);
    VertexBuffer* v = VertexBuffer_Get(vb);
    // Each byte holds the number of its vertex, so the first byte of a copy tells which vertex it
    // started from.
    for (uint32_t i = 0; i < 100 * 24; ++i)
        v->data[i] = static_cast<uint8_t>(i / 24);
    v->length = 100 * 24;
    v->vertexCount = 100;
    v->format = format;

    Call("buffer_create", {0.0, 1.0, 1.0});
    // Ten vertices are asked for from 95 on, but only 5 are left of the 100. The count is cut
    // without an error and the empty grow buffer grows to 5 * 24 = 120 bytes.
    EXPECT_EQ(Call("buffer_copy_from_vertex_buffer", {static_cast<double>(vb), 95.0, 10.0, 0.0, 0.0}), "");
    EXPECT_EQ(Buffer_Get(0)->Size(), 5 * 24);
    EXPECT_EQ(Buffer_Get(0)->Data()[0], 95);
    // 100 is the first number past the last vertex. A start out of range and a count of zero are
    // refused, unlike a count that is too large.
    EXPECT_EQ(Call("buffer_copy_from_vertex_buffer", {static_cast<double>(vb), 100.0, 1.0, 0.0, 0.0}),
              "buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
    EXPECT_EQ(Call("buffer_copy_from_vertex_buffer", {static_cast<double>(vb), 0.0, 0.0, 0.0, 0.0}),
              "buffer_copy_from_vertex_buffer: Specified number of verts invalid.");

    // The last two arguments are the start and the count: vertices 2 to 4 give 3 * 24 = 72 bytes,
    // and the first byte is 2.
    EXPECT_EQ(Result("buffer_create_from_vertex_buffer_ext", {static_cast<double>(vb), 0.0, 1.0, 2.0, 3.0}),
              "real 1.000000");
    IBuffer* made = Buffer_Get(1);
    EXPECT_EQ(made->Size(), 72);
    EXPECT_EQ(made->UsedSize(), 72);
    EXPECT_EQ(made->Position(), 0);
    EXPECT_EQ(made->Data()[0], 2);
    EXPECT_EQ(Result("buffer_create_from_vertex_buffer", {static_cast<double>(vb), 1.0, 2000.0}),
              "error: buffer_create_from_vertex_buffer: Illegal alignment size");
    EXPECT_EQ(Result("buffer_create_from_vertex_buffer", {99.0, 1.0, 1.0}),
              "error: buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.");
    // Frozen is set by hand for the one call below and cleared again after it.
    v->frozen = 1;
    EXPECT_EQ(Result("buffer_create_from_vertex_buffer", {static_cast<double>(vb), 1.0, 1.0}),
              "error: buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
    v->frozen = 0;

    // Vertex buffers find buffers by index: a buffer's used bytes become vertices.
    VertexBufferSource source{};
    ASSERT_TRUE(VertexBuffer_FindSource(1, &source));
    // All 72 bytes count as used although no script wrote them, because the creating call set the
    // used size to the copied data.
    EXPECT_EQ(source.used, 72u);
    EXPECT_FALSE(VertexBuffer_FindSource(42, &source));
}

} // namespace
