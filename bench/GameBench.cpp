// The game itself: loading its data file and preparing it up to the first frame (the recording device stands for
// the GPU, so no upload is counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "GameFunctions.h"
#include "GameScript.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/BuiltinShaders.h"
#include "render/GRDevice.h"

#include "support/GameDriver.h"

#include "ThreadCpuClock.h"

namespace {

void BM_GameLoadToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        auto driver = std::make_unique<GameDriver>();
        if (!driver->Start()) {
            state.SkipWithError(driver->Error().c_str());
            return;
        }
        driver->RunFrames(1);
        state.PauseTiming(); // the shut-down is not part of the start
        driver.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GameLoadToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

namespace {

// One whole game frame (step and drawing into the batcher; the recording device stands for the GPU) in the
// gameplay room with two players and the busiest wave of the tables (128 enemies) spawned over and over, their
// deaths bursting particles: the median and the worst frame over 1,000 frames, in elapsed time and in the CPU time
// of the thread that runs the frame (the figure that holds on a loaded machine).
void BM_GameBusiestFrame(benchmark::State& state)
{
    GameDriver::Settings settings;
    settings.saveFile = "{\"music\":0,\"sounds\":0}";
    auto driver = std::make_unique<GameDriver>(settings);
    if (!driver->Start()) {
        state.SkipWithError(driver->Error().c_str());
        return;
    }
    GameDriver& d = *driver;
    CInstance* self = d.First(obj_persistent);
    CInstance* other = self;
    d.RunFrames(5);
    d.SetGlobal("player_count", 2);
    d.SetGlobal("game_mode", 0);
    CALL_BUILTIN(room_goto)(rm_gameplay);
    d.RunFrames(240);
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    frames.reserve(1000);
    cpuFrames.reserve(1000);
    for (auto _ : state) {
        for (CInstance* p : d.Instances(obj_player))
            d.SetVariable(p, "invincible", true);
        CInstance* controller = d.First(obj_controller);
        if (controller != nullptr && CALL_BUILTIN(instance_number)(obj_enemyparent).Real() < 120) {
            self = controller;
            other = controller;
            game::Value wave = d.Global("waves").At(12);
            game::MethodCall(wave.Get(VAR_NAME(spawn)), AsInstanceArg(wave.raw().obj), controller)(wave, 128);
        }
        double cpuStart = ThreadCpuMicroseconds();
        auto start = std::chrono::steady_clock::now();
        d.RunFrames(1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuFrames.push_back(ThreadCpuMicroseconds() - cpuStart);
        state.SetIterationTime(seconds);
        frames.push_back(seconds * 1e6);
        // The recording device keeps every call it is given; a GPU keeps none, so the record starts empty each
        // frame instead of growing (and moving) for the whole run.
        if (auto* recorder = dynamic_cast<platform::gfx::RecordingDevice*>(GR_D3D_Device())) recorder->ClearCalls();
    }
    std::sort(frames.begin(), frames.end());
    std::sort(cpuFrames.begin(), cpuFrames.end());
    state.counters["median_us"] = frames[frames.size() / 2];
    state.counters["worst_us"] = frames.back();
    state.counters["cpu_median_us"] = cpuFrames[cpuFrames.size() / 2];
    state.counters["cpu_worst_us"] = cpuFrames.back();
    state.counters["enemies"] = CALL_BUILTIN(instance_number)(obj_enemyparent).Real();
    state.counters["particles"] = CALL_BUILTIN(instance_number)(obj_particle).Real();
    state.counters["players"] = static_cast<double>(d.Count(obj_player));
}
BENCHMARK(BM_GameBusiestFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace

// The game's CPU per presented frame in the gameplay room (two players, its own waves), on the OpenGL device, against
// a replay of that room's own frame through raw OpenGL on the same context. The frame is recorded first on the
// recording device, every draw with the vertices, matrices, texture, target, viewport and blending it had; the
// replay then uploads the frame's vertices in one buffer and makes the same clears and draws with two plain
// programs (coloured and textured), as a program that knew its frame in advance would. A draw made with the game's
// own shader (its distortion pass over the whole window) is replayed with that same program and the uniforms it
// had, in both forms: a plain program would neither draw its effect nor find its matrix, so the replay covers the
// same pixels with the same work as the device. Both are timed the same
// way, as the CPU time of the process (Mesa's software rasteriser runs on threads of its own) from the frame's
// start until the GPU has finished it (glFinish), and as the CPU time of the frame's own thread. The game is
// deterministic (one seed, no input), so its frame at the recorded point is the one replayed; the figure is the
// replay's median over the game's median (below 1 the game costs more).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <functional>
#include <map>
#include <time.h>

namespace {

using platform::gfx::RecordingDevice;

double ProcessCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

constexpr int kReplayFrames = 300;
constexpr int kFramesBeforeRecording = 240;

struct ReplayDraw
{
    GLenum mode = GL_TRIANGLES;
    GLint first = 0; // in vertices of its stride, from the start of the frame's vertex bytes
    GLsizei count = 0;
    uint32_t stride = 0; // 16 coloured, 24 textured
    uint32_t texture = 0; // recorded texture ids; 0 none
    uint32_t target = 0;
    platform::gfx::RenderTargetBlendDesc blend;
    platform::gfx::Viewport viewport;
    platform::gfx::SamplerDesc sampler;
    uint8_t constants[192] = {}; // the vertex stage's matrices: world, world-view, world-view-projection
    int own = -1;                  // the game's own program (index in the frame's list), or -1 for a built-in pair
    std::vector<uint8_t> ownVertexConstants, ownPixelConstants; // that program's uniform blocks
};

// A vertex and pixel stage of the game's own, as the device compiled them.
struct OwnProgram
{
    uint32_t vs = 0, ps = 0; // recorded shader ids
    std::string vsSource, psSource;
};

// Whether a vertex stage's text is one of the built-in pairs' (either fog form).
bool IsBuiltinVertexSource(const std::string& source)
{
    for (int pair = 0; pair < BuiltinPair_Count; ++pair)
        for (bool fog : {false, true})
            if (const char* text = BuiltinShader_VertexSource(pair, fog); text != nullptr && source == text) return true;
    return false;
}

struct RecordedFrame
{
    struct Texture
    {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> bytes; // RGBA rows (empty when the recording has none)
        bool target = false;        // drawn into: it gets a framebuffer
    };
    struct Step
    {
        bool clear = false;
        uint32_t target = 0; // a clear's target
        float rgba[4] = {};
        size_t draw = 0; // a draw's index
    };
    std::vector<uint8_t> vertices[2]; // coloured, textured
    std::vector<ReplayDraw> draws;
    std::vector<Step> steps;
    std::map<uint32_t, Texture> textures;
    std::vector<OwnProgram> programs; // the game's own programs the frame draws with
    int32_t skipped = 0;              // draws of another vertex form
};

void EnterGameplay(GameDriver& d)
{
    CInstance* self = d.First(obj_persistent);
    CInstance* other = self;
    d.RunFrames(5);
    d.SetGlobal("player_count", 2);
    d.SetGlobal("game_mode", 0);
    CALL_BUILTIN(room_goto)(rm_gameplay);
    for (int i = 0; i < kFramesBeforeRecording; ++i) {
        for (CInstance* p : d.Instances(obj_player))
            d.SetVariable(p, "invincible", true);
        d.RunFrames(1);
    }
}

GLenum ModeOf(platform::gfx::Topology t)
{
    switch (t) {
    case platform::gfx::Topology::PointList: return GL_POINTS;
    case platform::gfx::Topology::LineList: return GL_LINES;
    case platform::gfx::Topology::LineStrip: return GL_LINE_STRIP;
    case platform::gfx::Topology::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
    }
}

void KeepTexture(const RecordingDevice& rec, uint32_t id, RecordedFrame* out, bool target = false)
{
    if (id == 0) return;
    if (auto it = out->textures.find(id); it != out->textures.end()) {
        it->second.target = it->second.target || target;
        return;
    }
    RecordedFrame::Texture t;
    if (const platform::gfx::TextureDesc* desc = rec.GetTextureDesc(platform::gfx::TextureHandle{id})) {
        t.width = desc->width;
        t.height = desc->height;
    }
    if (const std::vector<uint8_t>* bytes = rec.GetTextureBytes(platform::gfx::TextureHandle{id});
        bytes != nullptr && bytes->size() == size_t{t.width} * t.height * 4)
        t.bytes = *bytes;
    t.target = target;
    out->textures[id] = std::move(t);
}

// One presented frame of the gameplay room on the recording device, as the replay needs it.
bool RecordGameplayFrame(RecordedFrame* out, std::string* error)
{
    GameDriver::Settings settings;
    settings.saveFile = "{\"music\":0,\"sounds\":0}";
    auto driver = std::make_unique<GameDriver>(settings);
    if (!driver->Start()) {
        *error = driver->Error();
        return false;
    }
    EnterGameplay(*driver);
    auto* rec = dynamic_cast<RecordingDevice*>(GR_D3D_Device());
    if (rec == nullptr) {
        *error = "no recording device";
        return false;
    }
    rec->ClearCalls();
    rec->ClearKeptDraws();
    rec->KeepDraws(true);
    driver->RunFrames(1);
    rec->KeepDraws(false);
    size_t next = 0;
    for (const RecordingDevice::Call& call : rec->Calls()) {
        if (call.name == "ClearRenderTargetView" && call.args.size() >= 2) {
            RecordedFrame::Step step;
            step.clear = true;
            step.target = rec->GetViewTarget(static_cast<uint32_t>(call.args[0]));
            for (int i = 0; i < 4; ++i)
                step.rgba[i] = static_cast<float>((call.args[1] >> (8 * i)) & 0xFF) / 255.0f;
            KeepTexture(*rec, step.target, out, true);
            out->steps.push_back(step);
        } else if (call.name == "Draw" && next < rec->KeptDraws().size()) {
            const RecordingDevice::DrawRecord& d = rec->KeptDraws()[next++];
            const uint32_t stride = d.bound.stride;
            const bool own = !IsBuiltinVertexSource(rec->GetShaderSource(d.bound.vs.id));
            if ((stride != 16 && stride != 24) || d.vertices.empty() || (!own && d.vertexConstants.size() < 192)) {
                ++out->skipped;
                continue;
            }
            std::vector<uint8_t>& bytes = out->vertices[stride == 16 ? 0 : 1];
            ReplayDraw r;
            r.mode = ModeOf(d.bound.topology);
            r.first = static_cast<GLint>(bytes.size() / stride);
            r.count = static_cast<GLsizei>(d.vertexCount);
            r.stride = stride;
            bytes.insert(bytes.end(), d.vertices.begin(), d.vertices.end());
            if (stride == 24) r.texture = rec->GetViewTarget(d.bound.textures[0].id);
            r.target = rec->GetViewTarget(d.bound.targets[0].id);
            if (const platform::gfx::BlendDesc* blend = rec->BlendDescMade(d.bound.blend)) r.blend = blend->target[0];
            r.viewport = d.bound.viewport;
            r.sampler = d.sampler0;
            if (own) {
                auto same = [&](const OwnProgram& p) { return p.vs == d.bound.vs.id && p.ps == d.bound.ps.id; };
                auto it = std::find_if(out->programs.begin(), out->programs.end(), same);
                if (it == out->programs.end()) {
                    out->programs.push_back({d.bound.vs.id, d.bound.ps.id, rec->GetShaderSource(d.bound.vs.id),
                                             rec->GetShaderSource(d.bound.ps.id)});
                    it = out->programs.end() - 1;
                }
                r.own = static_cast<int>(it - out->programs.begin());
                r.ownVertexConstants = d.vertexConstants;
                r.ownPixelConstants = d.pixelConstants;
            } else {
                std::memcpy(r.constants, d.vertexConstants.data(), sizeof r.constants);
            }
            KeepTexture(*rec, r.texture, out);
            KeepTexture(*rec, r.target, out, true);
            RecordedFrame::Step step;
            step.draw = out->draws.size();
            out->draws.push_back(r);
            out->steps.push_back(step);
        }
    }
    return !out->draws.empty();
}

GLenum GlBlend(platform::gfx::Blend b)
{
    using platform::gfx::Blend;
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum GlBlendOp(platform::gfx::BlendOp op)
{
    using platform::gfx::BlendOp;
    switch (op) {
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLuint CompileProgram(const char* vs, const char* fs)
{
    auto stage = [](GLenum kind, const char* text) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, vs), f = stage(GL_FRAGMENT_SHADER, fs);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glBindAttribLocation(p, 0, "position");
    glBindAttribLocation(p, 1, "colour");
    glBindAttribLocation(p, 2, "uv");
    glBindAttribLocation(p, 0, "POSITION0");
    glBindAttribLocation(p, 1, "COLOR0");
    glBindAttribLocation(p, 2, "TEXCOORD0");
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    return linked ? p : 0;
}

// The recorded frame's objects on the current context, and one replay of the frame: with two plain programs, or
// with the game's own built-in shader pairs (fog off, as the game draws) fed the same constant blocks.
class FrameReplay
{
public:
    FrameReplay(const RecordedFrame& frame, bool gameShaders) : m_frame(frame), m_gameShaders(gameShaders)
    {
        const char* vsColour = "#version 330 core\n"
                               "uniform mat4 matrix; in vec3 position; in vec4 colour; out vec4 v_colour;\n"
                               "void main() { gl_Position = matrix * vec4(position, 1.0); v_colour = colour; }\n";
        const char* fsColour = "#version 330 core\n"
                               "in vec4 v_colour; out vec4 result; void main() { result = v_colour; }\n";
        const char* vsTextured =
            "#version 330 core\n"
            "uniform mat4 matrix; in vec3 position; in vec4 colour; in vec2 uv; out vec4 v_colour; out vec2 v_uv;\n"
            "void main() { gl_Position = matrix * vec4(position, 1.0); v_colour = colour; v_uv = uv; }\n";
        const char* fsTextured = "#version 330 core\n"
                                 "uniform sampler2D base; in vec4 v_colour; in vec2 v_uv; out vec4 result;\n"
                                 "void main() { result = texture(base, v_uv) * v_colour; }\n";
        if (gameShaders) {
            m_programs[0] = CompileProgram(BuiltinShader_VertexSource(BuiltinPair_PositionColour, false),
                                           BuiltinShader_PixelSource(BuiltinPair_PositionColour, false));
            m_programs[1] = CompileProgram(BuiltinShader_VertexSource(BuiltinPair_Textured, false),
                                           BuiltinShader_PixelSource(BuiltinPair_Textured, false));
            // The blocks at their bindings: the matrices (0), the vertex material (1) and the pixel material
            // (16), both materials with lighting, fog and the alpha test off.
            glGenBuffers(3, m_blocks);
            const uint8_t zeros[192] = {};
            const GLuint bindings[3] = {0, 1, 16};
            const GLsizeiptr sizes[3] = {192, 16, 32};
            for (int i = 0; i < 3; ++i) {
                glBindBuffer(GL_UNIFORM_BUFFER, m_blocks[i]);
                glBufferData(GL_UNIFORM_BUFFER, sizes[i], zeros, GL_DYNAMIC_DRAW);
                glBindBufferBase(GL_UNIFORM_BUFFER, bindings[i], m_blocks[i]);
            }
        } else {
            m_programs[0] = CompileProgram(vsColour, fsColour);
            m_programs[1] = CompileProgram(vsTextured, fsTextured);
        }
        for (int i = 0; i < 2; ++i)
            m_matrixAt[i] = m_programs[i] && !gameShaders ? glGetUniformLocation(m_programs[i], "matrix") : -1;
        // The game's own programs, and the two blocks their uniforms go up in (at the vertex stage's binding 0
        // and the pixel stage's 16, as the device binds a stage's first constant buffer).
        for (const OwnProgram& p : frame.programs)
            m_own.push_back(CompileProgram(p.vsSource.c_str(), p.psSource.c_str()));
        glGenBuffers(2, m_ownBlocks);
        // The samplers the device makes for the recorded descriptions: by minification (1), magnification (2)
        // and mip (4) filtering linear, the minification always of a mip kind, as the device sets it.
        glGenSamplers(8, m_samplers);
        for (int i = 0; i < 8; ++i) {
            const bool minLinear = (i & 1) != 0, magLinear = (i & 2) != 0, mipLinear = (i & 4) != 0;
            const GLenum min = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                         : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(m_samplers[i], GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
            glSamplerParameteri(m_samplers[i], GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(m_samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenVertexArrays(2, m_vaos);
        glGenBuffers(2, m_buffers);
        for (const auto& [id, t] : frame.textures) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, t.bytes.empty() ? nullptr : t.bytes.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // One level, as the device makes the game's textures: with the default highest level and the
            // samplers' mip filtering the texture would be incomplete and sample as the driver's stand-in.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            m_textures[id] = name;
            if (t.target) {
                GLuint fbo = 0;
                glGenFramebuffers(1, &fbo);
                glBindFramebuffer(GL_FRAMEBUFFER, fbo);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
                m_framebuffers[id] = fbo;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~FrameReplay()
    {
        for (const auto& [id, fbo] : m_framebuffers)
            glDeleteFramebuffers(1, &fbo);
        for (const auto& [id, name] : m_textures)
            glDeleteTextures(1, &name);
        glBindSampler(0, 0);
        glDeleteSamplers(8, m_samplers);
        if (m_gameShaders) glDeleteBuffers(3, m_blocks);
        glDeleteBuffers(2, m_ownBlocks);
        for (GLuint p : m_own)
            if (p) glDeleteProgram(p);
        glDeleteBuffers(2, m_buffers);
        glDeleteVertexArrays(2, m_vaos);
        for (GLuint p : m_programs)
            if (p) glDeleteProgram(p);
    }
    bool Ok() const
    {
        return m_programs[0] != 0 && m_programs[1] != 0 && std::find(m_own.begin(), m_own.end(), 0u) == m_own.end();
    }

    // The frame's vertices go up in one buffer per vertex form; then every clear and draw in order; then the
    // frame is handed to the GPU as the headless device's present does.
    void Run()
    {
        for (int form = 0; form < 2; ++form) {
            const std::vector<uint8_t>& bytes = m_frame.vertices[form];
            const GLsizei stride = form == 0 ? 16 : 24;
            glBindVertexArray(m_vaos[form]);
            glBindBuffer(GL_ARRAY_BUFFER, m_buffers[form]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            if (form == 0) {
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
                glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
            } else {
                glEnableVertexAttribArray(2);
                glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
                glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(8));
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
            }
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        int program = -1, sampler = -1;
        uint32_t target = ~0u, texture = ~0u;
        for (const RecordedFrame::Step& step : m_frame.steps) {
            if (step.clear) {
                BindTarget(step.target, &target);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glClearColor(step.rgba[0], step.rgba[1], step.rgba[2], step.rgba[3]);
                glClear(GL_COLOR_BUFFER_BIT);
                continue;
            }
            const ReplayDraw& d = m_frame.draws[step.draw];
            const int form = d.stride == 16 ? 0 : 1;
            // Programs 0 and 1 are the two forms', 2 on the game's own.
            const int wanted = d.own >= 0 ? 2 + d.own : form;
            if (program != wanted) {
                program = wanted;
                glUseProgram(d.own >= 0 ? m_own[static_cast<size_t>(d.own)] : m_programs[form]);
                glBindVertexArray(m_vaos[form]);
            }
            BindTarget(d.target, &target);
            glViewport(static_cast<GLint>(d.viewport.x), static_cast<GLint>(d.viewport.y),
                       static_cast<GLsizei>(d.viewport.width), static_cast<GLsizei>(d.viewport.height));
            if (d.blend.blendEnable) {
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GlBlend(d.blend.srcBlend), GlBlend(d.blend.destBlend),
                                    GlBlend(d.blend.srcBlendAlpha), GlBlend(d.blend.destBlendAlpha));
                glBlendEquationSeparate(GlBlendOp(d.blend.blendOp), GlBlendOp(d.blend.blendOpAlpha));
            } else {
                glDisable(GL_BLEND);
            }
            glColorMask((d.blend.writeMask & 1) != 0, (d.blend.writeMask & 2) != 0, (d.blend.writeMask & 4) != 0,
                        (d.blend.writeMask & 8) != 0);
            if (form == 1 && d.texture != texture) {
                texture = d.texture;
                auto it = m_textures.find(d.texture);
                glBindTexture(GL_TEXTURE_2D, it != m_textures.end() ? it->second : 0);
            }
            if (form == 1) {
                using namespace platform::gfx;
                const uint32_t f = d.sampler.filter;
                const bool aniso = f == filter::Anisotropic;
                const int s = ((f & filter::MinLinear) != 0 || aniso ? 1 : 0) |
                              ((f & filter::MagLinear) != 0 || aniso ? 2 : 0) |
                              ((f & filter::MipLinear) != 0 || aniso ? 4 : 0);
                if (s != sampler) glBindSampler(0, m_samplers[sampler = s]);
            }
            if (d.own >= 0) {
                OwnBlocks(d);
            } else if (!m_gameShaders) {
                glUniformMatrix4fv(m_matrixAt[form], 1, GL_FALSE, reinterpret_cast<const float*>(d.constants + 128));
            } else if (m_ownBound || std::memcmp(d.constants, m_lastConstants, sizeof m_lastConstants) != 0) {
                if (m_ownBound) {
                    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_blocks[0]);
                    glBindBufferBase(GL_UNIFORM_BUFFER, 16, m_blocks[2]);
                    m_ownBound = false;
                }
                std::memcpy(m_lastConstants, d.constants, sizeof m_lastConstants);
                glBindBuffer(GL_UNIFORM_BUFFER, m_blocks[0]);
                glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof m_lastConstants, m_lastConstants);
            }
            glDrawArrays(d.mode, d.first, d.count);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
    }

private:
    // A draw with the game's own program: its uniform blocks at the bindings its stages read.
    void OwnBlocks(const ReplayDraw& d)
    {
        const std::vector<uint8_t>* blocks[2] = {&d.ownVertexConstants, &d.ownPixelConstants};
        const GLuint bindings[2] = {0, 16};
        for (int i = 0; i < 2; ++i) {
            if (blocks[i]->empty()) continue;
            glBindBuffer(GL_UNIFORM_BUFFER, m_ownBlocks[i]);
            glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(blocks[i]->size()), blocks[i]->data(),
                         GL_STREAM_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, bindings[i], m_ownBlocks[i]);
        }
        m_ownBound = true;
    }

    void BindTarget(uint32_t id, uint32_t* bound)
    {
        if (id == *bound) return;
        *bound = id;
        auto it = m_framebuffers.find(id);
        glBindFramebuffer(GL_FRAMEBUFFER, it != m_framebuffers.end() ? it->second : 0);
    }

    const RecordedFrame& m_frame;
    bool m_gameShaders;
    GLuint m_blocks[3] = {};
    uint8_t m_lastConstants[192] = {1};
    GLuint m_programs[2] = {};
    GLint m_matrixAt[2] = {-1, -1};
    GLuint m_vaos[2] = {};
    GLuint m_buffers[2] = {};
    GLuint m_samplers[8] = {};
    std::vector<GLuint> m_own;
    GLuint m_ownBlocks[2] = {};
    bool m_ownBound = false; // the own blocks sit at the bindings the built-in blocks use
    std::map<uint32_t, GLuint> m_textures;
    std::map<uint32_t, GLuint> m_framebuffers;
};

double MedianOf(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_GameFrameAgainstItsReplay(benchmark::State& state)
{
    RecordedFrame frame;
    std::string error;
    if (!RecordGameplayFrame(&frame, &error)) {
        state.SkipWithError(("the frame could not be recorded: " + error).c_str());
        return;
    }
    GameDriver::Settings settings;
    settings.saveFile = "{\"music\":0,\"sounds\":0}";
    settings.pixels = true;
    auto driver = std::make_unique<GameDriver>(settings);
    if (!driver->Start()) {
        state.SkipWithError(driver->Error().c_str());
        return;
    }
    EnterGameplay(*driver);
    // The samples the game's frame at the recorded point writes, and those of one replay of it in each form: equal
    // when the replay covers the pixels the device covered.
    auto samplesOf = [](const std::function<void()>& draw) {
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        draw();
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        return static_cast<double>(samples);
    };
    for (CInstance* p : driver->Instances(obj_player))
        driver->SetVariable(p, "invincible", true);
    state.counters["game_samples"] = samplesOf([&] { driver->RunFrames(1); });
    // Replays with the plain programs (0) and with the game's own shaders (1).
    std::vector<double> gameProcess, gameThread, replayProcess[2], replayThread[2];
    for (auto _ : state) {
        // The game's frames from the one after the recorded one on, then as many replays of it on the same context.
        for (int i = 0; i < kReplayFrames; ++i) {
            for (CInstance* p : driver->Instances(obj_player))
                driver->SetVariable(p, "invincible", true);
            glFinish();
            const double process = ProcessCpuMicroseconds(), thread = ThreadCpuMicroseconds();
            driver->RunFrames(1);
            glFinish();
            gameThread.push_back(ThreadCpuMicroseconds() - thread);
            gameProcess.push_back(ProcessCpuMicroseconds() - process);
        }
        for (int shaders = 0; shaders < 2; ++shaders) {
            FrameReplay replay(frame, shaders != 0);
            if (!replay.Ok()) {
                state.SkipWithError("the replay's programs did not link");
                return;
            }
            // Its first run builds the driver's programs for these states.
            state.counters[shaders != 0 ? "replay_same_shaders_samples" : "replay_plain_samples"] =
                samplesOf([&] { replay.Run(); });
            glFinish();
            for (int i = 0; i < kReplayFrames; ++i) {
                const double process = ProcessCpuMicroseconds(), thread = ThreadCpuMicroseconds();
                replay.Run();
                glFinish();
                replayThread[shaders].push_back(ThreadCpuMicroseconds() - thread);
                replayProcess[shaders].push_back(ProcessCpuMicroseconds() - process);
            }
        }
    }
    const double game = MedianOf(gameProcess), gameThreadMedian = MedianOf(gameThread);
    state.counters["game_cpu_us"] = game;
    state.counters["game_thread_us"] = gameThreadMedian;
    const char* const names[2] = {"plain", "same_shaders"};
    for (int shaders = 0; shaders < 2; ++shaders) {
        const double reference = MedianOf(replayProcess[shaders]), thread = MedianOf(replayThread[shaders]);
        const std::string name = names[shaders];
        state.counters["replay_" + name + "_cpu_us"] = reference;
        state.counters["replay_" + name + "_thread_us"] = thread;
        state.counters["ratio_" + name] = game > 0 ? reference / game : 0.0;
        state.counters["thread_ratio_" + name] = gameThreadMedian > 0 ? thread / gameThreadMedian : 0.0;
    }
    state.counters["draws"] = static_cast<double>(frame.draws.size());
    state.counters["clears"] = static_cast<double>(frame.steps.size() - frame.draws.size());
    state.counters["skipped_draws"] = frame.skipped;
    state.counters["own_program_draws"] =
        static_cast<double>(std::count_if(frame.draws.begin(), frame.draws.end(), [](const ReplayDraw& r) {
            return r.own >= 0;
        }));
}
BENCHMARK(BM_GameFrameAgainstItsReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
