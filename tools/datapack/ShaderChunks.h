// Writer of the "SHDR" chunk: the game's shaders, each a GLSL 3.30 vertex and fragment pair.
//
// Every entry carries, for this target, one compiled-shader record per stage: the stage's GLSL
// text in the code field and its reflection, computed here from the declarations of the text:
// - constant buffers: the stage's uniform blocks, declared
//     layout(std140, binding = B) uniform Name { members };
//   with their std140 size; the register is B for the vertex stage and B - 16 for the fragment
//   stage (fragment blocks use bindings 16 to 29, vertex blocks 0 to 13); each stage declares
//   blocks of its own names;
// - uniforms: the block members (scalars, vectors, matrices and arrays of them) with their
//   std140 offsets; type codes 1 bool, 2 int, 3 float, 4 uint, 5 float matrix; columns and rows
//   (a vector has rows 1); array elements (0 for a single value);
// - samplers: layout(binding = U) uniform sampler2D name; the register is the texture unit U;
// - vertex inputs: `in` variables of the vertex stage named <SEMANTIC><index>, e.g. POSITION0,
//   COLOR0, TEXCOORD1.
// A declaration outside these forms (a loose uniform, an unnamed binding, a struct member) is a
// stage error. Compile and link errors come from an optional compiler (tests use the GPU device).
// A failed stage is stored as its error text, as the runner expects: only the failed stage's
// reference is set and it points at the text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datapack/FormWriter.h"

namespace datapack {

struct ShaderStageRecord
{
    struct Buffer
    {
        std::string name;
        uint32_t reg = 0;
        uint32_t size = 0;
    };
    struct Uniform
    {
        std::string name;
        uint32_t buffer = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t type = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t elements = 0;
    };
    struct Sampler
    {
        std::string name;
        uint32_t reg = 0;
    };
    struct Input
    {
        std::string semantic;
        uint32_t index = 0;
    };
    std::vector<Buffer> buffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;
};

// The reflection of one GLSL stage; false with a message when a declaration cannot be reflected.
bool ReflectGLSL(const std::string& source, bool fragmentStage, ShaderStageRecord* out, std::string* error);

// Compiles and links a pair; false with the failing stage's log in vertexError or fragmentError
// (a link error is the fragment stage's).
using ShaderCompiler = std::function<bool(const std::string& vertex, const std::string& fragment,
                                          std::string* vertexError, std::string* fragmentError)>;

struct ShaderEntry
{
    std::string name;
    uint32_t kind = 2; // kind 1 stores matrix uniforms transposed
    std::string vertexSource;
    std::string fragmentSource;
    std::vector<std::string> attributes;
    // A stage stored as failed with this text (its source is then not used).
    std::optional<std::string> vertexError, fragmentError;
    bool noShader = false; // neither stage for this target
    bool present = true;   // false: offset 0 in the table
    bool extendedTail = false;
    uint32_t tailVersion = 2;
};

// u32 count, count u32 entry offsets, then the entries and their records. Stage errors found
// while reflecting or compiling are stored as the stage's error text.
void WriteSHDR(FormWriter& writer, const std::vector<ShaderEntry>& shaders, const ShaderCompiler& compiler = {});

} // namespace datapack
