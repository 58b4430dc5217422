/*
 * Reflects GLSL stages and packs them into the SHDR chunk. For each present entry WriteSHDR lets
 * ReflectGLSL tokenise a stage and walk its top-level declarations, which fills a
 * ShaderStageRecord with uniform blocks, samplers and vertex inputs. WriteRecord serialises the
 * two records only if both stages passed. A failure becomes an error string in the entry instead,
 * so one bad shader does not stop the others. Offsets inside a stage record count from the start
 * of that record, unlike the labels patched by WriteSHDR.
 */
#include "datapack/ShaderChunks.h"

#include <cctype>
#include <cstring>

namespace datapack {

namespace {

// Fragment blocks take their bindings from this base upwards, which keeps the stages apart: 0 to
// 13 for vertex, 16 to 29 for fragment. The base is subtracted before the register is stored.
constexpr uint32_t PixelBindingBase = 16;
constexpr uint32_t BufferSlots = 14;
// The sampler error text in ReflectGLSL spells out the range 0 to 7, so it has to change together
// with this value.
constexpr uint32_t TextureUnits = 8;

// ---- tokens -----------------------------------------------------------------------------------

// Words, numbers and single punctuation characters; comments and preprocessor lines dropped.
std::vector<std::string> Tokenise(const std::string& src)
{
    std::vector<std::string> out;
    size_t i = 0, n = src.size();
    // True until the first token of a line, because # opens a directive only there.
    bool lineStart = true;
    while (i < n) {
        char c = src[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        // The cast is needed because the ctype functions are undefined for negative char values,
        // which non-ASCII bytes can produce.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            // A directive runs to the end of its line (with backslash continuations).
            while (i < n && src[i] != '\n') {
                // Steps over the backslash so that the next step takes the newline too; the loop
                // then goes on through the continued line.
                if (src[i] == '\\' && i + 1 < n && src[i + 1] == '\n') ++i;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            // Stops at the newline instead of passing it, because the main loop needs it to set
            // lineStart again.
            while (i < n && src[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            size_t end = src.find("*/", i + 2);
            // An unclosed comment swallows the rest of the source.
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            // The dot keeps 1.5 in one token. It also joins v.xy, which does no harm because
            // function bodies are skipped.
            while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_' || src[j] == '.'))
                ++j;
            out.push_back(src.substr(i, j - i));
            i = j;
            continue;
        }
        out.push_back(std::string(1, c));
        ++i;
    }
    return out;
}

// What ParseType derives from a type name. Sizes are in bytes, and a matrix counts as a whole, not
// per column.
struct TypeInfo
{
    uint32_t type = 0; // record type code
    uint32_t columns = 0, rows = 0;
    uint32_t size = 0, align = 0; // std140, of one element
    bool matrix = false;
};

// Knows scalars, vectors and float matrices by their exact spelling and returns false for
// everything else, such as struct names. *out is written only on success.
bool ParseType(const std::string& t, TypeInfo* out)
{
    static const struct
    {
        const char* prefix;
        uint32_t type;
    } scalars[] = {{"float", 3}, {"int", 2}, {"uint", 4}, {"bool", 1}};
    for (const auto& s : scalars) {
        if (t == s.prefix) {
            *out = {s.type, 1, 1, 4, 4, false};
            return true;
        }
    }
    static const struct
    {
        const char* prefix;
        uint32_t type;
    } vectors[] = {{"vec", 3}, {"ivec", 2}, {"uvec", 4}, {"bvec", 1}};
    for (const auto& v : vectors) {
        size_t len = std::strlen(v.prefix);
        if (t.size() == len + 1 && t.compare(0, len, v.prefix) == 0 && t[len] >= '2' && t[len] <= '4') {
            // vec2 gives size 8 and alignment 8. vec3 gives size 12 but alignment 16, so a float
            // declared after it can still use the last 4 bytes.
            uint32_t n = static_cast<uint32_t>(t[len] - '0');
            *out = {v.type, n, 1, 4 * n, n == 2 ? 8u : 16u, false};
            return true;
        }
    }
    if (t.size() >= 4 && t.compare(0, 3, "mat") == 0) {
        // matC or matCxR: C columns of R-component vectors, each column on a 16-byte stride.
        uint32_t c = 0, r = 0;
        if (t.size() == 4 && t[3] >= '2' && t[3] <= '4') {
            c = r = static_cast<uint32_t>(t[3] - '0');
        } else if (t.size() == 6 && t[3] >= '2' && t[3] <= '4' && t[4] == 'x' && t[5] >= '2' && t[5] <= '4') {
            // The first digit counts columns: mat4x3 has 4 columns of 3 rows and takes 4 * 16 = 64
            // bytes, the same as mat4.
            c = static_cast<uint32_t>(t[3] - '0');
            r = static_cast<uint32_t>(t[5] - '0');
        } else {
            return false;
        }
        *out = {5, c, r, 16 * c, 16, true};
        return true;
    }
    return false;
}

// Words that may stand before a type without changing its size or offset; the parsers step over
// them.
bool IsQualifier(const std::string& t)
{
    static const char* const words[] = {"highp",  "mediump",       "lowp",     "flat",     "smooth",
                                        "noperspective", "centroid", "invariant", "const"};
    for (const char* w : words)
        if (t == w) return true;
    return false;
}

// Reads "layout ( a , b = N , ... )" starting at tokens[i] == "layout"; advances i past it.
bool ParseLayout(const std::vector<std::string>& tok, size_t& i, std::vector<std::string>* words, int64_t* binding)
{
    *binding = -1;
    // Without a binding entry *binding stays -1, which the range checks in ReflectGLSL refuse.
    if (i + 1 >= tok.size() || tok[i + 1] != "(") return false;
    i += 2;
    while (i < tok.size() && tok[i] != ")") {
        if (tok[i] == ",") {
            ++i;
            continue;
        }
        std::string w = tok[i++];
        if (i + 1 < tok.size() && tok[i] == "=") {
            const std::string& v = tok[i + 1];
            if (w == "binding") {
                char* end = nullptr;
                // Base 0 also accepts octal and hexadecimal, so 0x10 reads as 16. The test of *end
                // refuses a named constant or a suffix as in 4u.
                long long b = std::strtoll(v.c_str(), &end, 0);
                if (!end || *end != 0 || b < 0) return false;
                *binding = b;
            }
            i += 2;
        }
        // Only the name is kept, with or without a value, so HasWord can look for std140 and
        // row_major in a plain list.
        words->push_back(w);
    }
    if (i >= tok.size()) return false;
    ++i;
    return true;
}

bool HasWord(const std::vector<std::string>& words, const char* w)
{
    for (const auto& x : words)
        if (x == w) return true;
    return false;
}

// Rounds v up to a multiple of a, which must not be 0: for 20 and 16 this is 35 / 16 * 16 = 32.
uint32_t AlignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// "name [ N ]" at tokens[i]: the name and the element count (0 for none).
bool ParseDeclarator(const std::vector<std::string>& tok, size_t& i, std::string* name, uint32_t* elements,
                     std::string* error)
{
    // Running out of tokens returns false without a message; ParseBlockMembers then supplies one.
    if (i >= tok.size()) return false;
    *name = tok[i++];
    *elements = 0;
    if (i < tok.size() && tok[i] == "[") {
        // Exactly one token may stand between the brackets, so both [] and [N + 1] are refused.
        if (i + 2 >= tok.size() || tok[i + 2] != "]") {
            *error = "array " + *name + " needs a constant element count";
            return false;
        }
        char* end = nullptr;
        long long n = std::strtoll(tok[i + 1].c_str(), &end, 0);
        // Zero is refused because an element count of 0 marks a member that is no array. The upper
        // limit holds one array to 65536 * 64 bytes, which fits easily in uint32_t.
        if (!end || *end != 0 || n <= 0 || n > 65536) {
            *error = "array " + *name + " needs a constant element count";
            return false;
        }
        *elements = static_cast<uint32_t>(n);
        i += 3;
    }
    return true;
}

// Members of a block from tok[i] (after "{") to the closing "}"; i ends past it.
bool ParseBlockMembers(const std::vector<std::string>& tok, size_t& i, uint32_t bufferIndex, ShaderStageRecord* out,
                       uint32_t* blockSize, std::string* error)
{
    // End of the members placed so far, in bytes. Rounded up to 16 at the closing brace it becomes
    // the block size, so members that end at byte 20 make a block of 32.
    uint32_t offset = 0;
    while (i < tok.size() && tok[i] != "}") {
        while (i < tok.size() && IsQualifier(tok[i]))
            ++i;
        if (i < tok.size() && tok[i] == "layout") {
            std::vector<std::string> words;
            int64_t binding;
            if (!ParseLayout(tok, i, &words, &binding)) {
                *error = "malformed layout of a block member";
                return false;
            }
            // ParseType computes matrix sizes from columns, and row-major storage would need other
            // sizes and strides.
            if (HasWord(words, "row_major")) {
                *error = "row_major block members are not supported";
                return false;
            }
        }
        if (i >= tok.size()) break;
        TypeInfo t;
        if (!ParseType(tok[i], &t)) {
            *error = "block member of type " + tok[i] + " cannot be reflected";
            return false;
        }
        ++i;
        // One type can declare several names, as in "float a, b;", and each name becomes a uniform
        // of its own.
        for (;;) {
            std::string name;
            uint32_t elements = 0;
            if (!ParseDeclarator(tok, i, &name, &elements, error)) {
                // This test relies on ReflectGLSL having cleared the error before parsing.
                if (error->empty()) *error = "unfinished block member";
                return false;
            }
            ShaderStageRecord::Uniform u;
            u.name = name;
            u.buffer = bufferIndex;
            u.type = t.type;
            u.columns = t.columns;
            u.rows = t.rows;
            u.elements = elements;
            if (elements == 0) {
                // For vec3 a, float b, vec2 c the offsets are 0, 12 and 16: b fills the gap behind
                // a, and c needs a multiple of 8.
                offset = AlignUp(offset, t.align);
                u.offset = offset;
                u.size = t.size;
                offset += t.size;
            } else {
                // Array elements sit on 16-byte strides (matrices on their column strides).
                uint32_t stride = AlignUp(t.size, 16);
                offset = AlignUp(offset, 16);
                u.offset = offset;
                // The size leaves out the padding behind the last element, but the offset moves
                // past it. float a[4] has a stride of 16, a size of 3 * 16 + 4 = 52, and advances
                // the offset by 64.
                u.size = (elements - 1) * stride + t.size;
                offset += elements * stride;
            }
            out->uniforms.push_back(u);
            if (i < tok.size() && tok[i] == ",") {
                ++i;
                continue;
            }
            break;
        }
        if (i >= tok.size() || tok[i] != ";") {
            *error = "block member declarations must end with ;";
            return false;
        }
        ++i;
    }
    if (i >= tok.size()) {
        *error = "unfinished uniform block";
        return false;
    }
    ++i; // "}"
    *blockSize = AlignUp(offset, 16);
    return true;
}

// Skips a balanced "{ ... }" starting at tok[i] == "{".
void SkipBraces(const std::vector<std::string>& tok, size_t& i)
{
    // The depth count keeps an inner brace from ending the body early. If the tokens run out
    // first, i ends at tok.size() and the caller's loop stops.
    int depth = 0;
    for (; i < tok.size(); ++i) {
        if (tok[i] == "{") ++depth;
        if (tok[i] == "}" && --depth == 0) {
            ++i;
            return;
        }
    }
}

// Splits a vertex input name into capital letters and a decimal index: TEXCOORD1 gives TEXCOORD
// and 1. The outputs are written only on success.
bool SplitSemantic(const std::string& name, std::string* semantic, uint32_t* index)
{
    size_t d = name.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(name[d - 1])))
        --d;
    // Refuses names made of digits alone, names without an index, and indices of more than three
    // digits.
    if (d == 0 || d == name.size() || name.size() - d > 3) return false;
    for (size_t k = 0; k < d; ++k)
        if (!std::isupper(static_cast<unsigned char>(name[k]))) return false;
    *semantic = name.substr(0, d);
    *index = static_cast<uint32_t>(std::strtoul(name.c_str() + d, nullptr, 10));
    return true;
}

} // namespace

// Handles one top-level statement per pass, choosing the branch by whether a semicolon or an
// opening brace comes first. It returns false at the first problem with *error set, and *out may
// then be partly filled. On success *error is empty.
bool ReflectGLSL(const std::string& source, bool fragmentStage, ShaderStageRecord* out, std::string* error)
{
    *out = ShaderStageRecord{};
    out->code = source;
    error->clear();
    std::vector<std::string> tok = Tokenise(source);
    size_t i = 0;
    while (i < tok.size()) {
        // One top-level declaration or definition.
        std::vector<std::string> layoutWords;
        int64_t binding = -1;
        bool isUniform = false, isIn = false;
        size_t start = i;
        while (i < tok.size()) {
            if (tok[i] == "layout") {
                // ParseLayout moves i past the closing parenthesis itself, hence the continue
                // without another step.
                if (!ParseLayout(tok, i, &layoutWords, &binding)) {
                    *error = "malformed layout qualifier";
                    return false;
                }
                continue;
            }
            if (tok[i] == "uniform") isUniform = true;
            if (tok[i] == "in") isIn = true;
            if (tok[i] == "{" || tok[i] == ";") break;
            ++i;
        }
        // Leftover tokens without a semicolon or brace end the walk and are not reported as an
        // error.
        if (i >= tok.size()) break;
        if (tok[i] == ";") {
            // A declaration: the type and name are the last words before the semicolon.
            std::vector<std::string> words;
            // The words include any layout list in front, so the branches below first search for
            // "uniform" or "in" and count from there.
            for (size_t k = start; k < i; ++k)
                words.push_back(tok[k]);
            ++i;
            if (isUniform) {
                // uniform <type> <name> [N]
                size_t u = 0;
                while (u < words.size() && words[u] != "uniform")
                    ++u;
                size_t k = u + 1;
                while (k < words.size() && IsQualifier(words[k]))
                    ++k;
                if (k + 1 >= words.size()) {
                    *error = "unfinished uniform declaration";
                    return false;
                }
                const std::string& type = words[k];
                const std::string& name = words[k + 1];
                // A search anywhere in the name also accepts the integer forms isampler2D and
                // usampler2D.
                bool sampler = type.find("sampler") != std::string::npos;
                if (!sampler) {
                    *error = "uniform " + name + " must be declared inside a uniform block";
                    return false;
                }
                // A missing binding is still -1 here and gets the same message as a unit that is
                // too high.
                if (binding < 0 || binding >= static_cast<int64_t>(TextureUnits)) {
                    *error = "sampler " + name + " needs layout(binding = unit) with a unit from 0 to 7";
                    return false;
                }
                out->samplers.push_back({name, static_cast<uint32_t>(binding)});
            } else if (isIn && !fragmentStage) {
                size_t k = 0;
                while (k < words.size() && words[k] != "in")
                    ++k;
                ++k;
                while (k < words.size() && IsQualifier(words[k]))
                    ++k;
                // Exactly a type and a name must remain, so "in vec2 A0, B0;" and array inputs are
                // refused.
                if (k + 1 >= words.size() || k + 2 != words.size()) {
                    *error = "vertex inputs must be declared one per statement";
                    return false;
                }
                ShaderStageRecord::Input in;
                if (!SplitSemantic(words[k + 1], &in.semantic, &in.index)) {
                    *error = "vertex input " + words[k + 1] +
                             " must be named by its semantic and index (for example POSITION0)";
                    return false;
                }
                out->inputs.push_back(in);
            }
            continue;
        }
        // "{": a uniform block, or a function or struct body that is skipped.
        if (isUniform) {
            // The block name is the token just before the brace.
            std::string blockName = i > start ? tok[i - 1] : "";
            if (!HasWord(layoutWords, "std140")) {
                *error = "uniform block " + blockName + " must be declared layout(std140)";
                return false;
            }
            if (HasWord(layoutWords, "row_major")) {
                *error = "row_major uniform block " + blockName + " is not supported";
                return false;
            }
            int64_t lo = fragmentStage ? PixelBindingBase : 0;
            if (binding < lo || binding >= lo + static_cast<int64_t>(BufferSlots)) {
                *error = "uniform block " + blockName + " needs layout(binding = n) with n from " + std::to_string(lo) +
                         " to " + std::to_string(lo + BufferSlots - 1);
                return false;
            }
            ++i;
            uint32_t size = 0;
            // The index is taken before the members are parsed because each uniform stores it. The
            // buffer must then be the next one pushed, or the uniforms would point to the wrong
            // block.
            uint32_t index = static_cast<uint32_t>(out->buffers.size());
            if (!ParseBlockMembers(tok, i, index, out, &size, error)) return false;
            out->buffers.push_back({blockName, static_cast<uint32_t>(binding - lo), size});
            // An optional instance name, then ";".
            while (i < tok.size() && tok[i] != ";")
                ++i;
            if (i < tok.size()) ++i;
        } else {
            // The semicolon after a struct body is left over and passes through the next round as
            // an empty statement.
            SkipBraces(tok, i);
        }
    }
    return true;
}

namespace {

// Writes seven header words, six offset words, the four lists, the names, and last the source
// text. The first list therefore starts 52 bytes after base. Lists and names have varying lengths,
// so their offsets are patched in at the end.
void WriteRecord(ChunkWriter& c, const ShaderStageRecord& r)
{
    uint32_t base = static_cast<uint32_t>(c.Size());
    auto rel = [&](uint32_t at) { return static_cast<uint32_t>(at - base); };
    // Header; list offsets patched once the lists are placed.
    c.U32(0);
    c.U32(static_cast<uint32_t>(r.buffers.size()));
    c.U32(static_cast<uint32_t>(r.uniforms.size()));
    c.U32(static_cast<uint32_t>(r.samplers.size()));
    c.U32(0); // textures
    c.U32(static_cast<uint32_t>(r.inputs.size()));
    c.U32(static_cast<uint32_t>(r.code.size()));
    uint32_t offsetsAt = static_cast<uint32_t>(c.Size());
    for (int k = 0; k < 6; ++k)
        c.U32(0);
    // Names go after the lists: remember where each name field is.
    std::vector<std::pair<uint32_t, std::string>> names;
    uint32_t buffersAt = static_cast<uint32_t>(c.Size());
    for (const auto& b : r.buffers) {
        // Notes the position of the name field before its placeholder is written; taken
        // afterwards, it would point to the next field.
        names.emplace_back(static_cast<uint32_t>(c.Size()), b.name);
        c.U32(0);
        c.U32(b.reg);
        c.U32(0);
        c.U32(0);
        c.U32(b.size);
    }
    // A buffer entry takes five words, so with one buffer the uniforms start at 52 + 20 = 72 bytes
    // from base.
    uint32_t uniformsAt = static_cast<uint32_t>(c.Size());
    for (const auto& u : r.uniforms) {
        names.emplace_back(static_cast<uint32_t>(c.Size()), u.name);
        c.U32(0);
        c.U32(u.buffer);
        c.U32(u.offset);
        c.U32(u.size);
        c.U32(u.type);
        c.U32(u.columns);
        c.U32(u.rows);
        c.U32(u.elements);
    }
    uint32_t samplersAt = static_cast<uint32_t>(c.Size());
    for (const auto& s : r.samplers) {
        names.emplace_back(static_cast<uint32_t>(c.Size()), s.name);
        c.U32(0);
        c.U32(s.reg);
        c.U32(0);
    }
    uint32_t inputsAt = static_cast<uint32_t>(c.Size());
    for (const auto& in : r.inputs) {
        names.emplace_back(static_cast<uint32_t>(c.Size()), in.semantic);
        c.U32(0);
        c.U32(in.index);
        c.U32(0);
        c.U32(0);
        c.U32(0);
    }
    for (const auto& [at, text] : names) {
        // The current size is where the text is about to land, so the patch has to come before the
        // bytes are appended.
        c.PatchU32(at, rel(static_cast<uint32_t>(c.Size())));
        c.Bytes(text.c_str(), text.size() + 1);
    }
    uint32_t codeAt = static_cast<uint32_t>(c.Size());
    // The terminating zero is written too, though the length in the header does not count it.
    c.Bytes(r.code.c_str(), r.code.size() + 1);
    while (c.Size() % 4)
        c.U8(0);
    // An empty list gets offset 0, since its start would otherwise coincide with whatever comes
    // next. The code offset is set even for an empty source.
    c.PatchU32(offsetsAt + 0, r.buffers.empty() ? 0 : rel(buffersAt));
    c.PatchU32(offsetsAt + 4, r.uniforms.empty() ? 0 : rel(uniformsAt));
    c.PatchU32(offsetsAt + 8, r.samplers.empty() ? 0 : rel(samplersAt));
    c.PatchU32(offsetsAt + 12, 0);
    c.PatchU32(offsetsAt + 16, r.inputs.empty() ? 0 : rel(inputsAt));
    c.PatchU32(offsetsAt + 20, rel(codeAt));
}

} // namespace

// Writes a count, an offset table and one entry per present shader. An entry ends up with no
// shader, with one error text, or with two stage records.
void WriteSHDR(FormWriter& writer, const std::vector<ShaderEntry>& shaders, const ShaderCompiler& compiler)
{
    ChunkWriter& c = writer.Chunk("SHDR");
    c.U32(static_cast<uint32_t>(shaders.size()));
    uint32_t tableAt = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < shaders.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderEntry& s = shaders[i];
        if (!s.present) continue;
        // Reflect and check the pair unless a stage is given as failed.
        std::optional<std::string> vertexError = s.vertexError, fragmentError = s.fragmentError;
        ShaderStageRecord vr, fr;
        // An error given in the entry is written as it stands, and neither reflection nor the
        // compiler runs for that pair.
        if (!s.noShader && !vertexError && !fragmentError) {
            std::string e;
            // The fragment stage is reflected only after the vertex stage has passed, so this step
            // sets at most one error.
            if (!ReflectGLSL(s.vertexSource, false, &vr, &e)) vertexError = e;
            else if (!ReflectGLSL(s.fragmentSource, true, &fr, &e)) fragmentError = e;
            if (!vertexError && !fragmentError) {
                // The binding ranges of the stages do not overlap, so one block name could not
                // have the same binding in both.
                for (const auto& vb : vr.buffers)
                    for (const auto& fb : fr.buffers)
                        if (vb.name == fb.name)
                            fragmentError = "uniform block " + vb.name +
                                            " is declared by both stages; give each stage a block of its own";
            }
            // The compiler is optional and sees only pairs that passed reflection, so without one
            // the checks above decide alone.
            if (!vertexError && !fragmentError && compiler) {
                std::string ve, fe;
                if (!compiler(s.vertexSource, s.fragmentSource, &ve, &fe)) {
                    // Vertex text wins if the compiler fills both. If it fails without any text,
                    // the fragment stage gets a general message, so a failure is not mistaken for
                    // success below.
                    if (!ve.empty())
                        vertexError = ve;
                    else
                        fragmentError = fe.empty() ? std::string("the shader pair does not link") : fe;
                }
            }
        }
        c.PatchLabel(tableAt + static_cast<uint32_t>(4 * i), c.Here());
        c.StringRef(s.name);
        // The top bit marks the extended tail, so kind is cut to its lower 31 bits to keep a stray
        // bit from setting it.
        c.U32((s.kind & 0x7FFFFFFFu) | (s.extendedTail ? 0x80000000u : 0u));
        for (int k = 0; k < 6; ++k)
            c.U32(0);
        // Position of two adjacent words, vertex first and fragment 4 bytes on. Each holds 0, an
        // error text reference or, once patched, the position of a stage record.
        uint32_t vertexAt = static_cast<uint32_t>(c.Size());
        bool compiled = !s.noShader && !vertexError && !fragmentError;
        if (s.noShader) {
            c.U32(0);
            c.U32(0);
        } else if (vertexError) {
            c.StringRef(*vertexError);
            c.U32(0);
        } else if (fragmentError) {
            c.U32(0);
            c.StringRef(*fragmentError);
        } else {
            c.U32(0);
            c.U32(0);
        }
        c.U32(static_cast<uint32_t>(s.attributes.size()));
        for (const auto& a : s.attributes)
            c.StringRef(a);
        if (s.extendedTail) {
            // The tail grows with its version: 0 adds nothing after this word, 1 adds 32 bytes,
            // and 2 or more adds 32 + 16 = 48.
            c.U32(s.tailVersion);
            if (s.tailVersion >= 1) c.Zeros(32);
            if (s.tailVersion >= 2) c.Zeros(16);
        }
        // The records come last because attributes and tail must directly follow the two words,
        // which can be patched only now. vr and fr are complete only in this case.
        if (compiled) {
            c.PatchLabel(vertexAt, c.Here());
            WriteRecord(c, vr);
            c.PatchLabel(vertexAt + 4, c.Here());
            WriteRecord(c, fr);
        }
    }
}

} // namespace datapack
