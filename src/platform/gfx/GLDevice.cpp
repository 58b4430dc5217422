// OpenGL 3.3 core back end of the GPU stand-in.
//
// Every render target is a texture attached to one framebuffer object, the swap chain's
// back buffer too; glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) makes texel row 0 the top
// row and depth run 0..1, so nothing is flipped until the back buffer is copied to a real
// window. State objects are descriptions applied in full before each draw.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/GLDevice.h"

#include "platform/window/Window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gfx {

namespace {

// ---------------------------------------------------------------------------------------
// Contexts

class GLContext
{
public:
    virtual ~GLContext() = default;
    virtual bool MakeCurrent() = 0;
    // Shows the default framebuffer of the window (nothing without one).
    virtual void Swap(uint32_t /*syncInterval*/) {}
    // Null doubles as the sign of a headless context: Present then only flushes, and
    // CreateSwapChain accepts only a window without a native handle, or none.
    virtual void* Window() const { return nullptr; }
    // 0 x 0 makes ResizeBuffers refuse a headless swap chain that was given no size of its own.
    virtual void DrawableSize(int* w, int* h) const
    {
        *w = 0;
        *h = 0;
    }
};

// Opens the display once per process and hands the same one to later callers. A failure is
// remembered too: tried is set before the first call that can fail, so from then on the answer is
// EGL_NO_DISPLAY without another attempt.
EGLDisplay SurfacelessDisplay()
{
    static EGLDisplay display = EGL_NO_DISPLAY;
    static bool tried = false;
    if (tried) return display;
    tried = true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return display;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return display;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return display;
    // Stored only after eglInitialize succeeds, so a display that could not be initialised is not
    // handed out.
    display = d;
    return display;
}

// An off-screen context with no surface at all. That is enough because the device draws to
// framebuffer objects; the default framebuffer is used only by PresentToWindow, which the swap
// chain calls only when the context has a window.
class EglContext final : public GLContext
{
public:
    static std::unique_ptr<EglContext> Create(std::string* error)
    {
        EGLDisplay d = SurfacelessDisplay();
        if (d == EGL_NO_DISPLAY) {
            *error = "EGL surfaceless platform not available";
            return nullptr;
        }
        // The bound API decides what kind of context eglCreateContext makes, and EGL starts out
        // with OpenGL ES, so this has to come first.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            *error = "EGL cannot bind the OpenGL API";
            return nullptr;
        }
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                  3,
                                  EGL_CONTEXT_MINOR_VERSION,
                                  3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_NONE};
        // No config is needed, since there is no surface whose pixel format would have to match.
        EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        if (c == EGL_NO_CONTEXT) {
            *error = "EGL cannot create an OpenGL 3.3 core context";
            return nullptr;
        }
        auto ctx = std::make_unique<EglContext>();
        ctx->m_display = d;
        ctx->m_context = c;
        return ctx;
    }
    ~EglContext() override
    {
        // EGL only marks a context for deletion while it is current, so it is detached from the
        // thread first and eglDestroyContext can then free it.
        if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool MakeCurrent() override
    {
        // Many device calls come through here, so the switch is skipped when this context is
        // already the thread's current one.
        if (eglGetCurrentContext() == m_context) return true;
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// Borrows the SDL window and owns the GL context made on it, so the window has to outlive this
// object.
class SdlContext final : public GLContext
{
public:
    static std::unique_ptr<SdlContext> Create(SDL_Window* window, std::string* error)
    {
        SDL_GLContext c = SDL_GL_CreateContext(window);
        if (!c) {
            *error = SDL_GetError();
            return nullptr;
        }
        auto ctx = std::make_unique<SdlContext>();
        ctx->m_window = window;
        ctx->m_context = c;
        return ctx;
    }
    ~SdlContext() override { SDL_GL_DeleteContext(m_context); }
    bool MakeCurrent() override
    {
        if (SDL_GL_GetCurrentContext() == m_context) return true;
        return SDL_GL_MakeCurrent(m_window, m_context) == 0;
    }
    // The context must be current, because SDL sets the swap interval on the current one;
    // PresentToWindow sees to that through Current().
    void Swap(uint32_t syncInterval) override
    {
        if (syncInterval != m_interval) {
            SDL_GL_SetSwapInterval(static_cast<int>(syncInterval > 0 ? 1 : 0));
            m_interval = syncInterval;
        }
        SDL_GL_SwapWindow(m_window);
    }
    void* Window() const override { return m_window; }
    void DrawableSize(int* w, int* h) const override { SDL_GL_GetDrawableSize(m_window, w, h); }

private:
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    // Differs from 0 and 1, so the first Swap with either of them sets the interval whatever the
    // driver's default is.
    uint32_t m_interval = 0xFFFFFFFF;
};

// ---------------------------------------------------------------------------------------
// Objects

enum class Kind
{
    Texture,
    SRV,
    RTV,
    DSV,
    Buffer,
    Blend,
    DepthStencil,
    Rasterizer,
    Sampler,
    VertexShader,
    PixelShader,
    InputLayout,
};

// One record type serves every kind of object behind a handle. The kind tells which description
// below is filled in; the others keep their defaults. State objects and input layouts have no GL
// name and exist only as such a record.
struct Object
{
    Kind kind;
    // One for the handle itself and, on a texture, one more for each view of it. A texture with
    // two views stands at 3; releasing the texture handle leaves 2, and it lives on until both
    // views are gone.
    uint32_t refs = 1;
    // A view repeats its texture's name here, which saves a second lookup when binding. Only the
    // texture's own record deletes it.
    GLuint name = 0;       // texture, buffer, sampler or shader
    uint32_t target = 0;   // views: the texture's id
    TextureDesc texture;   // textures
    BufferDesc buffer;     // buffers
    BlendDesc blend;
    DepthStencilDesc depthStencil;
    RasterizerDesc rasterizer;
    struct Element
    {
        // Semantic POSITION with index 0 becomes POSITION0, the name the vertex shader has to give
        // that input.
        std::string name; // semantic + index
        Format format;
        uint32_t offset;
    };
    std::vector<Element> elements; // input layouts
    std::vector<std::string> inputs; // vertex shaders: names of the declared inputs
};

// Names of the inputs a vertex shader declares at file scope ("in type name;", with an
// optional layout qualifier).
std::vector<std::string> DeclaredInputs(const char* source)
{
    // A small tokeniser, not a parser: letters, digits and underscores build a token, other
    // characters end it, and a statement is judged at its semicolon. "layout(location = 0) in vec3
    // POSITION0;" gives layout, location, 0, in, vec3, POSITION0, so the last token is the name.
    std::vector<std::string> names;
    std::vector<std::string> tokens;
    std::string tok;
    int depth = 0;
    auto flush = [&] {
        if (!tok.empty()) tokens.push_back(tok);
        tok.clear();
    };
    for (const char* p = source; *p; ++p) {
        char c = *p;
        // p is left on the newline and the loop's own step moves past it. At the end of the text
        // the break keeps that step from running beyond the terminator.
        if (c == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
            if (!*p) break;
            continue;
        }
        // Skipped whole, so that the words of a #version or #define line do not end up among the
        // tokens of the next declaration.
        if (c == '#') { // preprocessor line
            while (*p && *p != '\n') ++p;
            if (!*p) break;
            continue;
        }
        // A depth above 0 is the inside of a function or block, where a semicolon does not end a
        // shader input.
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            tok += c;
            continue;
        }
        flush();
        if (c == ';' && depth == 0) {
            // Skip a layout(...) qualifier's contents: tokens after "in" are type then name.
            for (size_t i = 0; i + 2 < tokens.size(); ++i)
                if (tokens[i] == "in") {
                    // The loop bound makes sure that at least two tokens, a type and a name,
                    // follow "in".
                    names.push_back(tokens.back());
                    break;
                }
            tokens.clear();
        } else if (c == '{' || c == '}') {
            // Braces drop what was gathered: a function's header goes at the opening brace, with
            // any "in" parameters it has, so these are not taken for shader inputs.
            tokens.clear();
        }
    }
    return names;
}

struct GLFormat
{
    GLenum internal, format, type;
};

// An internal format of 0 marks a format that cannot be a texture; CreateTexture2D and
// CheckMultisampleQualityLevels test for it. A format added here needs a size in FormatTexelSize
// too, because uploads divide the row pitch by that size.
GLFormat TextureFormat(Format f)
{
    switch (f) {
    case Format::R8G8B8A8_Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // Stored as RGBA8 like the format above, with GL reordering red and blue during the upload.
    // ReadPixels can therefore ask for R, G, B, A in both cases.
    case Format::B8G8R8A8_Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::B5G6R5_Unorm: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case Format::R32_Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case Format::D24_Unorm_S8_Uint: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    default: return {0, 0, 0};
    }
}

// The alpha flag selects the factor for the alpha channel: there the constant colour is read as
// the constant's alpha, and the saturate factor is 1.
GLenum BlendFactor(Blend b, bool alpha)
{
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
    case Blend::SrcAlphaSat: return alpha ? GL_ONE : GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ZERO;
}

// Relies on the factors from Zero to SrcAlphaSat being numbered in one run; the two constant
// factors are tested by name.
bool ValidBlend(Blend b) { return (b >= Blend::Zero && b <= Blend::SrcAlphaSat) || b == Blend::BlendFactor || b == Blend::InvBlendFactor; }

// Factors that read colour channels are not allowed for the alpha channel.
bool ColourFactor(Blend b)
{
    return b == Blend::SrcColor || b == Blend::InvSrcColor || b == Blend::DestColor || b == Blend::InvDestColor;
}

GLenum BlendEquation(BlendOp op)
{
    switch (op) {
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(Comparison c)
{
    switch (c) {
    case Comparison::Never: return GL_NEVER;
    case Comparison::Less: return GL_LESS;
    case Comparison::Equal: return GL_EQUAL;
    case Comparison::LessEqual: return GL_LEQUAL;
    case Comparison::Greater: return GL_GREATER;
    case Comparison::NotEqual: return GL_NOTEQUAL;
    case Comparison::GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The Sat operations stop at the ends of the range and the plain ones wrap: on an 8-bit stencil
// value of 255, IncrSat leaves 255 and Incr gives 0.
GLenum StencilOperation(StencilOp op)
{
    switch (op) {
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum AddressWrap(AddressMode m)
{
    switch (m) {
    case AddressMode::Wrap: return GL_REPEAT;
    case AddressMode::Mirror: return GL_MIRRORED_REPEAT;
    case AddressMode::Border: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
    }
}

struct AttribFormat
{
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// False refuses the format as a vertex element and leaves out untouched. CreateInputLayout filters
// on this, which is why Draw can ignore the result.
bool VertexFormat(Format f, AttribFormat* out)
{
    switch (f) {
    case Format::R32_Float: *out = {1, GL_FLOAT, GL_FALSE}; return true;
    case Format::R32G32_Float: *out = {2, GL_FLOAT, GL_FALSE}; return true;
    case Format::R32G32B32_Float: *out = {3, GL_FLOAT, GL_FALSE}; return true;
    case Format::R32G32B32A32_Float: *out = {4, GL_FLOAT, GL_FALSE}; return true;
    // Normalised, so byte 255 reaches the shader as 1.0. The Uint format below delivers 255
    // instead, as an integer or as 255.0 depending on the input's type.
    case Format::R8G8B8A8_Unorm: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case Format::R8G8B8A8_Uint: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    default: return false;
    }
}

// Integer inputs have to be set up with glVertexAttribIPointer; the plain call converts the data
// to float, and an int or uint input would then read undefined values.
bool IntegerAttribute(GLenum type)
{
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4: return true;
    default: return false;
    }
}

struct Program
{
    GLuint name = 0;
    std::string linkLog; // of a pair that failed to link (name 0)
    struct Attribute
    {
        std::string name;
        GLint location;
        bool integer;
    };
    std::vector<Attribute> attributes;
    // Per input layout: for each attribute the index of the element that feeds it (-1: none).
    // Layout ids are never reused, so entries never go stale.
    std::unordered_map<uint32_t, std::vector<int>> feeds;
};

// Sizes m_rtv and the draw-buffer list in BindTargets. Views passed beyond the fourth are ignored.
constexpr uint32_t MaxColourTargets = 4;
// The texture unit the present reads from: one past the units the device's shaders use, so their bindings stay.
constexpr uint32_t PresentTextureUnit = TextureSlots;

class GLDevice;

// Owns one back-buffer texture inside the device, plus its description. Device, context and window
// are only borrowed: the destructor still releases the buffer through the device, so the swap
// chain must be destroyed before the device.
class GLSwapChain final : public SwapChain
{
public:
    GLSwapChain(GLDevice* device, GLContext* context, platform::window::Window* window, const SwapChainDesc& desc)
        : m_device(device), m_context(context), m_window(window), m_desc(desc)
    {
    }
    ~GLSwapChain() override;
    Result Init();
    // No reference is added for the caller, so releasing this handle would take the buffer away
    // from the swap chain.
    Result GetBuffer(TextureHandle* out) override
    {
        *out = m_buffer;
        return m_buffer ? result::Ok : result::Fail;
    }
    Result ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format) override;
    Result Present(uint32_t syncInterval) override;
    Result SetFullscreenState(bool fullscreen) override
    {
        // The window switches itself (and covers its display where no window manager does it); a headless
        // context has no window to switch.
        if (m_context->Window() && m_window && !m_window->SetFullscreen(fullscreen)) return result::NotCurrentlyAvailable;
        // Also reached when there is no window to switch, so a headless swap chain reports back
        // the state it was asked for.
        m_fullscreen = fullscreen;
        return result::Ok;
    }
    bool GetFullscreenState() const override { return m_fullscreen; }
    SwapChainDesc GetDesc() const override { return m_desc; }

private:
    GLDevice* m_device;
    GLContext* m_context;
    platform::window::Window* m_window;
    SwapChainDesc m_desc;
    TextureHandle m_buffer;
    bool m_fullscreen = false;
};

// Objects live in m_objects by id, and the bindings a draw needs are mostly kept as ids too. Draw
// looks them up again, so a released object is found missing instead of being used through a dead
// pointer. Two flags say what must be sent to GL again: m_targetsDirty for the framebuffer
// attachments, m_stateDirty for blend, depth, stencil, rasterizer, viewport and scissor. Code that
// changes such GL state on its own has to set the matching flag.
class GLDevice final : public Device
{
public:
    explicit GLDevice(std::unique_ptr<GLContext> context) : m_context(std::move(context)) {}
    // m_context is destroyed after this body has run, so GL objects can still be deleted here. If
    // the context cannot be made current the deletes are left out, since they would act on
    // whichever context is current instead.
    ~GLDevice() override
    {
        if (!m_context->MakeCurrent()) return;
        // Names go regardless of reference counts here. Each shader takes its programs out of
        // m_programs as it is destroyed, so the next loop sees only what is left.
        for (auto& [id, obj] : m_objects) DestroyName(*obj);
        for (auto& [key, prog] : m_programs) glDeleteProgram(prog.name);
        // After an Init that stopped early these names are still 0, which GL's delete calls
        // ignore.
        glDeleteFramebuffers(1, &m_drawFbo);
        glDeleteFramebuffers(1, &m_scratchFbo);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteSamplers(1, &m_defaultSampler);
        glDeleteProgram(m_presentProgram);
        glDeleteSamplers(2, m_presentSamplers);
        glDeleteVertexArrays(1, &m_presentVao);
    }

    // Sets up the GL state that the rest of the class takes for granted: clip control, byte-packed
    // pixel rows, a bound vertex array, a sampler on each texture slot and program point size. It
    // has to succeed before any other call on the device.
    bool Init(std::string* error)
    {
        if (!m_context->MakeCurrent()) {
            *error = "cannot make the OpenGL context current";
            return false;
        }
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Version 3.3 gives 33 and 4.6 gives 46, so one comparison covers both numbers; 3.2 gives
        // 32 and is refused.
        if (major * 10 + minor < 33) {
            *error = "OpenGL 3.3 is required";
            return false;
        }
        // Clip control joined the core only with OpenGL 4.5 and is an extension before that, so on
        // a 3.3 context the error check below decides whether it works.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        if (glGetError() != GL_NO_ERROR) {
            *error = "glClipControl is not supported";
            return false;
        }
        m_description = std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " | " +
                        reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        glGenFramebuffers(1, &m_drawFbo);
        glGenFramebuffers(1, &m_scratchFbo);
        // The core profile cannot draw without a vertex array. This one stays bound except during
        // the present, so m_enabledAttribs can mirror which of its arrays are enabled.
        glGenVertexArrays(1, &m_vao);
        glBindVertexArray(m_vao);
        // With GL's default alignment of 4, a B5G6R5 row of 3 texels (6 bytes) would be read as if
        // it took 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGenSamplers(1, &m_defaultSampler);
        ApplySampler(m_defaultSampler, SamplerDesc{});
        for (uint32_t i = 0; i < TextureSlots; ++i) glBindSampler(i, m_defaultSampler);
        glEnable(GL_PROGRAM_POINT_SIZE);
        return true;
    }

    GLContext* Context() const { return m_context.get(); }

    // --- Device ---------------------------------------------------------------------
    uint32_t GetFeatureLevel() const override { return feature::Level_11_0; }
    Result GetDeviceRemovedReason() const override { return result::Ok; }
    const char* GetDescription() const override { return m_description.c_str(); }
    const char* GetLastError() const override { return m_lastError.c_str(); }

    Result CreateTexture2D(const TextureDesc& desc, const SubresourceData* initial, TextureHandle* out) override
    {
        *out = {};
        Current();
        GLFormat f = TextureFormat(desc.format);
        // 16384 is this device's own limit. If GL allows less, glTexImage2D raises an error and
        // the check at the end reports it.
        if (!f.internal || desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384)
            return Fail("CreateTexture2D: unsupported format or size");
        if (desc.sampleCount > 1) return Fail("CreateTexture2D: multisampling is not supported");
        uint32_t levels = desc.mipLevels;
        uint32_t full = 1;
        // Counts the halvings of the longer side down to 1. For 640 x 480 the values above 1 are
        // 640, 320, 160, 80, 40, 20, 10, 5 and 2, nine steps, so the full chain has 10 levels.
        for (uint32_t s = desc.width > desc.height ? desc.width : desc.height; s > 1; s >>= 1) ++full;
        if (levels == 0 || levels > full) levels = full;
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::Texture;
        obj->texture = desc;
        // The real count is stored, not the 0 that asks for a full chain, because
        // UpdateSubresource checks its level against it.
        obj->texture.mipLevels = levels;
        glGenTextures(1, &obj->name);
        glBindTexture(GL_TEXTURE_2D, obj->name);
        uint32_t texel = FormatTexelSize(desc.format);
        for (uint32_t l = 0; l < levels; ++l) {
            // A side that has shrunk to nothing counts as 1: level 9 of 640 x 480 is 1 x 1,
            // although 480 >> 9 is 0.
            uint32_t w = desc.width >> l ? desc.width >> l : 1;
            uint32_t h = desc.height >> l ? desc.height >> l : 1;
            const void* data = initial ? initial[l].data : nullptr;
            // GL wants the row length in texels: a pitch of 1024 bytes at 4 bytes a texel is 256.
            // It goes back to 0 after each level, so that a setting meant for one upload does not
            // affect another.
            if (data) glPixelStorei(GL_UNPACK_ROW_LENGTH, initial[l].rowPitch / texel);
            glTexImage2D(GL_TEXTURE_2D, l, f.internal, w, h, 0, f.format, f.type, data);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // Without this limit, a texture with fewer levels than its full chain would be incomplete
        // for mipmapped filters and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        RestoreTextureBinding();
        // One check covers the whole chain, since GL keeps an error until it is read.
        if (glGetError() != GL_NO_ERROR) {
            DestroyName(*obj);
            return Fail("CreateTexture2D: the texture could not be made", result::OutOfMemory);
        }
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    Result GetTextureDesc(TextureHandle texture, TextureDesc* out) const override
    {
        const Object* t = Find(texture.id, Kind::Texture);
        if (!t) return result::InvalidArg;
        *out = t->texture;
        return result::Ok;
    }

    // Shared by the three view types. The texture must have been created with the bind flag the
    // view needs. The view takes over the texture's GL name and adds a reference to the texture,
    // which Release gives back when the view goes.
    Result CreateView(uint32_t textureId, Kind kind, uint32_t needBind, uint32_t* out)
    {
        *out = 0;
        Object* t = Find(textureId, Kind::Texture);
        if (!t || !(t->texture.bindFlags & needBind)) return Fail("Create view: the texture lacks that binding", result::InvalidArg);
        auto obj = std::make_unique<Object>();
        obj->kind = kind;
        obj->target = textureId;
        obj->name = t->name;
        ++t->refs;
        *out = Add(std::move(obj));
        return result::Ok;
    }
    Result CreateShaderResourceView(TextureHandle texture, ShaderResourceView* out) override
    {
        return CreateView(texture.id, Kind::SRV, Bind_ShaderResource, &out->id);
    }
    Result CreateRenderTargetView(TextureHandle texture, RenderTargetView* out) override
    {
        return CreateView(texture.id, Kind::RTV, Bind_RenderTarget, &out->id);
    }
    Result CreateDepthStencilView(TextureHandle texture, DepthStencilView* out) override
    {
        return CreateView(texture.id, Kind::DSV, Bind_DepthStencil, &out->id);
    }

    // Reports one quality level for single sampling of a texture format and 0 otherwise, in step
    // with CreateTexture2D, which refuses sample counts above 1.
    Result CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* levels) override
    {
        *levels = (sampleCount == 1 && TextureFormat(format).internal) ? 1 : 0;
        return result::Ok;
    }

    Result CreateBuffer(const BufferDesc& desc, const void* initial, BufferHandle* out) override
    {
        *out = {};
        Current();
        if (desc.byteWidth == 0) return Fail("CreateBuffer: zero size", result::InvalidArg);
        // A constant buffer of 20 bytes is refused, one of 32 accepted.
        if ((desc.bindFlags & Bind_ConstantBuffer) && (desc.byteWidth % 16) != 0)
            return Fail("CreateBuffer: constant buffers are multiples of 16 bytes", result::InvalidArg);
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::Buffer;
        obj->buffer = desc;
        glGenBuffers(1, &obj->name);
        // No draw reads from the copy-write target, so filling a buffer through it leaves the
        // vertex and uniform bindings alone.
        glBindBuffer(GL_COPY_WRITE_BUFFER, obj->name);
        glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, initial,
                     desc.usage == Usage::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            DestroyName(*obj);
            return Fail("CreateBuffer: out of memory", result::OutOfMemory);
        }
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    Result CreateBlendState(const BlendDesc& desc, BlendState* out) override
    {
        *out = {};
        // Only target 0 is checked, because ApplyState takes its blend settings from that one
        // alone.
        const RenderTargetBlendDesc& t = desc.target[0];
        // With blending off the factors are not used, so they may hold anything.
        if (t.blendEnable) {
            if (!ValidBlend(t.srcBlend) || !ValidBlend(t.destBlend) || !ValidBlend(t.srcBlendAlpha) ||
                !ValidBlend(t.destBlendAlpha) || ColourFactor(t.srcBlendAlpha) || ColourFactor(t.destBlendAlpha))
                return Fail("CreateBlendState: invalid blend factor", result::InvalidArg);
        }
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::Blend;
        obj->blend = desc;
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    // Makes no GL call: the description is kept and ApplyState translates it at a draw. Comparison
    // and stencil values are not checked here; unknown ones fall to the defaults of the
    // translating functions. Rasterizer states work the same way.
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState* out) override
    {
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::DepthStencil;
        obj->depthStencil = desc;
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState* out) override
    {
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::Rasterizer;
        obj->rasterizer = desc;
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    Result CreateSamplerState(const SamplerDesc& desc, SamplerState* out) override
    {
        *out = {};
        Current();
        if (desc.maxAnisotropy > 16) return Fail("CreateSamplerState: anisotropy above 16", result::InvalidArg);
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::Sampler;
        glGenSamplers(1, &obj->name);
        ApplySampler(obj->name, desc);
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    // The common path of both shader types. On failure the compile log becomes the last error, cut
    // to 2047 characters by the buffer, and no object is added.
    Result CompileShader(GLenum stage, const char* source, Kind kind, uint32_t* out)
    {
        *out = 0;
        Current();
        if (!source) return Fail("no shader text", result::InvalidArg);
        GLuint s = glCreateShader(stage);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            glDeleteShader(s);
            return Fail(log, result::InvalidArg);
        }
        auto obj = std::make_unique<Object>();
        obj->kind = kind;
        obj->name = s;
        // Read now because the text is not kept, and CreateInputLayout needs the names before any
        // program has been linked.
        if (kind == Kind::VertexShader) obj->inputs = DeclaredInputs(source);
        *out = Add(std::move(obj));
        return result::Ok;
    }
    Result CreateVertexShader(const char* source, VertexShader* out) override
    {
        return CompileShader(GL_VERTEX_SHADER, source, Kind::VertexShader, &out->id);
    }
    Result CreatePixelShader(const char* source, PixelShader* out) override
    {
        return CompileShader(GL_FRAGMENT_SHADER, source, Kind::PixelShader, &out->id);
    }

    // Takes the same cached path as Draw, so a pair linked here is only looked up at its first
    // draw.
    Result LinkShaders(VertexShader vs, PixelShader ps) override
    {
        Current();
        if (!Find(vs.id, Kind::VertexShader) || !Find(ps.id, Kind::PixelShader))
            return Fail("LinkShaders: no such shader", result::InvalidArg);
        if (!GetProgram(vs.id, ps.id)) return result::Fail; // the link log is the last error
        return result::Ok;
    }

    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, VertexShader shader,
                             InputLayout* out) override
    {
        *out = {};
        Current();
        Object* vs = Find(shader.id, Kind::VertexShader);
        if (!vs) return Fail("CreateInputLayout: no vertex shader", result::InvalidArg);
        // Until Add the object belongs to this function alone and has no GL name, so the early
        // returns can simply drop it.
        auto obj = std::make_unique<Object>();
        obj->kind = Kind::InputLayout;
        for (uint32_t i = 0; i < count; ++i) {
            AttribFormat af;
            if (!elements[i].semanticName || !VertexFormat(elements[i].format, &af))
                return Fail("CreateInputLayout: unsupported element", result::InvalidArg);
            obj->elements.push_back({std::string(elements[i].semanticName) + std::to_string(elements[i].semanticIndex),
                                     elements[i].format, elements[i].alignedByteOffset});
        }
        // Every input of the vertex shader must be fed by an element.
        for (const std::string& input : vs->inputs) {
            bool found = false;
            for (const auto& e : obj->elements) found = found || e.name == input;
            if (!found) return Fail(("CreateInputLayout: no element for input " + input).c_str(), result::InvalidArg);
        }
        out->id = Add(std::move(obj));
        return result::Ok;
    }

    // Gives back one reference and destroys the object when none is left. Ids that are not in
    // m_objects, 0 among them, are ignored.
    void Release(uint32_t id) override
    {
        auto it = m_objects.find(id);
        if (it == m_objects.end()) return;
        Object& obj = *it->second;
        // A texture with living views ends here: it stays in m_objects, and its id keeps working,
        // until the last view lets go.
        if (--obj.refs > 0) return;
        Current();
        // Copied out because the erase below destroys obj. The view's reference to its texture is
        // given back last; a texture has no target of its own, so the recursion goes one level
        // deep.
        uint32_t target = 0;
        if (obj.kind == Kind::SRV || obj.kind == Kind::RTV || obj.kind == Kind::DSV) target = obj.target;
        // The draw framebuffer may still have this texture attached, so the next draw has to build
        // the attachments anew.
        if (obj.kind == Kind::RTV || obj.kind == Kind::DSV || obj.kind == Kind::Texture) m_targetsDirty = true;
        // A state object released while bound: the device defaults take its place.
        if (obj.kind == Kind::Blend || obj.kind == Kind::DepthStencil || obj.kind == Kind::Rasterizer) m_stateDirty = true;
        // Must come before the erase: for a shader, DestroyName finds the id by searching
        // m_objects for this very object.
        DestroyName(obj);
        m_objects.erase(it);
        if (target) Release(target);
    }

    using Device::Release;

    Result CreateSwapChain(platform::window::Window* window, const SwapChainDesc& desc,
                           std::unique_ptr<SwapChain>* out) override;

    // --- context --------------------------------------------------------------------
    void IASetInputLayout(InputLayout layout) override { m_layout = layout.id; }
    void IASetVertexBuffer(BufferHandle buffer, uint32_t stride, uint32_t offset) override
    {
        m_vertexBuffer = buffer.id;
        m_stride = stride;
        m_vertexOffset = offset;
    }
    void IASetPrimitiveTopology(Topology topology) override { m_topology = topology; }
    void VSSetShader(VertexShader shader) override { m_vs = shader.id; }
    void PSSetShader(PixelShader shader) override { m_ps = shader.id; }
    // GL has one row of uniform bindings for both stages, so pixel slots are shifted: vertex slot
    // 2 uses binding 2, pixel slot 2 uses PixelBufferBindingBase + 2. Slots from
    // ConstantBufferSlots on are dropped, and an id that names no buffer empties its slot.
    void SetConstantBuffers(uint32_t base, uint32_t start, uint32_t count, const BufferHandle* buffers)
    {
        Current();
        for (uint32_t i = 0; i < count && start + i < ConstantBufferSlots; ++i) {
            const Object* b = Find(buffers[i].id, Kind::Buffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, base + start + i, b ? b->name : 0);
        }
    }
    void VSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) override
    {
        SetConstantBuffers(0, start, count, buffers);
    }
    void PSSetConstantBuffers(uint32_t start, uint32_t count, const BufferHandle* buffers) override
    {
        SetConstantBuffers(PixelBufferBindingBase, start, count, buffers);
    }
    void PSSetShaderResources(uint32_t start, uint32_t count, const ShaderResourceView* views) override
    {
        Current();
        for (uint32_t i = 0; i < count && start + i < TextureSlots; ++i) {
            const Object* v = Find(views[i].id, Kind::SRV);
            // Remembered so that RestoreTextureBinding can put slot 0 back after an upload and
            // DestroyName can forget a deleted texture.
            m_textures[start + i] = v ? v->name : 0;
            glActiveTexture(GL_TEXTURE0 + start + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[start + i]);
        }
        // Unit 0 is the active one between calls. Uploads bind their texture without choosing a
        // unit first and depend on that.
        glActiveTexture(GL_TEXTURE0);
    }
    void PSSetSamplers(uint32_t start, uint32_t count, const SamplerState* samplers) override
    {
        Current();
        for (uint32_t i = 0; i < count && start + i < TextureSlots; ++i) {
            const Object* s = Find(samplers[i].id, Kind::Sampler);
            // A sampler object takes precedence over a texture's own parameters, so an empty slot
            // gets the default sampler; with 0 the texture's parameters would apply.
            glBindSampler(start + i, s ? s->name : m_defaultSampler);
        }
    }
    void OMSetBlendState(BlendState state, const float factor[4], uint32_t /*sampleMask*/) override
    {
        m_stateDirty = true;
        m_blend = state.id;
        for (int i = 0; i < 4; ++i) m_blendFactor[i] = factor ? factor[i] : 1.0f;
    }
    void OMSetDepthStencilState(DepthStencilState state, uint32_t stencilRef) override
    {
        m_stateDirty = true;
        m_depthStencil = state.id;
        m_stencilRef = stencilRef;
    }
    void RSSetState(RasterizerState state) override
    {
        m_stateDirty = true;
        m_rasterizer = state.id;
    }
    void RSSetViewport(const Viewport& viewport) override
    {
        m_stateDirty = true;
        m_viewport = viewport;
    }
    void RSSetScissorRect(const Rect& rect) override
    {
        m_stateDirty = true;
        m_scissor = rect;
    }
    void OMSetRenderTargets(uint32_t count, const RenderTargetView* views, DepthStencilView depth) override
    {
        // Each call replaces the whole set: passing one view also empties slots 1 to 3. The ids
        // take effect in BindTargets at the next draw.
        for (uint32_t i = 0; i < MaxColourTargets; ++i) m_rtv[i] = (i < count && views) ? views[i].id : 0;
        m_dsv = depth.id;
        m_targetsDirty = true;
    }
    void ClearRenderTargetView(RenderTargetView view, const float rgba[4]) override
    {
        Current();
        const Object* v = Find(view.id, Kind::RTV);
        if (!v) return;
        // Clearing through the scratch framebuffer works whether or not the view is bound for
        // drawing, and it leaves the attachments of m_drawFbo alone.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, v->name, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        GLenum buf = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buf);
        // Clears obey the scissor test and the colour mask, so without these two lines the last
        // draw's settings could keep part of the target from being cleared.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearBufferfv(GL_COLOR, 0, rgba);
        // The scratch framebuffer is left without attachments, so a later clear or ReadPixels does
        // not meet one of another size or one already released.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        m_targetsDirty = true;
        // Scissor test and colour mask may now differ from the bound state objects, so the next
        // draw has to apply them again.
        m_stateDirty = true;
    }
    void ClearDepthStencilView(DepthStencilView view, uint32_t clearFlags, float depth, uint8_t stencil) override
    {
        Current();
        const Object* v = Find(view.id, Kind::DSV);
        if (!v || !clearFlags) return;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, v->name, 0);
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glDisable(GL_SCISSOR_TEST);
        // The depth and stencil write masks limit clears as well, and the last applied state may
        // have closed them.
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        GLint s = stencil;
        // Clearing both parts goes through one combined call. The single calls leave the other
        // half of the depth-stencil texel as it was.
        if ((clearFlags & Clear_Depth) && (clearFlags & Clear_Stencil))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, s);
        else if (clearFlags & Clear_Depth)
            glClearBufferfv(GL_DEPTH, 0, &depth);
        else
            glClearBufferiv(GL_STENCIL, 0, &s);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        m_targetsDirty = true;
        m_stateDirty = true;
    }

    // Brings GL in line with the recorded bindings, then draws. Without a linked program, an input
    // layout or a vertex buffer it does nothing; if the link failed, its log is the last error.
    void Draw(uint32_t vertexCount, uint32_t startVertex) override
    {
        Current();
        if (vertexCount == 0) return;
        Program* prog = GetProgram();
        const Object* layout = Find(m_layout, Kind::InputLayout);
        const Object* vb = Find(m_vertexBuffer, Kind::Buffer);
        if (!prog || !layout || !vb) return;
        BindTargets();
        if (m_stateDirty) {
            ApplyState();
            m_stateDirty = false;
        }
        glUseProgram(prog->name);
        // glVertexAttribPointer records the buffer that is bound at the time of the call, so this
        // has to come before the attribute loop.
        glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        auto feed = prog->feeds.find(m_layout);
        // Names are matched once per program and layout. Attributes TEXCOORD0 and POSITION0 with
        // the elements POSITION0, COLOR0, TEXCOORD0 give the list 2, 0.
        if (feed == prog->feeds.end()) {
            std::vector<int> indices;
            for (const auto& a : prog->attributes) {
                int found = -1;
                for (size_t e = 0; e < layout->elements.size(); ++e)
                    if (layout->elements[e].name == a.name) found = static_cast<int>(e);
                indices.push_back(found);
            }
            feed = prog->feeds.emplace(m_layout, std::move(indices)).first;
        }
        uint32_t enabled = 0;
        for (size_t i = 0; i < prog->attributes.size(); ++i) {
            const Program::Attribute& a = prog->attributes[i];
            int index = feed->second[i];
            // An attribute that no element feeds keeps its array disabled and reads GL's current
            // value for it, (0, 0, 0, 1) by default.
            if (index < 0 || a.location < 0) continue;
            const Object::Element* el = &layout->elements[index];
            AttribFormat af;
            VertexFormat(el->format, &af);
            // With a buffer bound, the pointer argument is a byte offset into it: a vertex offset
            // of 48 and an element offset of 12 give 60.
            const void* ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(m_vertexOffset + el->offset));
            if (a.integer && af.type != GL_FLOAT)
                glVertexAttribIPointer(a.location, af.size, af.type, m_stride, ptr);
            else
                glVertexAttribPointer(a.location, af.size, af.type, af.normalized, m_stride, ptr);
            glEnableVertexAttribArray(a.location);
            enabled |= 1u << a.location;
        }
        // An array left on from an earlier layout would still be fetched from its old buffer. If
        // locations 0, 1 and 2 were on and now only 0 and 1 are, location 2 is switched off.
        for (uint32_t l = 0; l < 16; ++l)
            if ((m_enabledAttribs & (1u << l)) && !(enabled & (1u << l))) glDisableVertexAttribArray(l);
        m_enabledAttribs = enabled;
        GLenum mode = GL_POINTS;
        switch (m_topology) {
        case Topology::LineList: mode = GL_LINES; break;
        case Topology::LineStrip: mode = GL_LINE_STRIP; break;
        case Topology::TriangleList: mode = GL_TRIANGLES; break;
        case Topology::TriangleStrip: mode = GL_TRIANGLE_STRIP; break;
        default: mode = GL_POINTS; break;
        }
        glDrawArrays(mode, startVertex, vertexCount);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void UpdateSubresource(uint32_t resourceId, uint32_t level, const Box* box, const void* data,
                           uint32_t rowPitch) override
    {
        Current();
        auto it = m_objects.find(resourceId);
        // Looked up without a kind, because the id may name a buffer or a texture; for other kinds
        // nothing happens.
        if (it == m_objects.end() || !data) return;
        Object& obj = *it->second;
        if (obj.kind == Kind::Buffer) {
            // For a buffer the box counts bytes: 64 to 96 replaces 32 bytes, taken from the start
            // of data. An empty range or one that passes the end changes nothing.
            uint32_t from = box ? box->left : 0;
            uint32_t to = box ? box->right : obj.buffer.byteWidth;
            if (to > obj.buffer.byteWidth || from >= to) return;
            glBindBuffer(GL_COPY_WRITE_BUFFER, obj.name);
            glBufferSubData(GL_COPY_WRITE_BUFFER, from, to - from, data);
            glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        } else if (obj.kind == Kind::Texture) {
            if (level >= obj.texture.mipLevels) return;
            uint32_t w = obj.texture.width >> level ? obj.texture.width >> level : 1;
            uint32_t h = obj.texture.height >> level ? obj.texture.height >> level : 1;
            Box b = box ? *box : Box{0, 0, 0, w, h, 1};
            // The box is measured in texels of the chosen level, not of level 0. One that reaches
            // outside is dropped whole, not clipped.
            if (b.right > w || b.bottom > h || b.left >= b.right || b.top >= b.bottom) return;
            GLFormat f = TextureFormat(obj.texture.format);
            uint32_t texel = FormatTexelSize(obj.texture.format);
            glBindTexture(GL_TEXTURE_2D, obj.name);
            // A pitch of 0 means that the rows of data follow each other without gaps.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch ? rowPitch / texel : 0);
            glTexSubImage2D(GL_TEXTURE_2D, level, b.left, b.top, b.right - b.left, b.bottom - b.top, f.format, f.type,
                            data);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            RestoreTextureBinding();
        }
    }

    Result Map(BufferHandle buffer, MapKind kind, void** data) override
    {
        *data = nullptr;
        Current();
        Object* b = Find(buffer.id, Kind::Buffer);
        if (!b || b->buffer.usage != Usage::Dynamic) return Fail("Map: not a dynamic buffer", result::InvalidArg);
        GLbitfield access = GL_MAP_WRITE_BIT;
        // Discard lets the driver hand out new memory while the GPU still reads the old contents.
        // The other choice does not wait for the GPU at all, so the caller may write only to parts
        // that no pending draw reads.
        access |= kind == MapKind::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT;
        glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
        *data = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, b->buffer.byteWidth, access);
        // The mapping belongs to the buffer, not to the binding point, so the pointer stays valid
        // after this; Unmap binds the buffer again to end it.
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return *data ? result::Ok : Fail("Map failed");
    }
    void Unmap(BufferHandle buffer) override
    {
        Current();
        Object* b = Find(buffer.id, Kind::Buffer);
        if (!b) return;
        glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    void Flush() override
    {
        Current();
        glFlush();
    }

    Result ReadPixels(TextureHandle texture, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* rgba) override
    {
        Current();
        const Object* t = Find(texture.id, Kind::Texture);
        if (!t || t->texture.format == Format::D24_Unorm_S8_Uint) return Fail("ReadPixels: not a colour texture", result::InvalidArg);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<uint32_t>(x + w) > t->texture.width ||
            static_cast<uint32_t>(y + h) > t->texture.height)
            return Fail("ReadPixels: rectangle outside the texture", result::InvalidArg);
        // Only the read binding is used, so the framebuffer bound for drawing does not change.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // GL converts to R, G, B, A bytes and fills in what the format lacks: a B5G6R5 texel comes
        // back with alpha 255. The pack alignment of 1 from Init keeps the rows without gaps.
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return glGetError() == GL_NO_ERROR ? result::Ok : Fail("ReadPixels failed");
    }

    // Copies a texture to the window's default framebuffer, flipped (the window's row 0 is the bottom row) and
    // scaled to the drawable size with linear filtering: the pixels a linear glBlitFramebuffer gives, drawn as one
    // quad by a program of the device's own. A blit that flips or scales is drawn by the GL driver with shaders of
    // its own, which the software rasteriser compiles anew in every process; this program's compiled form is one
    // the driver keeps between runs.
    void PresentToWindow(TextureHandle texture, uint32_t syncInterval)
    {
        Current();
        const Object* t = Find(texture.id, Kind::Texture);
        int dw = 0, dh = 0;
        m_context->DrawableSize(&dw, &dh);
        if (t && dw > 0 && dh > 0 && PresentProgramReady()) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The settings of the last draw are still in force and would cut, blend or cull the
            // quad, so they are turned off here. The state flag set below brings them back at the
            // next draw.
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_STENCIL_TEST);
            glDisable(GL_CULL_FACE);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glViewport(0, 0, dw, dh);
            // Equal sizes pick the nearest sampler at index 0, different ones the linear sampler
            // at index 1.
            const bool sameSize = t->texture.width == static_cast<uint32_t>(dw) && t->texture.height == static_cast<uint32_t>(dh);
            glBindSampler(PresentTextureUnit, m_presentSamplers[sameSize ? 0 : 1]);
            glActiveTexture(GL_TEXTURE0 + PresentTextureUnit);
            glBindTexture(GL_TEXTURE_2D, t->name);
            glActiveTexture(GL_TEXTURE0);
            glUseProgram(m_presentProgram);
            // No array is enabled in this vertex array: the corners come from gl_VertexID, and
            // attribute 0 reads the current value set on the next line. With m_vao bound, an array
            // enabled by the last draw would feed it instead.
            glBindVertexArray(m_presentVao);
            glVertexAttrib4f(0, 1.0f, 1.0f, 1.0f, 1.0f);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Current attribute values belong to the context and not to a vertex array, so a later
            // draw with nothing feeding attribute 0 would otherwise read ones.
            glVertexAttrib4f(0, 0.0f, 0.0f, 0.0f, 1.0f); // the attribute's initial value again
            glBindVertexArray(m_vao);
            glActiveTexture(GL_TEXTURE0 + PresentTextureUnit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
            m_targetsDirty = true;
            m_stateDirty = true;
        }
        m_context->Swap(syncInterval);
    }

    // Called before GL work because another context may have become current on this thread since
    // the last call. A failure is recorded in m_lastError.
    void Current()
    {
        if (!m_context->MakeCurrent()) m_lastError = "the OpenGL context cannot be made current";
    }

private:
    Result Fail(const char* why, Result r = result::Fail)
    {
        m_lastError = why;
        return r;
    }

    // Ids start at 1, which leaves 0 free to mean no object, and count upwards, so the id of a
    // released object is not given to the next one.
    uint32_t Add(std::unique_ptr<Object> obj)
    {
        uint32_t id = ++m_nextId;
        m_objects.emplace(id, std::move(obj));
        return id;
    }

    // An id of another kind is treated like an unknown one, so a mixed-up handle gives null and
    // not a record with the wrong fields filled in.
    Object* Find(uint32_t id, Kind kind)
    {
        auto it = m_objects.find(id);
        return (it != m_objects.end() && it->second->kind == kind) ? it->second.get() : nullptr;
    }
    const Object* Find(uint32_t id, Kind kind) const
    {
        auto it = m_objects.find(id);
        return (it != m_objects.end() && it->second->kind == kind) ? it->second.get() : nullptr;
    }

    // Deletes the GL side only; the record is removed by the caller. Views and state objects take
    // the default branch, because a view's name belongs to its texture and state objects have
    // none.
    void DestroyName(Object& obj)
    {
        switch (obj.kind) {
        case Kind::Texture:
            // GL unbinds a deleted texture by itself and this list has to follow, or
            // RestoreTextureBinding would later bind a name that is gone.
            for (GLuint& t : m_textures)
                if (t == obj.name) t = 0;
            glDeleteTextures(1, &obj.name);
            break;
        case Kind::Buffer: glDeleteBuffers(1, &obj.name); break;
        case Kind::Sampler: glDeleteSamplers(1, &obj.name); break;
        case Kind::VertexShader:
        case Kind::PixelShader: {
            // Programs made with the shader go with it.
            for (auto it = m_programs.begin(); it != m_programs.end();) {
                uint32_t vs = static_cast<uint32_t>(it->first >> 32), ps = static_cast<uint32_t>(it->first);
                if (vs == FindId(&obj) || ps == FindId(&obj)) {
                    glDeleteProgram(it->second.name);
                    it = m_programs.erase(it);
                } else {
                    ++it;
                }
            }
            glDeleteShader(obj.name);
            break;
        }
        default: break;
        }
        obj.name = 0;
    }

    // A linear search, used only when a shader is destroyed while programs are cached. The object
    // must still be in m_objects; otherwise the result is 0, which matches no program.
    uint32_t FindId(const Object* obj) const
    {
        for (const auto& [id, o] : m_objects)
            if (o.get() == obj) return id;
        return 0;
    }

    void RestoreTextureBinding()
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_textures[0]);
    }

    void ApplySampler(GLuint s, const SamplerDesc& d)
    {
        // Linear filtering is a flag per stage, while anisotropic is compared as a whole value and
        // counts as linear in all three. With the min flag alone the result is
        // GL_LINEAR_MIPMAP_NEAREST for shrinking and GL_NEAREST for enlarging.
        bool minLinear = (d.filter & filter::MinLinear) != 0 || d.filter == filter::Anisotropic;
        bool magLinear = (d.filter & filter::MagLinear) != 0 || d.filter == filter::Anisotropic;
        bool mipLinear = (d.filter & filter::MipLinear) != 0 || d.filter == filter::Anisotropic;
        GLenum min = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressWrap(d.addressU));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressWrap(d.addressV));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressWrap(d.addressW));
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.minLod);
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.maxLod);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, d.borderColor);
        if (d.filter == filter::Anisotropic) {
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.maxAnisotropy ? d.maxAnisotropy : 1));
            // Left unread, the error would be taken for a failure of the next texture or buffer,
            // whose creation checks glGetError.
            glGetError(); // anisotropy is optional
        }
    }

    // The present's program, made at the first present: a quad over the whole viewport from the vertex number
    // alone, texture row 0 at the top of the window. The clip origin is the upper left (see Init), which puts clip
    // y = -1 at the top of the window's own framebuffer. False when the program cannot be made.
    // Its pixel stage takes a colour and texture coordinates, as textured drawing's usually does, so the software
    // rasteriser sets its triangles up with the routine it built for those draws instead of building one more.
    // The colour is white, read from an attribute with no array (its current value, set at each present): the
    // compiler cannot fold it away as it would a constant, which would leave the pixel stage without it.
    bool PresentProgramReady()
    {
        // The program's name is stored last, so a value other than 0 means that the samplers and
        // the vertex array exist too.
        if (m_presentProgram) return true;
        // A failed build is remembered, so it is not repeated at each present.
        if (m_presentFailed) return false;
        // Vertex numbers 0 to 3 give the corners (0, 0), (1, 0), (0, 1) and (1, 1). Times 2 minus
        // 1 they run from -1 to 1, so a strip of four vertices fills the viewport.
        static const char* const kVertex = "#version 330 core\n"
                                           "layout(location = 0) in vec4 white;\n"
                                           "out vec4 v_colour;\n"
                                           "out vec2 v_uv;\n"
                                           "void main() {\n"
                                           "    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
                                           "    v_colour = white;\n"
                                           "    v_uv = corner;\n"
                                           "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                           "}\n";
        static const char* const kPixel = "#version 330 core\n"
                                          "uniform sampler2D frame;\n"
                                          "in vec4 v_colour;\n"
                                          "in vec2 v_uv;\n"
                                          "out vec4 result;\n"
                                          "void main() { result = texture(frame, v_uv) * v_colour; }\n";
        GLuint stages[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const char* const texts[2] = {kVertex, kPixel};
        GLuint program = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            glShaderSource(stages[i], 1, &texts[i], nullptr);
            glCompileShader(stages[i]);
            glAttachShader(program, stages[i]);
        }
        // The compile results are not read one by one: a stage that did not compile makes the link
        // fail.
        glLinkProgram(program);
        for (GLuint stage : stages) glDeleteShader(stage);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glDeleteProgram(program);
            m_presentFailed = true;
            m_lastError = "the present's program does not build";
            return false;
        }
        glUseProgram(program);
        // glUniform1i acts on the program in use, hence the glUseProgram before it. The unit is a
        // constant, so setting it once is enough.
        glUniform1i(glGetUniformLocation(program, "frame"), static_cast<GLint>(PresentTextureUnit));
        glUseProgram(0);
        // The base level only, clamped at the edges: linear, what a linear blit of the texture reads, where the
        // window's size differs; nearest where it is the texture's own, which reads the same texels (every pixel
        // centre falls on a texel centre) by the rasteriser's plain copying path.
        glGenSamplers(2, m_presentSamplers);
        for (int i = 0; i < 2; ++i) {
            const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
            glSamplerParameteri(m_presentSamplers[i], GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(m_presentSamplers[i], GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(m_presentSamplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(m_presentSamplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenVertexArrays(1, &m_presentVao);
        m_presentProgram = program;
        return true;
    }

    Program* GetProgram() { return GetProgram(m_vs, m_ps); }
    // Finds or links the program of two shaders; null when an id names no such shader or the pair
    // does not link. The pointer survives later additions, because an unordered_map does not move
    // its elements, but not the release of either shader.
    Program* GetProgram(uint32_t vsId, uint32_t psId)
    {
        const Object* vs = Find(vsId, Kind::VertexShader);
        const Object* ps = Find(psId, Kind::PixelShader);
        if (!vs || !ps) return nullptr;
        // Vertex shader 5 and pixel shader 7 give 0x0000000500000007; DestroyName takes the two
        // halves apart again.
        uint64_t key = (static_cast<uint64_t>(vsId) << 32) | psId;
        auto it = m_programs.find(key);
        if (it != m_programs.end()) {
            // The log is set again, so a repeated failure is explained even when another error
            // came in between.
            if (!it->second.name) m_lastError = it->second.linkLog;
            return it->second.name ? &it->second : nullptr;
        }
        Program prog;
        prog.name = glCreateProgram();
        glAttachShader(prog.name, vs->name);
        glAttachShader(prog.name, ps->name);
        glLinkProgram(prog.name);
        GLint ok = 0;
        glGetProgramiv(prog.name, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(prog.name, sizeof log, nullptr, log);
            m_lastError = log;
            glDeleteProgram(prog.name);
            // Remembering the failure keeps Draw from linking the same pair again at each call.
            Program failed;
            failed.linkLog = log;
            m_programs[key] = std::move(failed);
            return nullptr;
        }
        GLint n = 0;
        glGetProgramiv(prog.name, GL_ACTIVE_ATTRIBUTES, &n);
        for (GLint a = 0; a < n; ++a) {
            char name[128];
            GLint size;
            GLenum type;
            glGetActiveAttrib(prog.name, a, sizeof name, nullptr, &size, &type, name);
            // Built-ins such as gl_VertexID can be listed as active attributes, but GL supplies
            // them itself and no element may feed them.
            if (std::strncmp(name, "gl_", 3) == 0) continue;
            prog.attributes.push_back({name, glGetAttribLocation(prog.name, name), IntegerAttribute(type)});
        }
        return &(m_programs[key] = std::move(prog));
    }

    void BindTargets()
    {
        // The binding is renewed at each draw; only the work on the attachments is skipped when
        // nothing has changed.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        if (!m_targetsDirty) return;
        GLenum bufs[MaxColourTargets];
        for (uint32_t i = 0; i < MaxColourTargets; ++i) {
            const Object* v = Find(m_rtv[i], Kind::RTV);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, v ? v->name : 0, 0);
            // An empty slot has its attachment removed by the name 0 above and its output
            // discarded by GL_NONE, so slots may be left free between used ones.
            bufs[i] = v ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        const Object* d = Find(m_dsv, Kind::DSV);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, d ? d->name : 0, 0);
        glDrawBuffers(MaxColourTargets, bufs);
        m_targetsDirty = false;
    }

    void ApplyState()
    {
        // These take over when no state object is bound or the bound one has been released; Find
        // returns null in both cases.
        static const BlendDesc defaultBlend{};
        static const DepthStencilDesc defaultDepth{};
        static const RasterizerDesc defaultRaster{};
        const Object* bo = Find(m_blend, Kind::Blend);
        const Object* dso = Find(m_depthStencil, Kind::DepthStencil);
        const Object* ro = Find(m_rasterizer, Kind::Rasterizer);
        const RenderTargetBlendDesc& b = (bo ? bo->blend : defaultBlend).target[0];
        const DepthStencilDesc& ds = dso ? dso->depthStencil : defaultDepth;
        const RasterizerDesc& r = ro ? ro->rasterizer : defaultRaster;

        if (b.blendEnable) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(BlendFactor(b.srcBlend, false), BlendFactor(b.destBlend, false),
                                BlendFactor(b.srcBlendAlpha, true), BlendFactor(b.destBlendAlpha, true));
            glBlendEquationSeparate(BlendEquation(b.blendOp), BlendEquation(b.blendOpAlpha));
            glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
        } else {
            glDisable(GL_BLEND);
        }
        // The mask counts with blending off as well. Bits 1, 2, 4 and 8 stand for red, green, blue
        // and alpha, so 7 writes the colour and keeps the target's alpha.
        glColorMask((b.writeMask & 1) != 0, (b.writeMask & 2) != 0, (b.writeMask & 4) != 0, (b.writeMask & 8) != 0);

        if (ds.depthEnable) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunc(ds.depthFunc));
            glDepthMask(ds.depthWriteAll ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
        if (ds.stencilEnable) {
            glEnable(GL_STENCIL_TEST);
            glStencilFuncSeparate(GL_FRONT, CompareFunc(ds.frontFace.func), m_stencilRef, ds.stencilReadMask);
            glStencilOpSeparate(GL_FRONT, StencilOperation(ds.frontFace.failOp),
                                StencilOperation(ds.frontFace.depthFailOp), StencilOperation(ds.frontFace.passOp));
            glStencilFuncSeparate(GL_BACK, CompareFunc(ds.backFace.func), m_stencilRef, ds.stencilReadMask);
            glStencilOpSeparate(GL_BACK, StencilOperation(ds.backFace.failOp), StencilOperation(ds.backFace.depthFailOp),
                                StencilOperation(ds.backFace.passOp));
            glStencilMask(ds.stencilWriteMask);
        } else {
            glDisable(GL_STENCIL_TEST);
        }

        glPolygonMode(GL_FRONT_AND_BACK, r.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
        if (r.cullMode == CullMode::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(r.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // The upper-left origin does not change how GL decides the winding: clockwise on
        // screen is clockwise for GL too.
        glFrontFace(r.frontCounterClockwise ? GL_CCW : GL_CW);
        // GL's switch means the opposite of the description's: with clamping on, geometry beyond
        // the near or far plane is kept and its depth is limited to the range.
        if (r.depthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        if (r.scissorEnable) {
            glEnable(GL_SCISSOR_TEST);
            // GL rejects a negative size and would keep the old scissor. With left 100 and right
            // 80 the width becomes 0, so nothing is drawn.
            glScissor(m_scissor.left, m_scissor.top, m_scissor.right - m_scissor.left > 0 ? m_scissor.right - m_scissor.left : 0,
                      m_scissor.bottom - m_scissor.top > 0 ? m_scissor.bottom - m_scissor.top : 0);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // GL takes whole pixels here, so fractions are cut off and 10.75 becomes 10. The y value
        // needs no flip, as row 0 is the top row.
        glViewport(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                   static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
        glDepthRangef(m_viewport.minDepth, m_viewport.maxDepth);
    }

    std::unique_ptr<GLContext> m_context;
    std::string m_description;
    std::string m_lastError;
    std::unordered_map<uint32_t, std::unique_ptr<Object>> m_objects;
    std::unordered_map<uint64_t, Program> m_programs;
    uint32_t m_nextId = 0;
    GLuint m_drawFbo = 0, m_scratchFbo = 0, m_vao = 0, m_defaultSampler = 0;
    GLuint m_presentProgram = 0, m_presentVao = 0;
    GLuint m_presentSamplers[2] = {}; // nearest, linear
    bool m_presentFailed = false;
    GLuint m_textures[TextureSlots] = {};
    uint32_t m_layout = 0, m_vertexBuffer = 0, m_stride = 0, m_vertexOffset = 0;
    Topology m_topology = Topology::Undefined;
    uint32_t m_vs = 0, m_ps = 0;
    uint32_t m_blend = 0, m_depthStencil = 0, m_rasterizer = 0;
    float m_blendFactor[4] = {1, 1, 1, 1};
    uint32_t m_stencilRef = 0;
    Viewport m_viewport;
    Rect m_scissor;
    uint32_t m_rtv[MaxColourTargets] = {};
    uint32_t m_dsv = 0;
    // Both flags start out true, so the first draw sends all attachments and states whatever GL's
    // own defaults are.
    bool m_targetsDirty = true;
    bool m_stateDirty = true;
    uint32_t m_enabledAttribs = 0;
};

GLSwapChain::~GLSwapChain() { m_device->Release(m_buffer); }

Result GLSwapChain::Init() { return ResizeBuffers(m_desc.bufferCount, m_desc.width, m_desc.height, m_desc.format); }

Result GLSwapChain::ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, Format format)
{
    // If either side is 0, both are replaced by the window's drawable size. A headless context
    // answers 0 x 0, which the next line refuses.
    if (width == 0 || height == 0) m_context->DrawableSize(reinterpret_cast<int*>(&width), reinterpret_cast<int*>(&height));
    if (width == 0 || height == 0) return result::InvalidArg;
    if (format == Format::Unknown) format = m_desc.format;
    TextureDesc td;
    td.width = width;
    td.height = height;
    td.format = format;
    td.bindFlags = Bind_RenderTarget | Bind_ShaderResource;
    TextureHandle fresh;
    // The new texture is made before the old one is released, so a failure leaves the swap chain
    // with its old buffer and description.
    Result r = m_device->CreateTexture2D(td, nullptr, &fresh);
    if (Failed(r)) return r;
    m_device->Release(m_buffer);
    m_buffer = fresh;
    m_desc.width = width;
    m_desc.height = height;
    m_desc.format = format;
    // Only recorded for GetDesc: there is one texture whatever the count, and 0 keeps the earlier
    // number.
    if (bufferCount) m_desc.bufferCount = bufferCount;
    return result::Ok;
}

Result GLSwapChain::Present(uint32_t syncInterval)
{
    // Without a window there is nothing to show, so the pending commands are just handed to the
    // driver and the interval is ignored.
    if (m_context->Window())
        m_device->PresentToWindow(m_buffer, syncInterval);
    else
        m_device->Flush();
    return result::Ok;
}

Result GLDevice::CreateSwapChain(platform::window::Window* window, const SwapChainDesc& desc,
                                 std::unique_ptr<SwapChain>* out)
{
    out->reset();
    // The swap chain shows in the window the context was made on (none when headless).
    void* native = window ? window->NativeHandle() : nullptr;
    // Null equals null here, so a headless device accepts a missing window as well as one without
    // a native handle.
    if (native != m_context->Window()) return Fail("CreateSwapChain: the device was made for another window", result::InvalidArg);
    auto sc = std::make_unique<GLSwapChain>(this, m_context.get(), window, desc);
    Result r = sc->Init();
    if (Failed(r)) return r;
    // A refused switch to full screen does not undo the creation: the caller still gets the swap
    // chain, with Occluded as the result.
    if (!desc.windowed && Failed(sc->SetFullscreenState(true))) r = result::Occluded;
    *out = std::move(sc);
    return r;
}

} // namespace

// Driver type and feature level are settled before any context is made, so a request that cannot
// be met costs no GL setup. A window with a native handle then gets an SDL context, anything else
// an off-screen EGL one.
Result CreateGLDevice(DriverType driver, const uint32_t* featureLevels, uint32_t levelCount,
                      platform::window::Window* window, std::unique_ptr<Device>* out, uint32_t* chosenLevel)
{
    out->reset();
    if (driver != DriverType::Hardware && driver != DriverType::Warp) return result::Unsupported;
    uint32_t level = 0;
    if (!featureLevels || levelCount == 0) {
        level = feature::Level_11_0;
    } else {
        // Takes the first entry that is not above 11_0, in the caller's order. A list of a higher
        // level, 11_0 and a lower one gives 11_0; a list of higher levels alone leaves 0 and is
        // refused.
        for (uint32_t i = 0; i < levelCount && !level; ++i)
            if (featureLevels[i] <= feature::Level_11_0) level = featureLevels[i];
    }
    if (!level) return result::Unsupported;
    std::string error;
    std::unique_ptr<GLContext> context;
    SDL_Window* sdl = window ? static_cast<SDL_Window*>(window->NativeHandle()) : nullptr;
    if (sdl)
        context = SdlContext::Create(sdl, &error);
    else
        context = EglContext::Create(&error);
    if (!context) return result::Unsupported;
    auto device = std::make_unique<GLDevice>(std::move(context));
    // On failure the device is destroyed on return and takes its context with it; out stays empty
    // and chosenLevel is not written.
    if (!device->Init(&error)) return result::Unsupported;
    if (chosenLevel) *chosenLevel = level;
    *out = std::move(device);
    return result::Ok;
}

} // namespace platform::gfx
