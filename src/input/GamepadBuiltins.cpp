// Shells of the gamepad built-ins: slot and argument checks, code translation and results; the records and the
// mappings do the work.
#include "input/GamepadBuiltins.h"

#include "core/ArgumentFetch.h"
#include "core/Console.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/InputBuiltins.h"
#include "script/BuiltinFunctions.h"
#include "script/RunTimeError.h"

namespace {

void SetText(RValue& result, const std::string& text)
{
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    RValue_SetString(&result, text.c_str());
}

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
    return RValue_Kind(&v) == KIND_STRING && v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : nullptr;
}

INPUT_BUILTIN(F_IsSupported)
{
    Input_SetReal(result, XInput_IsAvailable() ? 1 : 0);
}
INPUT_BUILTIN(F_GetDeviceCount)
{
    Input_SetReal(result, Gamepad_Count());
}
INPUT_BUILTIN(F_IsConnected)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr && pad->Connected() ? 1 : 0);
}
INPUT_BUILTIN(F_GetDescription)
{
    CGamepad* pad = Pad(args);
    SetText(result, pad != nullptr ? pad->Description() : std::string());
}
INPUT_BUILTIN(F_GetGuid)
{
    CGamepad* pad = Pad(args);
    if (pad == nullptr)
        SetText(result, "device index out of range");
    else
        SetText(result, pad->Guid().empty() ? std::string("none") : pad->Guid());
}
INPUT_BUILTIN(F_GetMapping)
{
    CGamepad* pad = Pad(args);
    if (pad == nullptr)
        SetText(result, "device index out of range");
    else
        SetText(result, pad->Mapping() != nullptr ? pad->GetMappingString() : std::string("no mapping"));
}
INPUT_BUILTIN(F_GetButtonThreshold)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->ButtonThreshold() : 0.0);
}
INPUT_BUILTIN(F_SetButtonThreshold)
{
    CGamepad* pad = Pad(args);
    float value = Arg_GetFloat(args, 1);
    if (pad == nullptr) return;
    if (value < 0.0f || value > 1.0f) {
        VM_ThrowError("Button threshold is outside the accepted range");
        return;
    }
    pad->SetButtonThreshold(value);
    Input_SetReal(result, 0);
}
INPUT_BUILTIN(F_GetAxisDeadzone)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->AxisDeadZone() : 0.0);
}
INPUT_BUILTIN(F_SetAxisDeadzone)
{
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
INPUT_BUILTIN(F_ButtonCount)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->ButtonCount() : 0);
}
INPUT_BUILTIN(F_AxisCount)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->AxisCount() : 0);
}
INPUT_BUILTIN(F_HatCount)
{
    CGamepad* pad = Pad(args);
    Input_SetReal(result, pad != nullptr ? pad->HatCount() : 0);
}

#define GAMEPAD_BUTTON_QUERY(routine, expression)                                                                      \
    INPUT_BUILTIN(routine)                                                                                             \
    {                                                                                                                  \
        int32_t slot = Arg_GetInt32(args, 0);                                                                          \
        CGamepad* pad = ReadingPad(args);                                                                              \
        int32_t code = Gamepad_TranslateButton(slot, Arg_GetInt32(args, 1));                                           \
        Input_SetReal(result, pad != nullptr ? static_cast<double>(expression) : 0.0);                                 \
    }

GAMEPAD_BUTTON_QUERY(F_ButtonCheck, pad->ButtonDown(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonCheckPressed, pad->ButtonPressed(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonCheckReleased, pad->ButtonReleased(code) ? 1 : 0)
GAMEPAD_BUTTON_QUERY(F_ButtonValue, pad->ButtonValue(code))

INPUT_BUILTIN(F_AxisValue)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    int32_t code = Gamepad_TranslateAxis(slot, Arg_GetInt32(args, 1));
    Input_SetReal(result, pad != nullptr ? pad->AxisValue(code) : 0.0);
}
INPUT_BUILTIN(F_HatValue)
{
    CGamepad* pad = ReadingPad(args);
    int32_t hat = Arg_GetInt32(args, 1);
    Input_SetReal(result, pad != nullptr ? pad->HatValue(hat) : 0);
}
INPUT_BUILTIN(F_SetVibration)
{
    CGamepad* pad = ReadingPad(args);
    float left = Arg_GetFloat(args, 1);
    float right = Arg_GetFloat(args, 2);
    if (pad == nullptr) return;
    pad->SetVibration(left, right);
    Input_SetReal(result, 0);
}
INPUT_BUILTIN(F_SetColour)
{
    CGamepad* pad = ReadingPad(args);
    Arg_GetInt32(args, 1);
    if (pad != nullptr) Input_SetReal(result, 0);
}
INPUT_BUILTIN(F_GetOption)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    if (pad == nullptr) return;
    const char* name = OptionName(args[1]);
    if (name == nullptr || !pad->FindOption(name))
        OutputConsole.Output("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
}
INPUT_BUILTIN(F_SetOption)
{
    int32_t slot = Arg_GetInt32(args, 0);
    CGamepad* pad = ReadingPad(args);
    if (pad == nullptr) return;
    const char* name = OptionName(args[1]);
    bool set = name != nullptr && pad->SetOption(name, Arg_GetReal(args, 2));
    if (!set) OutputConsole.Output("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", slot);
    RValue_Free(&result);
    result = RValue_MakeBool(set);
}
INPUT_BUILTIN(F_TestMapping)
{
    CGamepad* pad = Pad(args);
    const char* text = Arg_GetString(args, 1);
    if (pad != nullptr) pad->TestMapping(text);
}
INPUT_BUILTIN(F_RemoveMapping)
{
    if (CGamepad* pad = Pad(args)) pad->RemoveMapping();
}
INPUT_BUILTIN(F_AddMappingFromString)
{
    const char* text = Arg_GetString(args, 0);
    CGamepadMapping* mapping = GamepadMapping_Parse(text);
    if (mapping == nullptr)
        OutputConsole.Output("Unable to parse mapping string - %s\n", text);
    else
        GamepadMapping_Add(mapping);
}
INPUT_BUILTIN(F_AddMappingFromFile)
{
    Input_SetReal(result, GamepadMapping_LoadFile(Arg_GetString(args, 0)));
}
INPUT_BUILTIN(F_GetHardwareMappings)
{
    SetText(result, GamepadMapping_DatabaseText());
}

const InputBuiltinEntry kTable[] = {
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

void InitGamepadFunctions()
{
    for (const InputBuiltinEntry& e : kTable)
        Code_Function_Add(e.name, e.routine, e.argumentCount, 1);
    GamepadMapping_LoadDefaults();
    XInput_Load();
}
