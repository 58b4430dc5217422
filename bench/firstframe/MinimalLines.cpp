// The first-frame benchmark's reference: the least a program needs to show a frame of lines with SDL2 and an
// OpenGL 3.3 core context. It opens a window of the given size, draws the given number of lines in one call and
// the given number of triangles in another, swaps once, then waits to be ended (the benchmark's probe ends it at
// its first swap).
//   usage: bench_minimal_lines <width> <height> <lines> <triangles>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

GLuint CompileStage(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
        std::exit(1);
    }
    return shader;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <width> <height> <lines> <triangles>\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), lines = std::atoi(argv[3]);
    const int triangles = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || lines < 0 || triangles < 0) return 2;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("lines", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "SDL_GL_CreateContext: %s\n", SDL_GetError());
        return 1;
    }
    const char* vertexText = "#version 330 core\n"
                             "layout(location = 0) in vec2 position;\n"
                             "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    const char* fragmentText = "#version 330 core\n"
                               "out vec4 colour;\n"
                               "void main() { colour = vec4(0.2, 0.9, 1.0, 1.0); }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, CompileStage(GL_VERTEX_SHADER, vertexText));
    glAttachShader(program, CompileStage(GL_FRAGMENT_SHADER, fragmentText));
    glLinkProgram(program);

    // Lines fanned out from the middle of the window, then thin triangles across it.
    std::vector<float> vertices;
    vertices.reserve(static_cast<size_t>(lines) * 4 + static_cast<size_t>(triangles) * 6);
    for (int i = 0; i < lines; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(lines > 0 ? lines : 1);
        vertices.insert(vertices.end(), {0.0f, 0.0f, 0.9f * std::cos(angle), 0.9f * std::sin(angle)});
    }
    for (int i = 0; i < triangles; ++i) {
        const float x = -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(triangles);
        vertices.insert(vertices.end(), {x, -0.9f, x + 0.05f, 0.9f, x + 0.1f, -0.9f});
    }
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);

    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.05f, 0.0f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    if (lines > 0) glDrawArrays(GL_LINES, 0, lines * 2);
    if (triangles > 0) glDrawArrays(GL_TRIANGLES, lines * 2, triangles * 3);
    SDL_GL_SwapWindow(window);

    // Shown; stay until ended (or a few seconds when nothing ends it).
    for (int i = 0; i < 300; ++i) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) i = 300;
        SDL_Delay(10);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
