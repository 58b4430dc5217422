// A library the first-frame benchmark preloads into the program it starts (LD_PRELOAD), so the game and the
// reference program are observed the same way and neither carries code for it. It counts the lines and triangles
// drawn through glDrawArrays before the first SDL_GL_SwapWindow; when that swap has returned it writes one line
//   "<CLOCK_MONOTONIC ns> <lines> <triangles> <draws> <drawable width> <drawable height>\n"
// to the file descriptor named by TAVRINE_SWAP_PROBE_FD and ends the process at once (the benchmark measures the
// start, not the shut-down). Without that variable it only passes the calls through. With TAVRINE_SWAP_PROBE_PPM
// naming a file, the frame about to be shown first is also written there as a PPM picture, for a look.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

long long g_probeLines = 0;
long long g_probeTriangles = 0;
long long g_probeDraws = 0;

// The window's back buffer as a PPM picture, top row first.
void WriteFramePicture(SDL_Window* window, const char* path)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; --y)
        std::fwrite(rgb.data() + static_cast<size_t>(y) * w * 3, 1, static_cast<size_t>(w) * 3, f);
    std::fclose(f);
}

template <typename Fn>
Fn NextSymbol(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using DrawArrays = void (*)(GLenum, GLint, GLsizei);
    static DrawArrays real = NextSymbol<DrawArrays>("glDrawArrays");
    ++g_probeDraws;
    switch (mode) {
    case GL_LINES: g_probeLines += count / 2; break;
    case GL_LINE_STRIP: g_probeLines += count > 1 ? count - 1 : 0; break;
    case GL_LINE_LOOP: g_probeLines += count > 1 ? count : 0; break;
    case GL_TRIANGLES: g_probeTriangles += count / 3; break;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN: g_probeTriangles += count > 2 ? count - 2 : 0; break;
    default: break;
    }
    if (real) real(mode, first, count);
}

__attribute__((visibility("default"))) void SDL_GL_SwapWindow(SDL_Window* window)
{
    using SwapWindow = void (*)(SDL_Window*);
    static SwapWindow real = NextSymbol<SwapWindow>("SDL_GL_SwapWindow");
    const char* fdText = std::getenv("TAVRINE_SWAP_PROBE_FD");
    if (const char* picture = std::getenv("TAVRINE_SWAP_PROBE_PPM"); fdText && picture && *picture)
        WriteFramePicture(window, picture);
    if (real) real(window);
    if (!fdText) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%lld %lld %lld %lld %d %d\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, g_probeLines,
                                g_probeTriangles, g_probeDraws, w, h);
    const int fd = std::atoi(fdText);
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) != n) _exit(3);
    _exit(0);
}

} // extern "C"
