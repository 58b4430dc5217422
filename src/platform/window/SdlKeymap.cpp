/*
 * Maps an SDL key to a virtual-key code by trying the layout's character first, then the physical
 * position. Ranges that run in step in both numberings are computed by offset, and the rest go
 * through a table. The window code uses the result both to translate key events, dropping those
 * that give 0, and to search the keyboard state for a held key.
 */
#include "platform/window/SdlKeymap.h"

#include <SDL.h>

namespace platform::window {

int32_t SdlKeyToVirtualKey(int32_t scancode, int32_t keycode, bool* extended)
{
    bool ext = false;
    int32_t vk = 0;
    // Letters go by what the layout types: the key at the US Q position on a French layout has
    // keycode 'a' and gives 97 - 97 + 65 = 65, 'A'.
    if (keycode >= 'a' && keycode <= 'z') {
        vk = keycode - 'a' + 'A';
    } else if (keycode >= '0' && keycode <= '9' && !(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)) {
        // Digit characters equal their virtual-key codes; keypad scancodes are kept out because
        // they have codes of their own.
        vk = keycode;
    } else if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        vk = 112 + (scancode - SDL_SCANCODE_F1);
    } else if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        // SDL's scancodes for F13 to F24 do not follow on from F12, hence a second range: F5 gives
        // 112 + 4 = 116, F13 gives 124.
        vk = 124 + (scancode - SDL_SCANCODE_F13);
    } else if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        // Num Lock is not consulted, so keypad 7 is 97 + 6 = 103 either way. Keypad 0 comes after
        // 9 in SDL's order and is left to the table.
        vk = 97 + (scancode - SDL_SCANCODE_KP_1);
    } else if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        // Reached when the layout types no Latin letter here, as on a Cyrillic one: the position
        // then names the letter.
        vk = 'A' + (scancode - SDL_SCANCODE_A);
    } else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        vk = '1' + (scancode - SDL_SCANCODE_1);
    } else {
        switch (scancode) {
        case SDL_SCANCODE_0: vk = '0'; break;
        case SDL_SCANCODE_BACKSPACE: vk = 8; break;
        case SDL_SCANCODE_TAB: vk = 9; break;
        case SDL_SCANCODE_RETURN: vk = 13; break;
        // Shares 13 with the main Enter; only the flag tells them apart.
        case SDL_SCANCODE_KP_ENTER: vk = 13; ext = true; break;
        case SDL_SCANCODE_LSHIFT: vk = 16; break;
        // Both Shift keys give 16 without the flag, so their side cannot be told from the result.
        case SDL_SCANCODE_RSHIFT: vk = 16; break;
        case SDL_SCANCODE_LCTRL: vk = 17; break;
        case SDL_SCANCODE_RCTRL: vk = 17; ext = true; break;
        case SDL_SCANCODE_LALT: vk = 18; break;
        case SDL_SCANCODE_RALT: vk = 18; ext = true; break;
        case SDL_SCANCODE_PAUSE: vk = 19; break;
        case SDL_SCANCODE_CAPSLOCK: vk = 20; break;
        case SDL_SCANCODE_ESCAPE: vk = 27; break;
        case SDL_SCANCODE_SPACE: vk = 32; break;
        case SDL_SCANCODE_PAGEUP: vk = 33; ext = true; break;
        case SDL_SCANCODE_PAGEDOWN: vk = 34; ext = true; break;
        case SDL_SCANCODE_END: vk = 35; ext = true; break;
        case SDL_SCANCODE_HOME: vk = 36; ext = true; break;
        case SDL_SCANCODE_LEFT: vk = 37; ext = true; break;
        case SDL_SCANCODE_UP: vk = 38; ext = true; break;
        case SDL_SCANCODE_RIGHT: vk = 39; ext = true; break;
        case SDL_SCANCODE_DOWN: vk = 40; ext = true; break;
        case SDL_SCANCODE_PRINTSCREEN: vk = 44; ext = true; break;
        case SDL_SCANCODE_INSERT: vk = 45; ext = true; break;
        case SDL_SCANCODE_DELETE: vk = 46; ext = true; break;
        case SDL_SCANCODE_LGUI: vk = 91; ext = true; break;
        case SDL_SCANCODE_RGUI: vk = 92; ext = true; break;
        case SDL_SCANCODE_APPLICATION: vk = 93; ext = true; break;
        case SDL_SCANCODE_KP_0: vk = 96; break;
        case SDL_SCANCODE_KP_MULTIPLY: vk = 106; break;
        case SDL_SCANCODE_KP_PLUS: vk = 107; break;
        case SDL_SCANCODE_KP_MINUS: vk = 109; break;
        case SDL_SCANCODE_KP_PERIOD: vk = 110; break;
        case SDL_SCANCODE_KP_DIVIDE: vk = 111; ext = true; break;
        case SDL_SCANCODE_NUMLOCKCLEAR: vk = 144; ext = true; break;
        case SDL_SCANCODE_SCROLLLOCK: vk = 145; break;
        // Punctuation goes by position, whatever character the layout puts there.
        case SDL_SCANCODE_SEMICOLON: vk = 186; break;
        case SDL_SCANCODE_EQUALS: vk = 187; break;
        case SDL_SCANCODE_COMMA: vk = 188; break;
        case SDL_SCANCODE_MINUS: vk = 189; break;
        case SDL_SCANCODE_PERIOD: vk = 190; break;
        case SDL_SCANCODE_SLASH: vk = 191; break;
        case SDL_SCANCODE_GRAVE: vk = 192; break;
        case SDL_SCANCODE_LEFTBRACKET: vk = 219; break;
        case SDL_SCANCODE_BACKSLASH: vk = 220; break;
        case SDL_SCANCODE_RIGHTBRACKET: vk = 221; break;
        case SDL_SCANCODE_APOSTROPHE: vk = 222; break;
        case SDL_SCANCODE_NONUSBACKSLASH: vk = 226; break;
        default: vk = 0; break;
        }
    }
    // Written for unflagged and unknown keys too, so a caller need not clear it first; null is
    // accepted.
    if (extended) *extended = ext;
    return vk;
}

} // namespace platform::window
