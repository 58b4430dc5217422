// Shader programs, the SHDR chunk and the shader built-ins on the recording device: the
// chunk is written by the datapack writer, loaded by the reader, and the uniform writes are
// checked in the programs' constant-buffer copies and in what the device receives.
#include "support/GraphicsFixtures.h"

#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/ZBObjectBase.h"
#include "datapack/ShaderChunks.h"
#include "render/GRStateManager.h"
#include "render/Lights.h"
#include "render/MatrixStore.h"
#include "render/ShaderBuiltins.h"
#include "render/Shaders.h"
#include "render/TextureTable.h"
#include "render/VertexFormat.h"
#include "runner/GameData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace graphicstest;

namespace {

// GLSL wants #version ahead of any declaration, so the helpers below put this text first and add
// their blocks after it.
const char* const kHeader = "#version 330 core\n#extension GL_ARB_shading_language_420pack : require\n";

// The optional blocks land between the header and the inputs, which lets a test add uniforms to
// the vertex stage without rewriting main.
std::string VertexSource(const std::string& blocks = "")
{
    return std::string(kHeader) + blocks +
           "in vec3 POSITION0;\nin vec4 COLOR0;\nout vec4 v_colour;\n"
           "void main() { gl_Position = vec4(POSITION0, 1.0); v_colour = COLOR0; }\n";
}

std::string FragmentSource(const std::string& blocks)
{
    return std::string(kHeader) + blocks + "in vec4 v_colour;\nout vec4 result;\nvoid main() { result = v_colour; }\n";
}

// A pair whose fragment stage has one block of the given members (binding 16 = register 0).
datapack::ShaderEntry Entry(const std::string& name, const std::string& members, uint32_t kind = 2)
{
    datapack::ShaderEntry e;
    e.name = name;
    // The matrix tests show what kind changes: with 1, matrices are stored transposed, and with
    // the default 2 they are stored as given.
    e.kind = kind;
    e.vertexSource = VertexSource();
    // The member text is pasted in as it is, so each member must bring its own semicolon.
    e.fragmentSource = FragmentSource("layout(std140, binding = 16) uniform Globals {\n" + members + "};\n");
    return e;
}

// The flag is kept apart from the texts because a raised value need not be an object with
// messages; it then counts as thrown with both strings empty.
struct ThrownError
{
    bool thrown = false;
    std::string message, longMessage;
};

std::string Member(const RValue& error, const char* name)
{
    RValue* m = error.obj->FindOrAllocVarByName(name);
    if (!m || RValue_Kind(m) != KIND_STRING || !m->str || !m->str->m_text) return "<none>";
    return m->str->m_text;
}

// Turns a raised ZBQILException into plain strings that outlive the error value. Other exception
// types are not caught and reach the test framework.
template <typename Fn> ThrownError ErrorOf(Fn&& fn)
{
    ThrownError out;
    try {
        fn();
    } catch (const ZBQILException& e) {
        out.thrown = true;
        const RValue& v = e.Value();
        if (RValue_Kind(&v) == KIND_OBJECT && v.obj) {
            out.message = Member(v, "message");
            out.longMessage = Member(v, "longMessage");
        }
    }
    return out;
}

RValue Real(double d)
{
    return RValue_MakeReal(d);
}

// The string belongs to the returned value. Passed to Call it is freed there; used elsewhere it
// needs RValue_Free.
RValue Str(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    return v;
}

// Fills n consecutive reals from first, so a value tells its position: RealArray(10, 100.0) holds
// 100 to 109. With n = 0 the result is still an array, which the empty-array check relies on.
RValue RealArray(int n, double first = 1.0)
{
    RValue v = RValue_MakeUndefined();
    RValue_MakeNewArray(&v);
    v.arr->Resize(n);
    for (int i = 0; i < n; ++i)
        v.arr->m_elements[i] = RValue_MakeReal(first + i);
    return v;
}

// Calls a built-in; returns the raised error (if any) and leaves its result in *result.
ThrownError Call(BuiltinRoutine f, std::vector<RValue> args, RValue* result = nullptr)
{
    RValue local = RValue_MakeUndefined();
    RValue* r = result ? result : &local;
    // ErrorOf catches the error inside this line, so the arguments below are freed whether or not
    // the built-in raised.
    ThrownError e = ErrorOf([&] { f(*r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data()); });
    for (RValue& a : args)
        RValue_Free(&a);
    // Frees the local result only. A value left in *result belongs to the caller, and an earlier
    // string in it is not freed here first.
    RValue_Free(&local);
    return e;
}

// Ignores a raised error and converts whatever the result holds, so use Call where the error
// itself matters.
double CallReal(BuiltinRoutine f, std::vector<RValue> args)
{
    RValue r = RValue_MakeUndefined();
    Call(f, std::move(args), &r);
    double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

// Reads the program's CPU copy of the constant buffer, which a uniform write changes before
// anything is uploaded. byteOffset counts from the start of the uniform, not of the buffer; memcpy
// avoids any need for alignment.
float FloatAt(const GRShaderProgram* p, const ShaderUniform& u, int byteOffset)
{
    float f;
    std::memcpy(&f, p->buffers[u.buffer].cpu.data() + u.offset + byteOffset, 4);
    return f;
}

class ShaderTest : public RecordedGraphicsTest
{
protected:
    void SetUp() override
    {
        RecordedGraphicsTest::SetUp();
        // The error context, the silenced flag, the name provider and the load error are global,
        // so they are reset here to keep one test's failure from leaking into the next.
        g_ErrorContext = ErrorContext{};
        VM_SetErrorsSilenced(false);
        ErrorNameProviders names;
        names.shaderName = Shader_ErrorName;
        Error_SetNameProviders(names);
        GameData_ClearLoadError();
    }
    void TearDown() override
    {
        // Programs hold objects of the recording device, so the table is emptied before the base
        // TearDown takes that device away.
        Shader_FreeAll();
        Error_SetNameProviders(ErrorNameProviders{});
        GameData_SetImage(nullptr, 0);
        RecordedGraphicsTest::TearDown();
    }

    // Writes the entries into a data file and reads its SHDR chunk.
    bool Load(const std::vector<datapack::ShaderEntry>& entries)
    {
        datapack::FormWriter f;
        // No compiler is passed, so stage errors set by hand in an entry are what the reader
        // finds.
        datapack::WriteSHDR(f, entries);
        file = f.Build();
        return LoadFile();
    }
    // Kept apart from Load so that a test can patch bytes in file and read the same image again.
    bool LoadFile()
    {
        GameData_SetImage(file.data(), static_cast<uint32_t>(file.size()));
        for (const auto& c : datapack::ListChunks(file))
            if (c.tag == "SHDR") {
                // Counted from the start of the file, so U32At(chunkOffset) is the entry count and
                // chunkOffset + 4 is the first entry's offset word.
                chunkOffset = c.offset;
                return Shader_LoadSHDR(file.data() + c.offset, c.length);
            }
        return false;
    }
    uint32_t U32At(uint32_t at) const { return GameData_U32(file.data() + at); }
    void PutU32(uint32_t at, uint32_t v) { GameData_PutU32(file.data() + at, v); }

    // Looks the program up through the shader's own index, because the two tables can number
    // differently once an entry has no program.
    GRShaderProgram* ProgramOf(int32_t shader) { return GRShaderProgram_Get(Shader_Get(shader)->program); }

    // ASSERT in a helper leaves only the helper. A failed selection is reported, but the calling
    // test runs on.
    void Select(int32_t shader) { ASSERT_FALSE(Call(F_ShaderSet, {Real(shader)}).thrown); }

    std::vector<uint8_t> file;
    uint32_t chunkOffset = 0;
};

// ---- reflection of the GLSL stages ----------------------------------------------------------------

TEST(ShaderReflectionTest, BlockMembersFollowTheStd140Layout)
{
    datapack::ShaderStageRecord r;
    std::string error;
    // The members are chosen for their std140 gaps: b skips to byte 8, c to 16, d fills the four
    // bytes left behind c, and the array has a stride of 16.
    std::string src = std::string(kHeader) +
                      "layout(std140, binding = 17) uniform Globals {\n"
                      "  float a; vec2 b; vec3 c; float d; mat4 m; vec2 arr[4]; float e; ivec4 f; };\n"
                      "layout(binding = 3) uniform sampler2D gm_BaseTexture;\n"
                      "out vec4 result; void main() { result = vec4(a); }\n";
    ASSERT_TRUE(datapack::ReflectGLSL(src, true, &r, &error)) << error;
    ASSERT_EQ(r.buffers.size(), 1u);
    EXPECT_EQ(r.buffers[0].name, "Globals");
    // Binding 17 minus 16 gives register 1.
    EXPECT_EQ(r.buffers[0].reg, 1u) << "fragment blocks count their registers from binding 16";
    // arr starts at 96 and has size 3 * 16 + 8 = 56, as its last element carries no padding. That
    // ends at 152, yet e begins at 160 because std140 pads the array to a full 16 bytes. f then
    // aligns up from 164 to 176.
    struct Want
    {
        const char* name;
        // In these rows type is 3 for floats, 2 for ints and 5 for the matrix. elements is 0 for a
        // member that is not an array, so 0 must not be read as an empty one.
        uint32_t offset, size, type, columns, rows, elements;
    } want[] = {
        {"a", 0, 4, 3, 1, 1, 0},   {"b", 8, 8, 3, 2, 1, 0},     {"c", 16, 12, 3, 3, 1, 0}, {"d", 28, 4, 3, 1, 1, 0},
        {"m", 32, 64, 5, 4, 4, 0}, {"arr", 96, 56, 3, 2, 1, 4}, {"e", 160, 4, 3, 1, 1, 0}, {"f", 176, 16, 2, 4, 1, 0},
    };
    // Asserted before the loop because the loop indexes r.uniforms by the length of the expected
    // table.
    ASSERT_EQ(r.uniforms.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(r.uniforms[i].name, want[i].name);
        EXPECT_EQ(r.uniforms[i].offset, want[i].offset);
        EXPECT_EQ(r.uniforms[i].size, want[i].size);
        EXPECT_EQ(r.uniforms[i].type, want[i].type);
        EXPECT_EQ(r.uniforms[i].columns, want[i].columns);
        EXPECT_EQ(r.uniforms[i].rows, want[i].rows);
        EXPECT_EQ(r.uniforms[i].elements, want[i].elements);
    }
    // The last member ends at 176 + 16 = 192, already a multiple of 16.
    EXPECT_EQ(r.buffers[0].size, 192u);
    ASSERT_EQ(r.samplers.size(), 1u);
    EXPECT_EQ(r.samplers[0].name, "gm_BaseTexture");
    // A sampler's register is its texture unit as written; the 16 taken off fragment blocks does
    // not apply.
    EXPECT_EQ(r.samplers[0].reg, 3u);
}

TEST(ShaderReflectionTest, VertexInputsAreReadAsSemanticAndIndex)
{
    datapack::ShaderStageRecord r;
    std::string error;
    std::string src = std::string(kHeader) + "in vec3 POSITION0;\nin vec4 COLOR0;\nin vec2 TEXCOORD1;\n"
                                             "void main() { gl_Position = vec4(POSITION0, 1.0); }\n";
    ASSERT_TRUE(datapack::ReflectGLSL(src, false, &r, &error)) << error;
    ASSERT_EQ(r.inputs.size(), 3u);
    EXPECT_EQ(r.inputs[0].semantic, "POSITION");
    EXPECT_EQ(r.inputs[1].semantic, "COLOR");
    EXPECT_EQ(r.inputs[2].semantic, "TEXCOORD");
    // The trailing digit is split off the name, so TEXCOORD1 becomes TEXCOORD with index 1, though
    // it is the third input and the first of its semantic here.
    EXPECT_EQ(r.inputs[2].index, 1u);
}

TEST(ShaderReflectionTest, DeclarationsThatCannotBeReflectedAreStageErrors)
{
    // The expected texts are compared whole, names and ranges included, so rewording a reflection
    // error means changing this table.
    struct Case
    {
        const char* what;
        const char* body;
        bool fragment;
        const char* expected;
    } cases[] = {
        {"loose uniform", "uniform float u_x;\n", true, "uniform u_x must be declared inside a uniform block"},
        {"block without std140", "layout(binding = 16) uniform B { float x; };\n", true,
         "uniform block B must be declared layout(std140)"},
        {"fragment block in a vertex binding", "layout(std140, binding = 2) uniform B { float x; };\n", true,
         "uniform block B needs layout(binding = n) with n from 16 to 29"},
        {"sampler without unit", "uniform sampler2D tex;\n", true,
         "sampler tex needs layout(binding = unit) with a unit from 0 to 7"},
        {"input without semantic", "in vec3 in_Position;\n", false,
         "vertex input in_Position must be named by its semantic and index (for example POSITION0)"},
        {"struct member", "struct S { float x; };\nlayout(std140, binding = 16) uniform B { S s; };\n", true,
         "block member of type S cannot be reflected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        datapack::ShaderStageRecord r;
        std::string error;
        // Each body is wrapped in the same valid header and an empty main, so the single
        // declaration is what gets refused. The fragment flag matters: it decides which binding
        // range applies and whether inputs need semantics.
        EXPECT_FALSE(datapack::ReflectGLSL(std::string(kHeader) + c.body + "void main() {}\n", c.fragment, &r, &error));
        EXPECT_EQ(error, c.expected);
    }
}

// ---- the table ---------------------------------------------------------------------------------------

TEST_F(ShaderTest, LoadsEveryEntryWithItsProgramAndSkipsAbsentOnes)
{
    datapack::ShaderEntry absent;
    // An absent entry takes no slot in the table. Three entries are written, two are loaded, and
    // sh_tail moves up to index 1.
    absent.present = false;
    datapack::ShaderEntry tailed = Entry("sh_tail", "float x;\n");
    tailed.extendedTail = true;
    tailed.attributes = {"in_Position", "in_Colour"};
    ASSERT_TRUE(Load({Entry("sh_first", "float x;\n"), absent, tailed})) << GameData_LastError();
    ASSERT_EQ(Shader_Count(), 2);
    EXPECT_EQ(Shader_Find("sh_tail"), 1);
    EXPECT_EQ(Shader_Find("SH_TAIL"), -1) << "names compare with case";
    EXPECT_STREQ(Shader_GetName(0), "sh_first");
    // A bad index gives a printable text instead of a null pointer.
    EXPECT_STREQ(Shader_GetName(7), "<undefined>");
    EXPECT_EQ(Shader_Get(1)->attributes.size(), 2u);
    EXPECT_TRUE(Shader_Get(1)->hasTail);
    EXPECT_EQ(Shader_Get(1)->tailVersion, 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(ProgramOf(i), nullptr);
        EXPECT_TRUE(ProgramOf(i)->vertexShader);
        EXPECT_TRUE(ProgramOf(i)->pixelShader);
    }
    // One link for each loaded entry; the absent one makes no device call.
    EXPECT_EQ(rec->CountCalls("LinkShaders"), 2u);
    EXPECT_EQ(CallReal(F_ShaderIsCompiled, {Real(0)}), 1.0);
    EXPECT_EQ(CallReal(F_ShadersAreSupported, {}), 1.0);
}

TEST_F(ShaderTest, UniformsAndSamplersAreFoundByTheirNameOrTheUnderscoredForm)
{
    datapack::ShaderEntry e = Entry("sh", "float _gm_Strength;\nvec4 u_tint;\n");
    // Replaces the source that Entry built, so the members passed to Entry above have no effect.
    // They are repeated here beside the two samplers.
    e.fragmentSource = FragmentSource("layout(std140, binding = 16) uniform Globals { float _gm_Strength; vec4 "
                                      "u_tint; };\nlayout(binding = 2) uniform sampler2D sampler__gm_BaseTexture;\n"
                                      "layout(binding = 5) uniform sampler2D noise;\n");
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    RValue r = RValue_MakeUndefined();
    // _gm_Strength answers to gm_Strength, without its leading underscore. The match is not a
    // general suffix search: tint does not find u_tint below.
    EXPECT_EQ(CallReal(F_ShaderGetUniform, {Real(0), Str("gm_Strength")}), 0.0);
    EXPECT_EQ(CallReal(F_ShaderGetUniform, {Real(0), Str("u_tint")}), 1.0);
    EXPECT_EQ(CallReal(F_ShaderGetUniform, {Real(0), Str("tint")}), -1.0);
    // The sampler lookup returns the texture unit from the binding, 2 here, while the uniform
    // lookup returns a position in the uniform list. Both use -1 for a name not found.
    EXPECT_EQ(CallReal(F_ShaderGetSamplerIndex, {Real(0), Str("gm_BaseTexture")}), 2.0);
    EXPECT_EQ(CallReal(F_ShaderGetSamplerIndex, {Real(0), Str("noise")}), 5.0);
    EXPECT_EQ(CallReal(F_ShaderGetSamplerIndex, {Real(0), Str("missing")}), -1.0);
    EXPECT_EQ(Call(F_ShaderGetUniform, {Real(3), Str("u_tint")}).message, "Illegal shader handle");
    ThrownError e2 = Call(F_ShaderGetName, {Real(9)}, &r);
    EXPECT_EQ(e2.message, "Illegal shader index 9");
    // The result still has the kind it was given before the call, so a raised error leaves no
    // half-made name behind.
    EXPECT_EQ(RValue_Kind(&r), KIND_UNDEFINED);
    Call(F_ShaderGetName, {Real(0)}, &r);
    ASSERT_EQ(RValue_Kind(&r), KIND_STRING);
    EXPECT_STREQ(r.str->m_text, "sh");
    RValue_Free(&r);
}

TEST_F(ShaderTest, AFailedStageIsRaisedWithItsHeaderAndTextWhenSelected)
{
    struct Case
    {
        bool fragment;
        const char* header;
    } cases[] = {{true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_broken\n\n\n"},
                 {false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_broken\n\n\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment ? "fragment" : "vertex");
        datapack::ShaderEntry e = Entry("sh_broken", "float x;\n");
        // Put into the entry by hand as if the writer had failed to compile it; no compiler runs
        // here.
        const char* text = "0:3(12): error: syntax error, unexpected '}'";
        if (c.fragment)
            e.fragmentError = text;
        else
            e.vertexError = text;
        ASSERT_TRUE(Load({Entry("sh_good", "float x;\n"), e})) << GameData_LastError();
        CShader* s = Shader_Get(1);
        // A stage error keeps the entry from getting a program, and -1 marks that. The entry
        // itself stays in the table with its index.
        EXPECT_EQ(s->program, -1);
        EXPECT_EQ(s->errorStage, c.fragment ? 1 : 0);
        EXPECT_EQ(CallReal(F_ShaderIsCompiled, {Real(1)}), 0.0);
        ThrownError err = Call(F_ShaderSet, {Real(1)});
        ASSERT_TRUE(err.thrown);
        EXPECT_EQ(err.message, text);
        EXPECT_EQ(err.longMessage.rfind(std::string(c.header) + text, 0), 0u) << err.longMessage;
        EXPECT_EQ(g_ErrorContext.eventType, 0) << "the error context is put back";
        // Selected again it is already applied: nothing more is raised, and draws fall back to
        // the position-colour pair.
        EXPECT_FALSE(Call(F_ShaderSet, {Real(1)}).thrown);
        // The broken shader counts as applied although it has no program. That is what stops the
        // error from being raised on each further selection.
        EXPECT_EQ(Shader_Applied(), s);
        // Deselects it, so the next case starts with nothing applied and its own shader_set has
        // something to raise.
        Call(F_ShaderReset, {Real(0)});
    }
}

TEST_F(ShaderTest, AnEntryWithNoCodeForThisTargetGetsTheInvalidShaderText)
{
    datapack::ShaderEntry e;
    e.name = "sh_other";
    // Differs from a failed compile: the entry has no code at all, so the reader supplies a fixed
    // text and logs the shader's name during the load.
    e.noShader = true;
    ASSERT_TRUE(Load({e}));
    EXPECT_TRUE(Shader_Get(0)->hasError);
    EXPECT_EQ(Shader_Get(0)->errorText, "Invalid shader");
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Invalid shader (is it marked as incompatible type for this target?) \"sh_other\":\n");
}

TEST_F(ShaderTest, AStageTheDeviceRefusesMarksTheShaderAsNotCompatible)
{
    struct Case
    {
        const char* what;
        // The device call that is made to fail once. The link case fails after both stages exist,
        // so it also checks that finished stages are let go.
        const char* failingCall;
        const char* text;
        int stage;
        const char* header;
    } cases[] = {
        {"vertex stage refused", "CreateVertexShader", "Vertex shader not compatible with this device", 0,
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_device\n\n\n"},
        {"pixel stage refused", "CreatePixelShader", "Pixel shader not compatible with this device", 1,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_device\n\n\n"},
        {"stages that do not link", "LinkShaders", "Pixel shader not compatible with this device", 1,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_device\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the load, as the base for the comparison at the end of the loop.
        const size_t live = rec->LiveObjects();
        LogLines().clear();
        // The refused entry is built first, so the injected failure is its own.
        rec->FailNext(c.failingCall, platform::gfx::result::Fail);
        ASSERT_TRUE(Load({Entry("sh_device", "float x;\n"), Entry("sh_good", "float x;\n")})) << GameData_LastError();
        ASSERT_EQ(Shader_Count(), 2);
        CShader* s = Shader_Get(0);
        EXPECT_EQ(s->program, -1);
        EXPECT_TRUE(s->hasError);
        EXPECT_EQ(s->errorText, c.text);
        EXPECT_EQ(s->errorStage, c.stage);
        EXPECT_EQ(GRShaderProgram_Count(), 1) << "no program is kept for the refused entry";
        // The refused entry used up no program index, so shader 1 owns program 0. Code must go
        // through the shader's program field and not assume equal indices.
        EXPECT_EQ(Shader_Get(1)->program, 0);
        for (const std::string& line : LogLines())
            EXPECT_EQ(line.find("Invalid shader"), std::string::npos) << "a refused stage is no invalid entry";

        EXPECT_EQ(CallReal(F_ShaderIsCompiled, {Real(0)}), 0.0);
        EXPECT_EQ(CallReal(F_ShaderIsCompiled, {Real(1)}), 1.0);
        ThrownError err = Call(F_ShaderSet, {Real(0)});
        ASSERT_TRUE(err.thrown);
        EXPECT_EQ(err.message, c.text);
        EXPECT_EQ(err.longMessage.rfind(std::string(c.header) + c.text, 0), 0u) << err.longMessage;
        EXPECT_EQ(Shader_Applied(), s);
        // shader_current reports the refused shader too, since it follows what was applied and not
        // what could be built.
        EXPECT_EQ(CallReal(F_ShaderCurrent, {}), 0.0);
        EXPECT_FALSE(Call(F_ShaderSet, {Real(0)}).thrown) << "raised when applied, not again while applied";
        ASSERT_FALSE(Call(F_ShaderSet, {Real(1)}).thrown);
        EXPECT_EQ(Shader_Applied(), Shader_Get(1));
        Call(F_ShaderReset, {Real(0)});
        EXPECT_EQ(Shader_Applied(), nullptr);

        // What the refused build made on the device was let go: freeing the table leaves nothing behind.
        Shader_FreeAll();
        // Nothing was drawn in between, so the count depends on the load alone: one object left
        // from the refused build would make it higher.
        EXPECT_EQ(rec->LiveObjects(), live);
    }
}

TEST_F(ShaderTest, ADamagedChunkFailsTheLoadWithAMessage)
{
    // Layout of the written chunk: count, one entry offset, the entry (44 bytes, no attributes),
    // then the vertex record and the fragment record.
    struct Case
    {
        const char* what;
        int field; // 0 count, 1 entry offset, 2 attribute count, 3 vertex uniform count, 4 vertex code size,
                   // 5 vertex input list offset, 6 vertex record offset, 7 fragment buffer count,
                   // 8 fragment buffer size
        uint32_t value;
        // Looked for as a part of the load error, so the wording around it may change.
        const char* expected;
    } cases[] = {
        {"count", 0, 1000, "SHDR: 1000 entries do not fit"},
        {"entry offset", 1, 0xFFFFFF00u, "runs past the chunk"},
        {"attribute count", 2, 0x40000000u, "attributes of the shader entry"},
        {"uniform count", 3, 0x10000000u, "vertex stage: uniform list runs past the chunk"},
        {"code size", 4, 0x7FFFFFFFu, "vertex stage: code runs past the chunk"},
        {"input list offset", 5, 0xFFFFFFF0u, "vertex stage: input list runs past the chunk"},
        {"record offset", 6, 8, "lies outside the chunk"},
        // Sizes a stage cannot use are refused before anything is sized by them (a few hundred bytes of
        // file would otherwise ask for gigabytes).
        {"buffer count", 7, 15, "fragment stage: more constant buffers than the stage has slots"},
        {"buffer size", 8, 0xC0000000u, "fragment stage: constant buffer larger than a stage can use"},
        {"buffer size just past", 8, 65537, "fragment stage: constant buffer larger than a stage can use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty table and a freshly written file, so exactly one field is
        // damaged at a time.
        Shader_FreeAll();
        datapack::FormWriter f;
        datapack::WriteSHDR(f, {Entry("sh", "float x;\n")});
        file = f.Build();
        // The undamaged file has to load first. It proves the later failure comes from the patched
        // word, and it sets chunkOffset for the lookups below.
        ASSERT_TRUE(LoadFile());
        // The word after the count holds the entry's offset from the start of the file, so it is
        // used as it stands, without adding chunkOffset.
        uint32_t entry = U32At(chunkOffset + 4);
        // The entry's words at 32, 36 and 40 are the vertex record offset, the fragment record
        // offset and the attribute count, which ends the 44 bytes.
        uint32_t record = U32At(entry + 32);
        switch (c.field) {
        case 0:
            PutU32(chunkOffset, c.value);
            break;
        case 1:
            PutU32(chunkOffset + 4, c.value);
            break;
        case 2:
            // 0x40000000 times four is 2^32, which is 0 in 32 bits. The reader's bounds check has
            // to hold for counts whose product would wrap.
            PutU32(entry + 40, c.value);
            break;
        case 3:
            PutU32(record + 8, c.value);
            break;
        case 4:
            PutU32(record + 24, c.value);
            break;
        case 5:
            // 0xFFFFFFF0 is 16 short of 2^32, so adding even a small list size to it in 32 bits
            // would wrap round to a low offset.
            PutU32(record + 44, c.value);
            break;
        case 6:
            // 8 is a valid place in the file but comes before the chunk's own data, so a check
            // against the end alone would let it pass.
            PutU32(entry + 32, c.value);
            break;
        case 7:
            // The buffer count is the second word of the stage record; entry + 36 leads to the
            // fragment record.
            PutU32(U32At(entry + 36) + 4, c.value);
            break;
        case 8: {
            uint32_t fragment = U32At(entry + 36);
            // The buffer list offset at record + 28 counts from the record, unlike the file
            // offsets in the entry, so the record's own offset is added. The size is the word at
            // 16 in the first buffer's item.
            PutU32(fragment + U32At(fragment + 28) + 16, c.value);
            break;
        }
        }
        // Cleared so that the message checked below can only come from the damaged load.
        GameData_ClearLoadError();
        EXPECT_FALSE(LoadFile());
        EXPECT_NE(GameData_LastError().find(c.expected), std::string::npos) << GameData_LastError();
        // The good table loaded a moment ago must not survive: a failed load leaves no shaders,
        // not the old ones.
        EXPECT_EQ(Shader_Count(), 0);
    }
}

TEST_F(ShaderTest, AConstantBufferOfTheLargestSizeAStageCanUseLoads)
{
    datapack::FormWriter f;
    datapack::WriteSHDR(f, {Entry("sh", "float x;\n")});
    file = f.Build();
    ASSERT_TRUE(LoadFile());
    uint32_t fragment = U32At(U32At(chunkOffset + 4) + 36);
    // Patches the size word alone. Together with the refused 65537 above this pins the limit: the
    // maximum itself is accepted.
    PutU32(fragment + U32At(fragment + 28) + 16, ShaderRecord_MaxBufferSize);
    ASSERT_TRUE(LoadFile()) << GameData_LastError();
    GRShaderProgram* p = ProgramOf(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->buffers.size(), 1u);
    // The CPU copy is as large as the file says, not as large as the one float needs, which is why
    // the size is checked before it is used.
    EXPECT_EQ(p->buffers[0].cpu.size(), ShaderRecord_MaxBufferSize);
}

// ---- selection ---------------------------------------------------------------------------------------

TEST_F(ShaderTest, SelectingTheSameShaderTwiceAppliesItOnce)
{
    ASSERT_TRUE(Load({Entry("sh", "float x;\n")}));
    // Applying submits the pending batch: vertices left pending show whether it happened.
    Select(0);
    EXPECT_EQ(Shader_Applied(), Shader_Get(0));
    EXPECT_EQ(CallReal(F_ShaderCurrent, {}), 0.0);
    // Three vertices of 16 bytes make the 48 bytes cleared here. They are never submitted by hand,
    // so a pending count that drops to 0 must come from a selection.
    std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 3), 0, 48);
    Select(0);
    EXPECT_EQ(VertexBuilder_PendingCount(), 3) << "the second shader_set applied nothing";
    Call(F_ShaderReset, {Real(0)});
    // The reset does change the shader, so it submits the three vertices first.
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    EXPECT_EQ(Shader_Applied(), nullptr);
    EXPECT_EQ(CallReal(F_ShaderCurrent, {}), -1.0);
    EXPECT_EQ(Call(F_ShaderSet, {Real(5)}).message, "Illegal shader handle");
    EXPECT_EQ(Call(F_ShaderSet, {Real(-2)}).message, "Illegal shader handle");
    // -1 is accepted as "no shader" and acts like a reset, while -2 just above is an illegal
    // handle.
    Select(-1);
    EXPECT_EQ(Shader_Applied(), nullptr);
}

TEST_F(ShaderTest, SetThenResetWithNothingDrawnAppliesTheShaderAndThenNone)
{
    ASSERT_TRUE(Load({Entry("sh", "float x;\n")}));
    GRShaderProgram* p = ProgramOf(0);
    Select(0);
    // Left pending on purpose. The batch was made for the user shader, so the reset has to submit
    // it before it takes that shader away.
    auto* v = static_cast<float*>(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 3));
    std::memset(v, 0, 48);
    Call(F_ShaderReset, {Real(0)});
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(rec->GetBound().vs.id, p->vertexShader.id) << "the pending triangle drew with the user shader";
    rec->ClearCalls();
    v = static_cast<float*>(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 3));
    std::memset(v, 0, 48);
    // Flushed explicitly, as nothing changes the state after the reset and the batch would
    // otherwise stay pending.
    VertexBuilder_Flush();
    EXPECT_NE(rec->GetBound().vs.id, p->vertexShader.id) << "after the reset the built-in pair draws";
}

TEST_F(ShaderTest, ADrawWithTheShaderUploadsItsConstantsAndBuildsItsLayoutOnce)
{
    ASSERT_TRUE(Load({Entry("sh", "vec4 u_tint;\n")}));
    GRShaderProgram* p = ProgramOf(0);
    Select(0);
    double tint[4] = {0.25, 0.5, 0.75, 1.0};
    ASSERT_TRUE(Shader_SetUniformFloats(0, 4, tint));
    // Cleared after the selection and the uniform write, so the counts below cover the two draws
    // alone.
    rec->ClearCalls();
    for (int i = 0; i < 2; ++i) {
        auto* v = static_cast<float*>(VertexBuilder_Alloc(pr_trianglelist, nullptr, 16, 3));
        std::memset(v, 0, 48);
        VertexBuilder_Flush();
    }
    EXPECT_EQ(rec->CountCalls("CreateInputLayout"), 1u) << "the second draw reuses the layout";
    EXPECT_EQ(rec->CountCalls("Draw"), 2u);
    const auto* elements = rec->GetInputElements(rec->GetBound().layout);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_STREQ((*elements)[0].semanticName, "POSITION");
    EXPECT_STREQ((*elements)[1].semanticName, "COLOR");
    // Colour follows the three position floats, 3 * 4 = 12 bytes.
    EXPECT_EQ((*elements)[1].alignedByteOffset, 12u);
    ASSERT_EQ(p->buffers.size(), 1u);
    EXPECT_EQ(rec->GetBound().psBuffers[0].id, p->buffers[0].gpu.id);
    const std::vector<uint8_t>* bytes = rec->GetBufferBytes(p->buffers[0].gpu);
    ASSERT_NE(bytes, nullptr);
    float uploaded[4];
    std::memcpy(uploaded, bytes->data(), 16);
    EXPECT_EQ(uploaded[0], 0.25f);
    EXPECT_EQ(uploaded[3], 1.0f);
    // Counts uploads to this one buffer by its id, since other buffers may be updated by the same
    // draws. The first draw sends the constants and leaves them clean, so the second sends none.
    size_t uploads = 0;
    for (const auto& call : rec->Calls())
        if (call.name == "UpdateSubresource" && call.args[0] == p->buffers[0].gpu.id) ++uploads;
    EXPECT_EQ(uploads, 1u) << "a clean buffer is not uploaded again";
    // The user shader's constants take the place of the built-in ones, so both groups must be
    // marked dirty or the next built-in draw would go on with stale bindings.
    EXPECT_EQ(GR_GetDirty() & (GRDirty_Matrices | GRDirty_Lights), GRDirty_Matrices | GRDirty_Lights)
        << "the built-in constants are sent again at the next built-in draw";
}

TEST_F(ShaderTest, ACustomFormatFeedsTheShaderInputsFromItsMatchingElements)
{
    datapack::ShaderEntry e = Entry("sh", "float x;\n");
    e.vertexSource = std::string(kHeader) +
                     "in vec3 POSITION0;\nin vec2 TEXCOORD1;\nin vec4 COLOR0;\n"
                     "void main() { gl_Position = vec4(POSITION0.xy + TEXCOORD1, 0.0, 1.0) * COLOR0; }\n";
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    ASSERT_TRUE(VertexFormat_Begin());
    // The offsets add up as 12 + 8 + 4 + 8 = 32 bytes for a vertex, the stride used for the memset
    // below. A repeated usage gets the next semantic index, so the last element is TEXCOORD1.
    VertexFormat_Append(VET_Float3, VU_Position); // offset 0
    VertexFormat_Append(VET_Float2, VU_TexCoord); // TEXCOORD0 at 12
    VertexFormat_Append(VET_Colour, VU_Colour);   // 20
    VertexFormat_Append(VET_Float2, VU_TexCoord); // TEXCOORD1 at 24
    int32_t format = VertexFormat_End();
    ASSERT_GT(format, 0);
    Select(0);
    rec->ClearCalls();
    for (int i = 0; i < 2; ++i) {
        std::memset(VertexBuilder_Alloc(pr_trianglelist, nullptr, format, 3), 0, 3 * 32);
        VertexBuilder_Flush();
    }
    EXPECT_EQ(rec->CountCalls("CreateInputLayout"), 1u) << "the layout of the format is made once";
    const auto* elements = rec->GetInputElements(rec->GetBound().layout);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->size(), 3u) << "one element per shader input, in the shader's order";
    EXPECT_STREQ((*elements)[0].semanticName, "POSITION");
    EXPECT_STREQ((*elements)[1].semanticName, "TEXCOORD");
    EXPECT_EQ((*elements)[1].semanticIndex, 1u);
    // Matched by semantic and index, not by position: the shader's second input takes the format's
    // fourth element, at 24. TEXCOORD0 at 12 has no input and is left out.
    EXPECT_EQ((*elements)[1].alignedByteOffset, 24u);
    EXPECT_STREQ((*elements)[2].semanticName, "COLOR");
    EXPECT_EQ((*elements)[2].alignedByteOffset, 20u);
    Call(F_ShaderReset, {Real(0)});
    // The fixture does not free vertex formats, so the test does it, after the shader that drew
    // with this one is deselected.
    VertexFormat_FreeAll();
}

TEST_F(ShaderTest, TheStandardMatricesFollowTheMatrixStore)
{
    datapack::ShaderEntry e = Entry("sh", "float x;\n");
    e.vertexSource = VertexSource("layout(std140, binding = 3) uniform VGlobals { mat4 qm_Matrices[5]; };\n");
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    CShader* s = Shader_Get(0);
    ASSERT_GE(s->uMatrices, 0);
    Matrix44 world = Matrix44::Identity();
    world.m[12] = 7.0f;
    // Set after the shader was applied, so the value can only arrive if changing the matrix store
    // also writes to the applied shader.
    GR_SetMatrix(MATRIX_WORLD, world);
    const ShaderUniform& u = p->uniforms[s->uMatrices];
    // Matrices are 64 bytes each, so element 12 of the third one lies at 2 * 64 + 48 = 176 from
    // the start of the uniform.
    EXPECT_EQ(FloatAt(p, u, 2 * 64 + 12 * 4), 7.0f) << "world is the third matrix";
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(FloatAt(p, u, 4 * 64 + k * 4), GR_GetStoredMatrix(MATRIX_WORLD_VIEW_PROJECTION).m[k])
            << "the fifth matrix is world-view-projection";
    // A vertex block keeps its binding number as its register; nothing is subtracted as for the
    // fragment stage.
    EXPECT_EQ(p->buffers[u.buffer].reg, 3);
    EXPECT_EQ(p->buffers[u.buffer].stage, 0);
}

TEST_F(ShaderTest, TheStandardLightUniformsAreFilledWhenTheShaderIsApplied)
{
    datapack::ShaderEntry e = Entry("sh", "float x;\n");
    e.vertexSource = VertexSource("layout(std140, binding = 1) uniform Lighting {\n"
                                  "  vec4 qm_AmbientColour; vec4 qm_Lights_Direction[8]; vec4 qm_Lights_PosRange[8];\n"
                                  "  vec4 qm_Lights_Colour[8]; int qm_LightingEnabled; };\n");
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    // The lights are defined before the selection because the values are expected to be filled in
    // when the shader is applied.
    Light_DefineAmbient(0x80FF0000u);            // blue 255, alpha 0x80
    Light_DefineDirection(0, 0, 0, 2, 0x0000FF); // red
    Light_DefinePoint(1, 10, 20, 30, 50, 0x00FF00);
    Light_Enable(1, true);
    Light_SetLighting(true);
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    const CShader* s = Shader_Get(0);
    const ShaderUniform& ambient = p->uniforms[s->uAmbientColour];
    EXPECT_FLOAT_EQ(FloatAt(p, ambient, 8), 1.0f);
    // Alpha is the top byte, 0x80 = 128, and is scaled by 255 like the colours. Blue is the third
    // float, at byte 8.
    EXPECT_FLOAT_EQ(FloatAt(p, ambient, 12), 128.0f / 255.0f);
    const ShaderUniform& dir = p->uniforms[s->uLightsDirection];
    // The direction (0, 0, 2) comes out with z = -1: brought to unit length and turned round.
    EXPECT_EQ(FloatAt(p, dir, 8), -1.0f) << "the script-side direction points towards the light";
    const ShaderUniform& pos = p->uniforms[s->uLightsPosRange];
    // Light 1 is the second vec4, so its data starts at byte 16: y = 20 at 16 + 4, and the range
    // 50 in the fourth float at 16 + 12.
    EXPECT_EQ(FloatAt(p, pos, 16 + 4), 20.0f);
    EXPECT_EQ(FloatAt(p, pos, 16 + 12), 50.0f);
    const ShaderUniform& colour = p->uniforms[s->uLightsColour];
    // Light 0 was defined as red but never enabled. Its direction is filled in all the same, and
    // the zero colour keeps it from adding light.
    EXPECT_EQ(FloatAt(p, colour, 0), 0.0f) << "a light that is not enabled has no colour";
    EXPECT_EQ(FloatAt(p, colour, 16 + 4), 1.0f);
    int32_t on = 0;
    const ShaderUniform& lit = p->uniforms[s->uLightingEnabled];
    // Copied as an int because the uniform is declared int; read through FloatAt, the bits of 1
    // would give a tiny float.
    std::memcpy(&on, p->buffers[lit.buffer].cpu.data() + lit.offset, 4);
    EXPECT_EQ(on, 1);
}

// ---- uniform writes ------------------------------------------------------------------------------------

TEST_F(ShaderTest, AFloat2ArrayOfFourTakesEightFloatsAndRefusesTen)
{
    ASSERT_TRUE(Load({Entry("sh", "vec2 u_pairs[4];\nfloat u_after;\n")}));
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    const ShaderUniform& u = p->uniforms[0];
    // Three full strides of 16 and the 8 bytes of the last pair: 3 * 16 + 8 = 56.
    ASSERT_EQ(u.size, 56);
    EXPECT_FALSE(Call(F_ShaderSetUniformFArray, {Real(0), RealArray(8)}).thrown);
    for (int i = 0; i < 4; ++i) {
        // The eight numbers are spread two to a stride of 16 bytes. For i = 2 the pair 5 and 6
        // lands at bytes 32 and 36.
        EXPECT_EQ(FloatAt(p, u, i * 16), 1.0f + 2 * i);
        EXPECT_EQ(FloatAt(p, u, i * 16 + 4), 2.0f + 2 * i);
        EXPECT_EQ(FloatAt(p, u, i * 16 + 8), 0.0f) << "the padding stays untouched";
    }
    LogLines().clear();
    // Ten floats are five pairs for four elements. The write is refused as a whole, not cut to
    // fit, and it is logged without raising an error.
    EXPECT_FALSE(Call(F_ShaderSetUniformFArray, {Real(0), RealArray(10, 100.0)}).thrown);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], "Trying to set too much data for shader uniform u_pairs...\n");
    EXPECT_EQ(FloatAt(p, u, 0), 1.0f) << "a refused write changes nothing";
    EXPECT_EQ(FloatAt(p, p->uniforms[1], 0), 0.0f);
    // One float is too little for a float2 element.
    LogLines().clear();
    EXPECT_FALSE(Shader_SetUniformFloatArray(0, 1, std::vector<float>{5.0f}.data()));
    EXPECT_EQ(LogLines().at(0), "Trying to set too little data for shader uniform u_pairs...\n");
}

TEST_F(ShaderTest, UniformFWritesAsManyValuesAsGivenUpToFour)
{
    ASSERT_TRUE(Load({Entry("sh", "float u_f[8];\nint u_i[4];\n")}));
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    const ShaderUniform& f = p->uniforms[0];
    Call(F_ShaderSetUniformF, {Real(0), Real(1), Real(2)});
    EXPECT_EQ(FloatAt(p, f, 0), 1.0f);
    // Array elements of a plain float also sit 16 bytes apart, so the second value goes to byte 16
    // and not to 4.
    EXPECT_EQ(FloatAt(p, f, 16), 2.0f);
    EXPECT_EQ(FloatAt(p, f, 32), 0.0f) << "two values write two floats";
    Call(F_ShaderSetUniformF, {Real(0), Real(11), Real(12), Real(13), Real(14), Real(15)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FloatAt(p, f, i * 16), 11.0f + i);
    EXPECT_EQ(FloatAt(p, f, 64), 0.0f) << "the fifth value is ignored";
    // Integers are truncated reals.
    const ShaderUniform& iu = p->uniforms[1];
    Call(F_ShaderSetUniformI, {Real(1), Real(3.9), Real(-2.5)});
    int32_t a, b;
    std::memcpy(&a, p->buffers[iu.buffer].cpu.data() + iu.offset, 4);
    std::memcpy(&b, p->buffers[iu.buffer].cpu.data() + iu.offset + 16, 4);
    // The fraction is cut towards zero: 3.9 gives 3, and -2.5 gives -2 rather than -3.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -2);
    // The direct-call form behaves like the built-in.
    RValue args[3] = {Real(0), Real(21), Real(22)};
    Graphics_ShaderSetUniformF(3, args);
    EXPECT_EQ(FloatAt(p, f, 0), 21.0f);
    EXPECT_EQ(FloatAt(p, f, 16), 22.0f);
}

TEST_F(ShaderTest, MatrixArrayOfFortyNumbersWritesTwoMatrices)
{
    struct Case
    {
        uint32_t kind;
        bool transposed;
    } cases[] = {{2, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(Load({Entry("sh", "mat4 u_m[3];\n", c.kind)}));
        Select(0);
        GRShaderProgram* p = ProgramOf(0);
        const ShaderUniform& u = p->uniforms[0];
        // Forty numbers hold two whole matrices of 16 with 8 left over, and only whole matrices
        // are written.
        EXPECT_FALSE(Call(F_ShaderSetUniformMatrixArray, {Real(0), RealArray(40)}).thrown);
        // Element (row 0, column 1) of the first matrix is the second number (2).
        EXPECT_EQ(FloatAt(p, u, 4), c.transposed ? 5.0f : 2.0f);
        // 17 is the corner element, which a transpose leaves in place, so the same check serves
        // both kinds. In the case above, element (0, 1) swaps with (1, 0), the fifth number.
        EXPECT_EQ(FloatAt(p, u, 64), 17.0f) << "the second matrix starts at the 17th number";
        EXPECT_EQ(FloatAt(p, u, 128), 0.0f) << "the eight numbers left over are not a matrix";
        // 15 numbers do not make one matrix. That raises an error, unlike the leftover after a
        // whole matrix, which is passed over.
        EXPECT_EQ(Call(F_ShaderSetUniformMatrixArray, {Real(0), RealArray(15)}).message, "Illegal array count");
        EXPECT_EQ(Call(F_ShaderSetUniformMatrixArray, {Real(0), Real(3)}).message, "Illegal argument type");
        Call(F_ShaderReset, {Real(0)});
    }
}

TEST_F(ShaderTest, TransposedMatrixWritesStayInsideTheUniform)
{
    // In a kind-1 shader, three matrices written to one mat4 must not reach the next uniform.
    ASSERT_TRUE(Load({Entry("sh", "mat4 u_m;\nvec4 u_next;\nvec4 u_last;\n", 1)}));
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    // Forty-eight numbers are three matrices for a uniform that holds one. The first is written
    // and the other two are dropped without an error.
    EXPECT_FALSE(Call(F_ShaderSetUniformMatrixArray, {Real(0), RealArray(48)}).thrown);
    EXPECT_EQ(FloatAt(p, p->uniforms[0], 0), 1.0f);
    EXPECT_EQ(FloatAt(p, p->uniforms[1], 0), 0.0f);
    // Byte 12 of u_last is 64 + 16 + 12 = 92 from the start of the block, well inside the range a
    // second matrix would cover.
    EXPECT_EQ(FloatAt(p, p->uniforms[2], 12), 0.0f);
    // The world matrix through shader_set_uniform_matrix goes in transposed too.
    Matrix44 world = Matrix44::Identity();
    world.m[12] = 9.0f;
    GR_SetMatrix(MATRIX_WORLD, world);
    Call(F_ShaderSetUniformMatrix, {Real(0)});
    // Element 12 is row 3, column 0. Transposed it becomes row 0, column 3, which is float 3 at
    // byte 12.
    EXPECT_EQ(FloatAt(p, p->uniforms[0], 3 * 4), 9.0f);
}

TEST_F(ShaderTest, WritesWithoutAShaderOrWithABadHandleAreRefused)
{
    ASSERT_TRUE(Load({Entry("sh", "vec4 u_v;\n")}));
    double v[4] = {1, 2, 3, 4};
    // A handle has no meaning without an applied shader, since the write goes to the program of
    // whichever shader is applied.
    EXPECT_FALSE(Shader_SetUniformFloats(0, 4, v)) << "no shader is applied";
    Select(0);
    GRShaderProgram* p = ProgramOf(0);
    // -1 is what the lookup returns for an unknown name, so writing through it is a plain refusal
    // and raises nothing. Handle 1 below is the first one past the end.
    EXPECT_FALSE(Shader_SetUniformFloats(-1, 4, v));
    EXPECT_FALSE(Shader_SetUniformFloats(1, 4, v));
    EXPECT_FALSE(Shader_SetUniformMatrices(7, 1, Matrix44::Identity().m));
    EXPECT_EQ(FloatAt(p, p->uniforms[0], 0), 0.0f);
    EXPECT_EQ(Call(F_ShaderSetUniformFArray, {Real(0), RealArray(0)}).message, "Illegal array count");
    EXPECT_EQ(Call(F_ShaderSetUniformIArray, {Real(0), Str("x")}).message, "Illegal argument type");
    // The same call as the first one, now accepted, which shows that the missing selection was the
    // reason for the refusal.
    EXPECT_TRUE(Shader_SetUniformFloats(0, 4, v));
    EXPECT_EQ(FloatAt(p, p->uniforms[0], 12), 4.0f);
}

TEST_F(ShaderTest, AUniformWriterAppliesAPendingSelectionFirst)
{
    ASSERT_TRUE(Load({Entry("sh", "vec4 u_v;\n")}));
    // Only asks for the shader and leaves it pending, where shader_set would have applied it at
    // once.
    Shader_Request(Shader_Get(0));
    ASSERT_TRUE(Shader_Pending());
    Call(F_ShaderSetUniformF, {Real(0), Real(6)});
    EXPECT_FALSE(Shader_Pending());
    // Had the write come before the selection was applied, there would have been no program to
    // take it and this float would still be 0.
    EXPECT_EQ(FloatAt(ProgramOf(0), ProgramOf(0)->uniforms[0], 0), 6.0f);
}

TEST_F(ShaderTest, DeviceRecreationKeepsUniformValuesAndHandles)
{
    ASSERT_TRUE(Load({Entry("sh", "float u_a;\nvec4 u_b;\n")}));
    Select(0);
    double v[1] = {3.5};
    // One value for a vec4 writes its first component; the handle 1 used here has to mean the same
    // uniform after the rebuild.
    ASSERT_TRUE(Shader_SetUniformFloats(1, 1, v));
    GRShaderProgram_ReleaseAll();
    EXPECT_TRUE(ProgramOf(0)->uniforms.empty());
    GRShaderProgram_RecreateAll();
    // Fetched anew after the rebuild instead of using a pointer taken before the release.
    GRShaderProgram* p = ProgramOf(0);
    ASSERT_EQ(p->uniforms.size(), 2u);
    EXPECT_EQ(p->uniforms[1].name, "u_b");
    EXPECT_EQ(FloatAt(p, p->uniforms[1], 0), 3.5f);
    // The new GPU buffer does not have the kept values yet, so the copy must be marked dirty for
    // the next draw to upload it.
    EXPECT_TRUE(p->buffers[0].dirty);
    EXPECT_TRUE(p->vertexShader);
}

// ---- textures ----------------------------------------------------------------------------------------

TEST_F(ShaderTest, TexelSizesComeFromTheStoredTextureSize)
{
    int32_t t = Texture_CreateBlank(100, 60, false, 0, 0);
    ASSERT_GE(t, 0);
    // The 100 by 60 texture is stored as 128 by 64, the next powers of two, and a texel is
    // measured against that stored size.
    EXPECT_DOUBLE_EQ(CallReal(F_TextureGetTexelWidth, {Real(t)}), 1.0 / 128.0);
    EXPECT_DOUBLE_EQ(CallReal(F_TextureGetTexelHeight, {Real(t)}), 1.0 / 64.0);
    // -1 stands for no texture and gives a texel size of 1 without an error.
    EXPECT_EQ(CallReal(F_TextureGetTexelWidth, {Real(-1)}), 1.0);
    // A large number is neither an index nor a known page entry: it is refused, not followed.
    RValue big = RValue_MakeInt64(0x7FFF00001234LL);
    EXPECT_EQ(Call(F_TextureGetTexelWidth, {big}).message, "Illegal texture supplied.");
    EXPECT_EQ(Call(F_TextureSetStage, {Real(1), RValue_MakeInt64(20000)}).message, "Illegal texture supplied.");
    // A valid index binds the stage; -1 unbinds it.
    Call(F_TextureSetStage, {Real(1), Real(t)});
    EXPECT_EQ(GR_Texture_GetStage(1), Texture_GetGRTexture(t));
    Call(F_TextureSetStage, {Real(1), Real(-1)});
    EXPECT_EQ(GR_Texture_GetStage(1), nullptr);
    Texture_Free(t);
    EXPECT_EQ(CallReal(F_TextureGetTexelWidth, {Real(t)}), 1.0) << "a freed slot below the count gives 1";
}

TEST_F(ShaderTest, TheBatchTextureGoesToTheShadersBaseTextureStage)
{
    datapack::ShaderEntry e = Entry("sh", "float x;\n");
    e.fragmentSource = FragmentSource("layout(std140, binding = 16) uniform G { float x; };\n"
                                      "layout(binding = 4) uniform sampler2D qm_BaseTexture;\n");
    ASSERT_TRUE(Load({e})) << GameData_LastError();
    // qm_BaseTexture is recognised by name, and its binding 4 becomes the unit for the batch
    // texture.
    EXPECT_EQ(Shader_Get(0)->baseTextureSampler, 4);
    int32_t t = Texture_CreateBlank(16, 16, false, 0, 0);
    GRTexture* tex = Texture_GetGRTexture(t);
    Select(0);
    EXPECT_EQ(Shader_BaseTextureStage(), 4);
    // The format here has 24 bytes a vertex, so three of them fill the 72 bytes cleared below. The
    // texture travels with the batch and is bound only at the flush.
    auto* v = static_cast<uint8_t*>(VertexBuilder_Alloc(pr_trianglelist, tex, 24, 3));
    std::memset(v, 0, 72);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_Texture_GetStage(4), tex);
    // Returns the base texture to stage 0, and takes the shader off before the texture is freed.
    Call(F_ShaderReset, {Real(0)});
    EXPECT_EQ(Shader_BaseTextureStage(), 0);
    Texture_Free(t);
}

} // namespace
