#include "platform/MessageBox.h"

#include "platform/SeamRegistry.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool g_allowed = true;

} // namespace

bool DisplayPresent()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

void SetDialogsAllowed(bool allowed)
{
    g_allowed = allowed;
}

namespace {
ModalHook g_modalHook = nullptr;
SEAM_REGISTER(g_modalHook);
int g_modalDepth = 0; // open ModalScopes (the main thread's)
}

ModalScope::ModalScope()
{
    if (g_modalDepth++ == 0 && g_modalHook != nullptr) g_modalHook(true);
}

ModalScope::~ModalScope()
{
    if (--g_modalDepth == 0 && g_modalHook != nullptr) g_modalHook(false);
}

void SetModalHook(ModalHook hook)
{
    g_modalHook = hook;
}

bool AreDialogsAllowed()
{
    const char* off = std::getenv("TAVRINE_NO_DIALOGS");
    return g_allowed && (off == nullptr || *off == 0);
}

bool WindowLibraryDrawsOffScreen()
{
    // The driver in use once video has started; before that the one SDL will take: the first that the variable
    // lists (SDL tries them in that order).
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    std::string name;
    if (driver != nullptr) {
        name = driver;
    } else {
        const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (wanted == nullptr) wanted = std::getenv("SDL_VIDEODRIVER");
        if (wanted != nullptr) name.assign(wanted, std::strcspn(wanted, ","));
    }
    return SDL_strcasecmp(name.c_str(), "offscreen") == 0 || SDL_strcasecmp(name.c_str(), "dummy") == 0;
}

int ShowMessageBox(const std::string& caption, const std::string& text, const std::vector<std::string>& buttons)
{
    // SDL would show the box on the X server that DISPLAY names even while its windows draw off screen: the box
    // would wait for an answer nobody sees.
    if (AreDialogsAllowed() && DisplayPresent() && !WindowLibraryDrawsOffScreen()) {
        std::vector<SDL_MessageBoxButtonData> data;
        for (size_t i = 0; i < buttons.size(); ++i) {
            SDL_MessageBoxButtonData b{};
            b.buttonid = static_cast<int>(i);
            b.text = buttons[i].c_str();
            if (i == 0) b.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            data.push_back(b);
        }
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_ERROR;
        box.title = caption.c_str();
        box.message = text.c_str();
        box.numbuttons = static_cast<int>(data.size());
        box.buttons = data.data();
        int chosen = -1;
        int shown = -1;
        {
            ModalScope modal;
            shown = SDL_ShowMessageBox(&box, &chosen);
        }
        if (shown == 0 && chosen >= 0) return chosen;
    }
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    std::fflush(stderr);
    return -1;
}

} // namespace platform
