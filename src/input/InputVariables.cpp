/*
 * Connects the script-side input variables to the input module. Each table row pairs a variable
 * name with a getter and, for all but the two mouse coordinates, a setter; InputVariables_Provide
 * hands the whole table over. The button, key and text accessors work on the frame copy, so a
 * value a script assigns is what later reads in the same step see. Everything concerns mouse
 * device 0, never the touch devices.
 */
#include "input/InputVariables.h"

#include "core/RValue.h"
#include "input/InputState.h"
#include "library/Utf8.h"
#include "render/WindowMapping.h"
#include "script/BuiltinVariableValues.h"

using namespace BuiltinVarValues;

namespace {

// Asks the window mapping for the coordinate instead of reading IO_GetDeviceRawX, which gives the
// window-client position.
bool GetMouseX(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Window_GetDeviceMouseX(0));
}
bool GetMouseY(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, Window_GetDeviceMouseY(0));
}

bool GetMouseButton(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, IO_GetMouseButton(0));
}
bool SetMouseButton(CInstance*, int32_t, const RValue* value)
{
    IO_SetMouseButton(ToRounded(value), 0);
    return true;
}

bool GetMouseLastButton(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, IO_GetMouseLastButton(0));
}
bool SetMouseLastButton(CInstance*, int32_t, const RValue* value)
{
    IO_SetMouseLastButton(ToRounded(value), 0);
    return true;
}

bool GetKey(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, IO_GetKey());
}
bool SetKey(CInstance*, int32_t, const RValue* value)
{
    IO_SetKey(ToRounded(value));
    return true;
}

bool GetLastKey(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, IO_GetLastKey());
}
bool SetLastKey(CInstance*, int32_t, const RValue* value)
{
    IO_SetLastKey(ToRounded(value));
    return true;
}

bool GetLastChar(CInstance*, int32_t, RValue* result)
{
    char text[8] = {};
    char* cursor = text;
    int32_t code = IO_GetLastChar();
    // UTF-8 needs at most four bytes, so the buffer has room for the terminator written at the
    // advanced cursor. Code 233 becomes the two bytes C3 A9 with the terminator at index 2; code 0
    // leaves the cursor at the start and gives an empty text.
    if (code > 0) UTF8_EncodeChar(&cursor, static_cast<uint32_t>(code));
    *cursor = '\0';
    return SetText(result, text);
}
// The first byte of an assigned text becomes the last character; bytes from 128 on are kept as the code of
// that byte, so the variable reads back as one character. Other values are ignored.
bool SetLastChar(CInstance*, int32_t, const RValue* value)
{
    if (RValue_Kind(value) != KIND_STRING || value->str == nullptr || value->str->m_text == nullptr) return true;
    const char* text = value->str->m_text;
    // The cast keeps high bytes positive: 0xE9 is stored as 233, where a signed char would give
    // -23 and GetLastChar would return an empty text. Assigning an empty text keeps the previous
    // character.
    if (text[0] != '\0') IO_SetLastChar(static_cast<uint8_t>(text[0]));
    return true;
}

bool GetKeyboardString(CInstance*, int32_t, RValue* result)
{
    return SetText(result, IO_GetKeyboardString());
}
bool SetKeyboardString(CInstance*, int32_t, const RValue* value)
{
    // Unlike SetLastChar, a value that is not a string is not ignored: it passes null, which
    // empties the keyboard string.
    bool text = RValue_Kind(value) == KIND_STRING && value->str != nullptr;
    IO_SetKeyboardString(text ? value->str->m_text : nullptr);
    return true;
}

const Provision kVariables[] = {
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetMouseLastButton, SetMouseLastButton},
    {"keyboard_key", GetKey, SetKey},
    {"keyboard_lastkey", GetLastKey, SetLastKey},
    {"keyboard_lastchar", GetLastChar, SetLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
};

} // namespace

void InputVariables_Provide()
{
    ProvideAll(kVariables);
}
