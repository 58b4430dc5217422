// Shells of the gamepad built-ins: slot and argument checks, code translation and results; the records and the
// mappings do the work.
#include "input/GamepadBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "core/RunTimeError.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/InputBuiltins.h"
#include "script/BuiltinFunctions.h"

namespace {

// The result is freed and reset to undefined before the text goes in. Overwriting it first would
// lose the old value before it could be released.
void SetText(RValue& result, const std::string& text)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, text.c_str());
}

// Null for a slot outside the table, so a caller must test the pointer before using it. A record
// that exists may still be disconnected, which is a separate question for Connected().
CGamepad* Pad(RValue* args)
{
    return Gamepad_Get(Arg_GetInt32(args, 0));
}

// The input-reading built-ins warn once when XInput is missing, then read the slot's record.
CGamepad* ReadingPad(RValue* args)
{
    XInput_WarnMissing();
    return Pad(args);
}

// The option name of an argument: only a text names an option.
const char* OptionName(const RValue& v)
{
    // The kind is tested before str is read, and both pointers before the text is handed out, so a
    // number or a string without text gives null. The pointer belongs to the argument and must not
    // be freed or kept.
    return RValue_Kind(&v) == KIND_STRING && v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : nullptr;
}

void F_IsSupported(BUILTIN_ARGS)
{
    Input_SetReal(result, XInput_IsAvailable() ? 1 : 0);
}
void F_GetDeviceCount(BUILTIN_ARGS)
{
    Input_SetReal(result, Gamepad_Count());
}
void F_IsConnected(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    // A slot outside the table and a slot with nothing plugged in both answer 0.
    Input_SetReal(result, pad != nullptr && pad->Connected() ? 1 : 0);
}
void F_GetDescription(BUILTIN_ARGS)
{
    // Unlike the GUID and mapping queries, a slot outside the table gives an empty text here, not
    // a message.
    CGamepad* pad = Pad(args);
    SetText(result, pad != nullptr ? pad->Description() : std::string());
}
void F_GetGuid(BUILTIN_ARGS)
{
    // Three outcomes share one text result: a message for a slot outside the table, "none" for a
    // record without a GUID, else the GUID digits.
    CGamepad* pad = Pad(args);
    if (pad == nullptr)
        SetText(result, "device index out of range");
    else
        SetText(result, pad->Guid().empty() ? std::string("none") : pad->Guid());
}
void F_GetMapping(BUILTIN_ARGS)
{
    // The mapping is written out anew from the parsed bindings, so element order and spelling can
    // differ from the text it was loaded from.
    CGamepad* pad = Pad(args);
    if (pad == nullptr)
        SetText(result, "device index out of range");
    else
        SetText(result, pad->Mapping() != nullptr ? pad->GetMappingString() : std::string("no mapping"));
}
void F_GetButtonThreshold(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->ButtonThreshold() : 0.0);
}
void F_SetButtonThreshold(BUILTIN_ARGS)
{
    // The slot is judged before the value: for a slot outside the table the call ends with the
    // result untouched, and even a value of 5 raises no error.
    CGamepad* pad = Pad(args);
    float value = Arg_GetFloat(args, 1);
    if (pad == nullptr) return;
    // Both ends are accepted, so 0 and 1 are valid thresholds. A rejected value leaves the
    // record's old threshold in place.
    if (value < 0.0f || value > 1.0f) {
        VM_ThrowError("Button threshold is outside the accepted range");
        return;
    }
    pad->SetButtonThreshold(value);
    Input_SetReal(result, 0);
}
void F_GetAxisDeadzone(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->AxisDeadZone() : 0.0);
}
void F_SetAxisDeadzone(BUILTIN_ARGS)
{
    // Follows the same order as the threshold setter: arguments first, then the slot, then the
    // range 0 to 1 with both ends allowed.
    CGamepad* pad = Pad(args);
    float value = Arg_GetFloat(args, 1);
    if (pad == nullptr) return;
    if (value < 0.0f || value > 1.0f) {
        VM_ThrowError("Axis dead zone is outside the accepted range");
        return;
    }
    pad->SetAxisDeadZone(value);
    Input_SetReal(result, 0);
}
void F_ButtonCount(BUILTIN_ARGS)
{
    // The record answers 0 while it is disconnected, so the null test here covers just slots
    // outside the table.
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->ButtonCount() : 0);
}
void F_AxisCount(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->AxisCount() : 0);
}
void F_HatCount(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->HatCount() : 0);
}

// Defines one button query. The expression is pasted in and uses the local names pad and code, so
// renaming either breaks the uses below. It is evaluated just when pad is not null, and that is
// why it may dereference pad freely. The slot number is fetched on its own because the translation
// takes a number, not a record.
#define GAMEPAD_BUTTON_QUERY(routine, expression)                                                                      \
    void routine(BUILTIN_ARGS)                                                                                         \
    {                                                                                                                  \
        int32_t slot = Arg_GetInt32(args, 0);                                                                          \
        CGamepad* pad = ReadingPad(args);                                                                              \
        int32_t code = Gamepad_TranslateButton(slot, Arg_GetInt32(args, 1));                                           \
        Input_SetReal(result, pad != nullptr ? static_cast<double>(expression) : 0.0);                                 \
    }

// The yes-or-no queries are turned into 1 or 0, while ButtonValue keeps its fraction. Pressed and
// released compare the current update with the previous one, so they depend on the records being
// updated once per step.
GAMEPAD_BUTTON_QUERY(F_ButtonCheck, pad->ButtonDown(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonCheckPressed, pad->ButtonPressed(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonCheckReleased, pad->ButtonReleased(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonValue, pad->ButtonValue(code))

void F_AxisValue(BUILTIN_ARGS)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    // Axis codes have a translation of their own. The result goes on whole, not as a bare index,
    // because AxisValue also understands flag bits such as 0x8000 for an inverted axis.
    int32_t code = Gamepad_TranslateAxis(slot, Arg_GetInt32(args, 1));
    Input_SetReal(result, pad != nullptr ? pad->AxisValue(code) : 0.0);
}
void F_HatValue(BUILTIN_ARGS)
{
    CGamepad* pad = ReadingPad(args);
    // A hat is addressed by its plain index; there is no code translation as for buttons and axes.
    int32_t hat = Arg_GetInt32(args, 1);
    Input_SetReal(result, pad != nullptr ? pad->HatValue(hat) : 0);
}
void F_SetVibration(BUILTIN_ARGS)
{
    CGamepad* pad = ReadingPad(args);
    float left = Arg_GetFloat(args, 1);
    float right = Arg_GetFloat(args, 2);
    if (pad == nullptr) return;
    pad->SetVibration(left, right);
    Input_SetReal(result, 0);
}
void F_SetColour(BUILTIN_ARGS)
{
    CGamepad* pad = ReadingPad(args);
    Arg_GetInt32(args, 1);
    if (pad != nullptr) Input_SetReal(result, 0);
}
void F_GetOption(BUILTIN_ARGS)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    if (pad == nullptr) return;
    const char* name = OptionName(args[1]);
    if (name == nullptr || !pad->FindOption(name))
        OutputConsole.Output("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
}
void F_SetOption(BUILTIN_ARGS)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    if (pad == nullptr) return;
    const char* name = OptionName(args[1]);
    // The value argument is read just when the name is a text, because the && stops at a null
    // name. A name the record does not know gives false, which is both logged and returned.
    bool set = name != nullptr && pad->SetOption(name, Arg_GetReal(args, 2));
    if (!set) OutputConsole.Output("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
    RValue_Free(&result);
    result = RValue_MakeBool(set);
}
void F_TestMapping(BUILTIN_ARGS)
{
    CGamepad* pad = Pad(args);
    const char* text = Arg_GetString(args, 1);
    // The text becomes a mapping of this one record and does not enter the database, so other
    // slots are unaffected.
    if (pad != nullptr) pad->TestMapping(text);
}
void F_RemoveMapping(BUILTIN_ARGS)
{
    if (CGamepad* pad = Pad(args)) pad->RemoveMapping();
}
void F_AddMappingFromString(BUILTIN_ARGS)
{
    const char* text = Arg_GetString(args, 0);
    // A parsed mapping belongs to this routine until GamepadMapping_Add takes it over, so it must
    // not be deleted or used afterwards. When parsing fails there is nothing to free.
    CGamepadMapping* mapping = GamepadMapping_Parse(text);
    if (mapping == nullptr)
        OutputConsole.Output("Unable to parse mapping string - %s\n", text);
    else
        GamepadMapping_Add(mapping);
}
void F_AddMappingFromFile(BUILTIN_ARGS)
{
    // Returns how many mappings were added, so 0 can mean a file that was not found as well as one
    // with no usable line.
    Input_SetReal(result, GamepadMapping_LoadFile(Arg_GetString(args, 0)));
}
void F_GetHardwareMappings(BUILTIN_ARGS)
{
    SetText(result, GamepadMapping_DatabaseText());
}

// The number in each row is the argument count. The routines index args without checking it, so it
// must cover the highest index read: F_SetVibration reads args 0 to 2 and needs 3. Both spellings
// of the colour function share one routine.
const BuiltinTableEntry kTable[] = {
    {"gamepad_is_supported", F_IsSupported, 0},
    {"gamepad_get_device_count", F_GetDeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1},
    {"gamepad_get_description", F_GetDescription, 1},
    {"gamepad_get_button_threshold", F_GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_SetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_SetAxisDeadzone, 2},
    {"gamepad_button_count", F_ButtonCount, 1},
    {"gamepad_button_check", F_ButtonCheck, 2},
    {"gamepad_button_check_pressed", F_ButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_ButtonCheckReleased, 2},
    {"gamepad_button_value", F_ButtonValue, 2},
    {"gamepad_axis_count", F_AxisCount, 1},
    {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_hat_value", F_HatValue, 2},
    {"gamepad_hat_count", F_HatCount, 1},
    {"gamepad_remove_mapping", F_RemoveMapping, 1},
    {"gamepad_test_mapping", F_TestMapping, 2},
    {"gamepad_get_mapping", F_GetMapping, 1},
    {"gamepad_get_guid", F_GetGuid, 1},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GetHardwareMappings, 0},
    {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
    {"gamepad_set_option", F_SetOption, 3},
    {"gamepad_get_option", F_GetOption, 2},
};

} // namespace

// The mappings are loaded here so that they are in place when a record later looks up its GUID.
// Running this again is expected, and GamepadMapping_LoadDefaults is written to leave no
// duplicates then.
void InitGamepadFunctions()
{
    Code_Function_AddTable(kTable);
    GamepadMapping_LoadDefaults();
    XInput_Load();
}
