// Script vertex buffers on the recording device: checked and fast writers, submitting in one
// request or in chunks of whole primitives, frozen buffers, and the refusals that keep bad
// indices, frozen data and oversized counts from reaching memory.
#include "core/ValueTestUtil.h"
#include "datapack/FormWriter.h"
#include "datapack/ShaderChunks.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/RenderClear.h"
#include "render/Shaders.h"
#include "render/TextureTable.h"
#include "render/VertexBufferBuiltins.h"
#include "render/VertexBuffers.h"
#include "render/VertexFormat.h"
#include "runner/GameData.h"
#include "script/BuiltinFunctions.h"
#include "support/GraphicsFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace graphicstest;
using valuetest::R;

namespace {

// The memory layout of Format3DColour, used to read recorded draws back as vertices.
struct V16
{
    float x, y, z;
    uint32_t c;
};

// Drives the built-ins as a script would, by name and with script values, and turns their errors
// into text that a test can compare. Checked and fast forms of a name go through the same path.
class VertexBufferTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        // Tests compare the whole log with an expected list, so lines written during the base
        // setup must not be in it.
        LogLines().clear();
    }
    void TearDown() override
    {
        // Buffers go first, while the device is still there, because a frozen one owns a GPU
        // buffer. The source finder is global too and would otherwise stay set for the next test.
        VertexBuffer_FreeAll();
        VertexBuffer_SetSourceFinder(nullptr);
        VertexFormat_FreeAll();
        RecordedGraphicsTest::TearDown();
    }

    // Calls a vertex_* built-in in its checking or fast form; the error text ("" for none).
    std::string Call(const char* name, std::vector<RValue> args, double* out = nullptr, bool validating = true)
    {
        BuiltinRoutine routine = VertexBuffer_FindBuiltin(name, validating);
        EXPECT_NE(routine, nullptr) << name;
        // EXPECT_NE does not end the function, so this return prevents a call through a null
        // pointer when the name is unknown.
        if (routine == nullptr) return "<no routine>";
        RValue result = RValue_MakeUndefined();
        std::string e = valuetest::ErrorOf(
            [&] { routine(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
        // The result is passed on even when the call failed, which lets a test check what a
        // refused call returned. -999 stands for a result that is not a real number.
        if (out) *out = RValue_Kind(&result) == KIND_REAL ? result.real : -999;
        RValue_Free(&result);
        return e;
    }
    // For calls that must succeed: an error fails the test here, and the -999 then makes the
    // caller's own comparison fail as well.
    double Number(const char* name, std::vector<RValue> args)
    {
        double v = -999;
        EXPECT_EQ(Call(name, std::move(args), &v), "") << name;
        return v;
    }
    std::string Fast(const char* name, std::vector<RValue> args) { return Call(name, std::move(args), nullptr, false); }

    // Returns the id of a format whose elements lie in memory in the order given. One format is
    // built at a time, between Begin and End, so calls cannot be nested.
    static int32_t MakeFormat(std::initializer_list<std::pair<int32_t, int32_t>> elements)
    {
        EXPECT_TRUE(VertexFormat_Begin());
        for (auto [type, usage] : elements)
            EXPECT_TRUE(VertexFormat_Append(type, usage));
        return VertexFormat_End();
    }
    // position_3d and colour: the 16-byte layout the fixed-function pair draws.
    static int32_t Format3DColour() { return MakeFormat({{VET_Float3, VU_Position}, {VET_Colour, VU_Colour}}); }

    // A buffer holding n vertices (x = i) of Format3DColour written with the fast writers.
    int32_t FilledBuffer(int32_t format, int n)
    {
        double b = Number("vertex_create_buffer", {});
        Call("vertex_begin", {R(b), R(format)});
        for (int i = 0; i < n; ++i) {
            Fast("vertex_position_3d", {R(b), R(i), R(1), R(2)});
            Fast("vertex_argb", {R(b), R(0xFF00FF00u)});
        }
        Call("vertex_end", {R(b)});
        return static_cast<int32_t>(b);
    }
};

// The format is position, colour, texture coordinates, but the writes come in reverse. The texture
// coordinates skip two unwritten elements and warn twice, the colour skips one and warns once, and
// the position skips none: three lines in all.
TEST_F(VertexBufferTest, OutOfOrderWritesWarnPerMissingElementAndStillMakeTheVertex)
{
    int32_t f = MakeFormat({{VET_Float3, VU_Position}, {VET_Colour, VU_Colour}, {VET_Float2, VU_TexCoord}});
    double b = Number("vertex_create_buffer", {});
    EXPECT_EQ(Call("vertex_begin", {R(b), R(f)}), "");
    EXPECT_EQ(Call("vertex_texcoord", {R(b), R(0.25), R(0.75)}), "");
    EXPECT_EQ(Call("vertex_colour", {R(b), R(0x0000FF), R(0.5)}), "");
    EXPECT_EQ(Call("vertex_position_3d", {R(b), R(1), R(2), R(3)}), "");
    EXPECT_EQ(Call("vertex_end", {R(b)}), "");
    const std::string tail = " - vertex buffer is being filled out of order, should be filled in same order as format "
                             "declaration\n";
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"warning - vertex_texcoord" + tail, "warning - vertex_texcoord" + tail,
                                        "warning - vertex_colour" + tail}));
    EXPECT_EQ(Number("vertex_get_number", {R(b)}), 1);
    const VertexBuffer* vb = VertexBuffer_Get(static_cast<int32_t>(b));
    ASSERT_NE(vb, nullptr);
    // One vertex of 12 + 4 + 8 bytes. Each element must sit at its declared offset, 0, 12 or 16,
    // whatever the order of writing.
    EXPECT_EQ(vb->length, 24u);
    float pos[3], uv[2];
    uint32_t colour;
    std::memcpy(pos, vb->data, 12);
    std::memcpy(&colour, vb->data + 12, 4);
    std::memcpy(uv, vb->data + 16, 8);
    EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{1, 2, 3}));
    // Half alpha is 0.5 * 255 = 127.5, cut down to 127, which is 0x7F in the top byte.
    EXPECT_EQ(colour, 0x7F0000FFu);
    EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{0.25f, 0.75f}));
}

// The steps build on each other: a refused call must leave the buffer as it was, so the first
// valid position write still succeeds after three refused ones.
TEST_F(VertexBufferTest, CheckedWriterErrors)
{
    int32_t f = Format3DColour();
    double b = Number("vertex_create_buffer", {});
    EXPECT_EQ(Call("vertex_position_3d", {R(b), R(0), R(0), R(0)}),
              "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    EXPECT_EQ(Call("vertex_begin", {R(b + 5), R(f)}), "Illegal vertex buffer specified");
    EXPECT_EQ(Call("vertex_begin", {R(b), R(f + 1)}), "Illegal vertex format specified");
    Call("vertex_begin", {R(b), R(f)});
    EXPECT_EQ(Call("vertex_position_3d", {R(b), R(0), R(0), R(0), R(9)}), "VERTEX BUILDER: Illegal argument count");
    EXPECT_EQ(Call("vertex_texcoord", {R(b), R(0), R(0)}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    EXPECT_EQ(Call("vertex_position", {R(b), R(0), R(0)}),
              "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"); // float2 is not float3
    EXPECT_EQ(Call("vertex_position_3d", {R(b), R(0), R(0), R(0)}), "");
    EXPECT_EQ(Call("vertex_position_3d", {R(b), R(0), R(0), R(0)}),
              "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    // The position is written but the colour is not, so the vertex is half done and the buffer
    // stays open; the submit after this fails for that reason.
    EXPECT_EQ(Call("vertex_end", {R(b)}), "Must finish writing vertex before end.");
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)}),
              "vertex_submit: Must finish with vertex_end() before submitting.");
    // A format deleted while a buffer writes it is reported, never read.
    VertexFormat_Delete(static_cast<uint32_t>(f));
    EXPECT_EQ(Call("vertex_argb", {R(b), R(0)}), "VERTEX BUILDER: vertex format invalid\n\n");
    EXPECT_EQ(Call("vertex_end", {R(b + 1)}), "Illegal vertex buffer specified.");
}

// Colour is the format's sole element, so each call completes a vertex and four calls give four
// words. 1.5 is held to 0xFF and -0.2 to 0, so an alpha out of range cannot spill into the colour
// bits or wrap around.
TEST_F(VertexBufferTest, ColourAlphaIsClampedToAByte)
{
    int32_t f = MakeFormat({{VET_Colour, VU_Colour}});
    double b = Number("vertex_create_buffer", {});
    Call("vertex_begin", {R(b), R(f)});
    const double alphas[] = {1.5, -0.2, 0.5, 1.0};
    for (double a : alphas)
        EXPECT_EQ(Call("vertex_colour", {R(b), R(0x123456), R(a)}), "");
    const VertexBuffer* vb = VertexBuffer_Get(static_cast<int32_t>(b));
    ASSERT_EQ(vb->vertexCount, 4u);
    uint32_t words[4];
    std::memcpy(words, vb->data, sizeof words);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4),
              (std::vector<uint32_t>{0xFF123456u, 0x00123456u, 0x7F123456u, 0xFF123456u}));
}

TEST_F(VertexBufferTest, ASmallBufferIsOneBatchRequestWithItsVertices)
{
    int32_t f = Format3DColour();
    int32_t b = FilledBuffer(f, 6);
    // The -1 stands for no texture. An unfrozen buffer is handed to the batcher, so its draw
    // appears only once the batch is flushed.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)}), "");
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[0].stride, 16u);
    auto v = draws[0].Vertices<V16>();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[5].x, 5.0f);
    EXPECT_EQ(v[5].z, 2.0f);
    EXPECT_EQ(v[5].c, 0xFF00FF00u);
}

TEST_F(VertexBufferTest, TwentyThousandTriangleVerticesGoInChunksOfWholeTrianglesAndAStripThatLargeIsNotDrawn)
{
    int32_t f = Format3DColour();
    int32_t b = FilledBuffer(f, 20000);
    EXPECT_EQ(Number("vertex_get_number", {R(b)}), 20000);
    // Sends anything pending and zeroes the counters, so the request count below belongs to this
    // one submit.
    VertexBuilder_Flush();
    VertexBuilder_ResetStats();
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)}), "");
    // Chunks of min(0x90000 / 16, 16384) vertices cut to whole triangles: 16383 and 3615. The batcher may
    // put both requests into one draw when its memory holds them, so the requests are counted, and the draws
    // must carry every whole triangle in order.
    EXPECT_EQ(VertexBuilder_GetStats().requests, 2u);
    auto draws = FlushAndDraws();
    ASSERT_FALSE(draws.empty());
    uint32_t total = 0;
    // FilledBuffer gives vertex i an x of i, so a running expectation across the draws finds a
    // vertex lost or repeated where two chunks meet.
    float expectX = 0;
    for (const auto& d : draws) {
        EXPECT_EQ(d.count % 3, 0u) << d.count;
        auto v = d.Vertices<V16>();
        ASSERT_EQ(v.size(), d.count);
        for (uint32_t i = 0; i < d.count; ++i)
            ASSERT_EQ(v[i].x, expectX + static_cast<float>(i)) << "vertex " << i; // the chunks join without a gap
        expectX += static_cast<float>(d.count);
        total += d.count;
    }
    EXPECT_EQ(total, 19998u); // the two vertices after the last whole triangle make no triangle

    rec->ClearCalls();
    // A strip or fan cannot be cut at an arbitrary vertex, because later triangles reuse earlier
    // vertices. One too large for a single request is skipped without an error.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglestrip), R(-1)}), "");
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglefan), R(-1)}), "");
    EXPECT_TRUE(FlushAndDraws().empty());
}

TEST_F(VertexBufferTest, FrozenBuffersDrawWithTheirOwnCallAndAFanIsRefusedByBothForms)
{
    int32_t f = Format3DColour();
    int32_t b = FilledBuffer(f, 9);
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), "");
    const VertexBuffer* vb = VertexBuffer_Get(b);
    ASSERT_TRUE(vb->frozen);
    // Freezing moves the vertices into the buffer's own GPU memory and gives up the copy in main
    // memory, so later code must not read data on a frozen buffer.
    EXPECT_EQ(vb->data, nullptr);
    ASSERT_NE(vb->gpu, nullptr);

    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)}), "");
    // No flush is needed: a frozen buffer is drawn at once and does not pass through the batcher.
    // The buffer id below confirms that the vertices were not copied into the ring.
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 9u);
    EXPECT_EQ(draws[0].buffer, vb->gpu->buffer.id);
    EXPECT_EQ(draws[0].Vertices<V16>()[8].x, 8.0f);

    rec->ClearCalls();
    // The batcher can rewrite a fan as a triangle list, but a frozen buffer is drawn from its own
    // memory as it stands. Both forms must refuse, since even the fast one has no way to draw it.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_trianglefan), R(-1)}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(Fast("vertex_submit", {R(b), R(pr_trianglefan), R(-1)}), "vertex_submit: Primitive type error.");
    EXPECT_TRUE(FlushAndDraws().empty());

    // Frozen buffers take no more writing, opening or freezing; the fast freeze leaves them be.
    EXPECT_EQ(Call("vertex_begin", {R(b), R(f)}), "Illegal vertex buffer specified");
    EXPECT_EQ(Fast("vertex_argb", {R(b), R(0)}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(Fast("vertex_freeze", {R(b)}), "");
    EXPECT_EQ(Call("vertex_delete_buffer", {R(b)}), "");
    EXPECT_EQ(VertexBuffer_Get(b), nullptr);
}

// Fast forms leave out most checks, but the index has to be checked because it selects a table
// entry. The cases are an unused index, a negative one, a large one and one whose buffer has just
// been deleted.
TEST_F(VertexBufferTest, FastFormsRefuseIndicesThatNameNoBuffer)
{
    EXPECT_EQ(Fast("vertex_submit", {R(3), R(pr_trianglelist), R(-1)}),
              "vertex_submit: Illegal vertex buffer specified.");
    EXPECT_EQ(Fast("vertex_freeze", {R(-1)}), "vertex_freeze: Illegal vertex buffer specified.");
    EXPECT_EQ(Fast("vertex_position", {R(40), R(0), R(0)}), "VERTEX BUILDER: Illegal vertex buffer specified.");
    int32_t b = FilledBuffer(Format3DColour(), 3);
    // The buffer itself is valid here, so the zero primitive kind is what gets refused.
    EXPECT_EQ(Fast("vertex_submit", {R(b), R(0), R(-1)}), "vertex_submit: Primitive type error.");
    EXPECT_EQ(Call("vertex_delete_buffer", {R(b)}), "");
    EXPECT_EQ(Call("vertex_delete_buffer", {R(b)}), "vertex_delete_buffer: Invalid vertex buffer specified");
    EXPECT_EQ(Fast("vertex_submit", {R(b), R(pr_trianglelist), R(-1)}),
              "vertex_submit: Illegal vertex buffer specified.");
    EXPECT_TRUE(FlushAndDraws().empty());
}

TEST_F(VertexBufferTest, FastWritesOfTheWrongSizeNeverDrawPastTheBytesWritten)
{
    int32_t f = Format3DColour(); // 16-byte vertices
    double b = Number("vertex_create_buffer_ext", {R(16)});
    // A request for 16 bytes is raised to 256, so the 360 bytes written below also force the
    // buffer to grow.
    EXPECT_EQ(Number("vertex_get_buffer_size", {R(b)}), 256);
    Call("vertex_begin", {R(b), R(f)});
    for (int i = 0; i < 30; ++i) { // 12 bytes per vertex instead of 16
        // The two-float position takes 8 bytes and the colour 4, while the format calls for 12 and
        // 4. The fast writers do not notice, so the vertex count and the byte length drift apart.
        Fast("vertex_position", {R(b), R(i), R(0)});
        Fast("vertex_argb", {R(b), R(0xFFFFFFFFu)});
    }
    Call("vertex_end", {R(b)});
    const VertexBuffer* vb = VertexBuffer_Get(static_cast<int32_t>(b));
    // The count follows the number of element writes: 60 writes at two elements per vertex make
    // 30, although 30 vertices of 16 bytes would need 480 bytes and just 360 were written.
    EXPECT_EQ(vb->vertexCount, 30u);
    EXPECT_EQ(vb->length, 360u);
    EXPECT_GE(vb->capacity, vb->length);
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_pointlist), R(-1)}), "");
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 1u);
    // Trusting the count would read 120 bytes beyond the data. The draw is limited by length
    // instead: 360 / 16 = 22.5, so 22.
    EXPECT_EQ(draws[0].count, 22u); // 360 / 16 whole vertices
    EXPECT_EQ(Call("vertex_freeze", {R(b)}), "");
    EXPECT_EQ(vb->gpu->size, 30 * 16); // sized for the count; the unwritten tail is zero
}

TEST_F(VertexBufferTest, TextureValuesGoThroughTheTextureTableOnly)
{
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    Texture_ClearTable();
    int32_t tex = Texture_CreateFromData(2, 2, pixels, sizeof pixels);
    ASSERT_TRUE(Texture_IsValid(tex));
    int32_t b = FilledBuffer(Format3DColour(), 3);
    // Four submits become three draws: no texture, the texture, then two more without one that
    // merge into a single draw of 3 + 3 vertices.
    Call("vertex_submit", {R(b), R(pr_trianglelist), R(-1)});
    Call("vertex_submit", {R(b), R(pr_trianglelist), R(tex)});
    // A number above any texture index is not an address: it draws without a texture.
    Call("vertex_submit", {R(b), R(pr_trianglelist), valuetest::P(0x7FFF1000)});
    Call("vertex_submit", {R(b), R(pr_trianglelist), R(20000)});
    auto draws = FlushAndDraws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[1].texture, ViewOf(Texture_GetGRTexture(tex)));
    EXPECT_NE(draws[0].texture, draws[1].texture);
    EXPECT_EQ(draws[2].texture, draws[0].texture);
    EXPECT_EQ(draws[2].count, 6u);
    Texture_FreeAll();
}

TEST_F(VertexBufferTest, AFormatWithoutPositionAndColourIsDrawnOnlyThroughAUserShader)
{
    int32_t f = MakeFormat({{VET_Float3, VU_Position}, {VET_Float2, VU_TexCoord}});
    double b = Number("vertex_create_buffer", {});
    Call("vertex_begin", {R(b), R(f)});
    Call("vertex_position_3d", {R(b), R(0), R(0), R(0)});
    Call("vertex_texcoord", {R(b), R(0), R(0)});
    Call("vertex_end", {R(b)});
    // The built-in shaders need position and colour, and this format has no colour, so the submit
    // is refused while no user shader is applied.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_pointlist), R(-1)}),
              "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
              "and colour)");
    // With a user shader applied the shader draws the buffer, whatever the format holds.
    datapack::ShaderEntry e;
    e.name = "uv";
    e.vertexSource = "#version 330 core\nin vec3 POSITION0;\nin vec2 TEXCOORD0;\nout vec2 v_uv;\n"
                     "void main() { gl_Position = vec4(POSITION0, 1.0); v_uv = TEXCOORD0; }\n";
    e.fragmentSource = "#version 330 core\nin vec2 v_uv;\nout vec4 result;\n"
                       "void main() { result = vec4(v_uv, 0.0, 1.0); }\n";
    datapack::FormWriter writer;
    datapack::WriteSHDR(writer, {e});
    std::vector<uint8_t> file = writer.Build();
    GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
    bool loaded = false;
    for (const auto& c : datapack::ListChunks(file))
        if (c.tag == "SHDR") loaded = Shader_LoadSHDR(file.data() + c.offset, c.length);
    ASSERT_TRUE(loaded) << GameData_LastError();
    // Requesting names the shader and applying puts it in force; the check on Shader_Applied makes
    // sure the submit below really runs with it.
    Shader_Request(Shader_Get(0));
    Shader_Apply();
    ASSERT_NE(Shader_Applied(), nullptr);
    rec->ClearCalls();
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_pointlist), R(-1)}), "");
    EXPECT_EQ(FlushAndDraws().size(), 1u);
    // The shader has to be taken out of use before it is freed, and the data image is reset while
    // the local file bytes still exist.
    Shader_Request(nullptr);
    Shader_Apply();
    Shader_FreeAll();
    GameData_SetImage(nullptr, 0);
    VertexFormat_Delete(static_cast<uint32_t>(f));
    // The buffer refers to its format by id, so deleting the format leaves the buffer in place but
    // makes the next submit fail with a message.
    EXPECT_EQ(Call("vertex_submit", {R(b), R(pr_pointlist), R(-1)}), "vertex_submit: vertex format invalid");
}

TEST_F(VertexBufferTest, CallerSizesAndCountsAreBoundedBeforeAnythingIsAllocated)
{
    double v = 0;
    EXPECT_NE(Call("vertex_create_buffer_ext", {R(4294967295.0)}, &v), "");
    // The refused call still gives a result, -1, so a script that carries on holds an index that
    // names no buffer.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(Call("vertex_create_buffer", {R(1)}), "vertex_create_buffer: Illegal argument count");

    // Static, so the finder below can reach the bytes without capturing anything. Each byte holds
    // its own position, which makes a copied range easy to recognise.
    static std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    VertexBuffer_SetSourceFinder([](int32_t index, VertexBufferSource* out) {
        if (index != 0 && index != 1) return false;
        *out = VertexBufferSource{bytes.data(), 40, 32, index == 1};
        return true;
    });
    int32_t f = MakeFormat({{VET_Float1, VU_Position}, {VET_UByte4, VU_Colour}}); // 8-byte vertices
    const char* ext = "vertex_create_buffer_from_buffer_ext";
    // 2^30 vertices of 8 bytes are 2^33 bytes, which is 0 in 32-bit arithmetic. The size must be
    // checked before it is cut down, or the request would look empty; a negative count is refused
    // in the same way.
    EXPECT_EQ(Call(ext, {R(0), R(f), R(0), R(1 << 30)}),
              "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    EXPECT_EQ(Call(ext, {R(0), R(f), R(0), R(-2)}),
              "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    EXPECT_EQ(Call(ext, {R(7), R(f), R(0), R(1)}),
              "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
    EXPECT_EQ(Call(ext, {R(0), R(f + 9), R(0), R(1)}),
              "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");

    // Whole used bytes; a wrapping range; a clamped range cut at the end.
    double whole = Number("vertex_create_buffer_from_buffer", {R(0), R(f)});
    const VertexBuffer* w = VertexBuffer_Get(static_cast<int32_t>(whole));
    EXPECT_EQ(w->length, 32u);
    EXPECT_EQ(w->vertexCount, 4u);
    EXPECT_EQ(w->capacity, 256u);
    // Eight bytes from offset 36 run past the end at 40, so the second half comes from the start
    // of the source.
    double wrapped = Number(ext, {R(1), R(f), R(36), R(1)});
    const VertexBuffer* wr = VertexBuffer_Get(static_cast<int32_t>(wrapped));
    EXPECT_EQ(std::vector<uint8_t>(wr->data, wr->data + 8), (std::vector<uint8_t>{36, 37, 38, 39, 0, 1, 2, 3}));
    // Offset 100 is pulled back to the last byte, 39. Two vertices need 16 bytes and one is
    // available, so the count stays 2 and the other 15 bytes are zero.
    double clamped = Number(ext, {R(0), R(f), R(100), R(2)});
    const VertexBuffer* c = VertexBuffer_Get(static_cast<int32_t>(clamped));
    EXPECT_EQ(c->vertexCount, 2u);
    EXPECT_EQ(c->data[0], 39);
    EXPECT_EQ(c->data[1], 0); // beyond the source's end stays zero
}

TEST_F(VertexBufferTest, DeletedSlotsAreReusedAndTheTableDoublesWhenFull)
{
    std::vector<double> ids;
    // One more than the 32 slots the table holds before it grows, so the last creation makes it
    // double to 64, and indices 0 to 31 must stay valid.
    for (int i = 0; i < 33; ++i)
        ids.push_back(Number("vertex_create_buffer_ext", {R(256)}));
    EXPECT_EQ(ids[32], 32);
    EXPECT_EQ(VertexBuffer_TableCapacity(), 64);
    // Leaves a hole in the middle of the table. The next creation takes it although higher slots
    // are free, so a script that keeps a deleted index may later reach a different buffer.
    Call("vertex_delete_buffer", {R(5)});
    EXPECT_EQ(Number("vertex_create_buffer", {}), 5);
    EXPECT_EQ(Call("vertex_get_buffer_size", {R(99)}), "Vertex Buffer index is out of range");
    EXPECT_EQ(Call("vertex_get_number", {R(99)}), "vertex_get_number: specified vertex buffer doesn't exists");
}

// A script call goes through the function table, so switching between checked and fast forms means
// replacing the routine stored under a name. The table is emptied first and filled with the vertex
// functions alone.
TEST_F(VertexBufferTest, ReleaseModeRebindsTheWritersSubmitAndFreezeByName)
{
    Code_Function_Free();
    InitVertexBufferFunctions();
    // Looks the name up afresh on each call, so it reports the routine bound at that moment.
    auto routineOf = [](const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return Code_Function_Entry(id)->routine;
    };
    for (const char* name : {"vertex_color", "vertex_ubyte4", "vertex_submit", "vertex_freeze"}) {
        EXPECT_EQ(routineOf(name), VertexBuffer_FindBuiltin(name, true)) << name;
        VertexBuffer_SelectWriters(false);
        EXPECT_EQ(routineOf(name), VertexBuffer_FindBuiltin(name, false)) << name;
        // If both forms were the same routine, the two comparisons above would pass even when
        // nothing had been rebound.
        EXPECT_NE(VertexBuffer_FindBuiltin(name, false), VertexBuffer_FindBuiltin(name, true)) << name;
        // Puts the checked forms back, because the next name's first comparison expects them.
        VertexBuffer_SelectWriters(true);
    }
    // vertex_begin has one routine for both modes: with the checked forms selected, its entry
    // still equals what the fast lookup returns.
    EXPECT_EQ(routineOf("vertex_begin"), VertexBuffer_FindBuiltin("vertex_begin", false));
    Code_Function_Free();
}

} // namespace

namespace {

// A submitted buffer and a frozen one drawn on the headless OpenGL device.
class VertexBufferPixelTest : public HeadlessGraphicsTest
{
protected:
    void SetUp() override
    {
        HeadlessGraphicsTest::SetUp();
        ASSERT_TRUE(Start_Frame());
        // With blending off the colours reach the target unchanged, so pixels can be compared
        // exactly against the black background.
        RenderStateManager::SetRenderState(RS_AlphaBlendEnable, 0);
        Graphics_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        // Frozen buffers own GPU memory, so they are freed while the OpenGL device still exists.
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        HeadlessGraphicsTest::TearDown();
    }
    // Uses the checked form and expects no error, so a mistake in the test's own vertices is
    // reported by name instead of showing up as a wrong pixel.
    static void Call(const char* name, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        std::string e = valuetest::ErrorOf([&] {
            VertexBuffer_FindBuiltin(name, true)(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                                 args.data());
        });
        EXPECT_EQ(e, "") << name;
        RValue_Free(&result);
    }
    // Two triangles covering x0..x1, y0..y1 in one colour, written with the checked writers.
    static int32_t Quad(int32_t format, float x0, float y0, float x1, float y1, uint32_t colour)
    {
        int32_t b = VertexBuffer_Create(VertexBuffer_DefaultBytes);
        Call("vertex_begin", {R(b), R(format)});
        // The two triangles share the diagonal from (x1, y0) to (x0, y1). The format must hold a
        // two-float position followed by a colour, as the writes below come in that order.
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) {
            Call("vertex_position", {R(b), R(c[0]), R(c[1])});
            Call("vertex_colour", {R(b), R(colour), R(1)});
        }
        Call("vertex_end", {R(b)});
        return b;
    }
};

TEST_F(VertexBufferPixelTest, SubmittedAndFrozenBuffersReachThePixels)
{
    ASSERT_TRUE(VertexFormat_Begin());
    VertexFormat_Append(VET_Float2, VU_Position);
    VertexFormat_Append(VET_Colour, VU_Colour);
    int32_t format = VertexFormat_End();
    int32_t red = Quad(format, 8, 8, 24, 24, 0x0000FF);
    int32_t green = Quad(format, 40, 8, 56, 24, 0x00FF00);
    // The second quad is frozen, so the test covers both ways to the screen: red waits in the
    // batcher and green is drawn from its own buffer.
    Call("vertex_freeze", {R(green)});
    ASSERT_TRUE(VertexBuffer_Get(green)->frozen);
    Call("vertex_submit", {R(red), R(pr_trianglelist), R(-1)});
    Call("vertex_submit", {R(green), R(pr_trianglelist), R(-1)});
    // The red quad has not been flushed explicitly, so presenting the frame has to send out what
    // is still pending.
    auto px = PresentAndRead();
    // The samples are the middle of each quad, the gap between them at x = 32, and a point below
    // the red one at y = 32, which catch a quad that is missing, misplaced or too large. The mask
    // drops alpha.
    EXPECT_EQ(Pixel(px, 16, 16) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Pixel(px, 48, 16) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(px, 32, 16) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 16, 32) & 0xFFFFFF, 0u);
}

} // namespace
