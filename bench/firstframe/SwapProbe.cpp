// A library the first-frame benchmark preloads into the program it starts (LD_PRELOAD), so the game and the
// reference program are observed the same way and neither carries code for it. It counts the lines and triangles
// drawn through glDrawArrays before the first SDL_GL_SwapWindow; when that swap has returned it writes one line
//   "<CLOCK_MONOTONIC ns> <lines> <triangles> <draws> <drawable width> <drawable height>\n"
// to the file descriptor named by TAVRINE_SWAP_PROBE_FD and ends the process at once (the benchmark measures the
// start, not the shut-down). Without that variable it only passes the calls through.
#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long g_probeLines = 0;
long long g_probeTriangles = 0;
long long g_probeDraws = 0;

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
    if (real) real(window);
    const char* fdText = std::getenv("TAVRINE_SWAP_PROBE_FD");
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
