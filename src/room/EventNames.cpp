/*
 * Turns event type and number pairs into readable text for error messages. Event_GetName picks the
 * wording by type and, for keyboard, mouse and other events, asks the matching helper to name the
 * number. Fixed names come back as string literals, while composed ones are written to static
 * buffers that the next composed name overwrites. Numbers that a helper does not know give
 * "<unknown>" rather than a null pointer, so results can go straight into a format string.
 */
#include "room/EventNames.h"

#include <cstdio>

#include "room/ObjectTypes.h"

namespace {

char g_eventName[512];
// Kept apart from g_eventName because Event_GetName formats a key name into that buffer: with one
// shared buffer, snprintf would read and write the same memory.
char g_keyName[64];

} // namespace

const char* Event_KeyName(int32_t key)
{
    switch (key) {
    case 0:
        return "<no key>";
    case 1:
        return "<any key>";
    case 8:
        return "<Backspace>";
    case 9:
        return "<Tab>";
    case 13:
        return "<Enter>";
    case 16:
        return "<Shift>";
    case 17:
        return "<Ctrl>";
    case 18:
        return "<Alt>";
    case 27:
        return "<Escape>";
    case 32:
        return "<Space>";
    case 33:
        return "<Page Up>";
    case 34:
        return "<Page Down>";
    case 35:
        return "<End>";
    case 36:
        return "<Home>";
    case 37:
        return "<Left>";
    case 38:
        return "<Up>";
    case 39:
        return "<Right>";
    case 40:
        return "<Down>";
    case 45:
        return "<Insert>";
    case 46:
        return "<Delete>";
    case 106:
        return "Keypad *";
    case 107:
        return "Keypad +";
    case 109:
        return "Keypad -";
    case 110:
        return "Keypad .";
    case 111:
        return "Keypad /";
    default:
        break;
    }
    // For digits and capital letters the key code equals the character code, so the code itself is
    // printed: 65 gives "A-key" and 48 gives "0-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        std::snprintf(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(key));
        return g_keyName;
    }
    if (key >= 96 && key <= 105) {
        std::snprintf(g_keyName, sizeof g_keyName, "Keypad-%d", key);
        return g_keyName;
    }
    if (key >= 112 && key <= 123) {
        std::snprintf(g_keyName, sizeof g_keyName, "F%d", key);
        return g_keyName;
    }
    return "<unknown>";
}

// Each table covers one unbroken range of numbers and is indexed by the distance from the start of
// its range: 23 is entry 2 of kButtons1, "Joystick 1 Button 3", and 52 is entry 2 of kGlobal,
// "Glob Middle Button". The ranges leave gaps, such as 12 to 15, 20 and 35, which fall through to
// "<unknown>". A range test and the length of its table must change together, or the index runs
// past the end.
const char* Event_MouseName(int32_t n)
{
    static const char* const kFirst[] = {"Left Button",    "Right Button",    "Middle Button",  "No Button",
                                         "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
    static const char* const kJoystick1[] = {"Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up", "Joystick 1 Down"};
    static const char* const kJoystick2[] = {"Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up", "Joystick 2 Down"};
    static const char* const kButtons1[] = {"Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3",
                                            "Joystick 1 Button 4", "Joystick 1 Button 5", "Joystick 1 Button 6",
                                            "Joystick 1 Button 7", "Joystick 1 Button 8"};
    static const char* const kButtons2[] = {"Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3",
                                            "Joystick 2 Button 4", "Joystick 2 Button 5", "Joystick 2 Button 6",
                                            "Joystick 2 Button 7", "Joystick 2 Button 8"};
    static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    if (n >= 0 && n <= 11) return kFirst[n];
    if (n >= 16 && n <= 19) return kJoystick1[n - 16];
    if (n >= 21 && n <= 28) return kButtons1[n - 21];
    if (n >= 31 && n <= 34) return kJoystick2[n - 31];
    if (n >= 36 && n <= 43) return kButtons2[n - 36];
    if (n >= 50 && n <= 58) return kGlobal[n - 50];
    if (n == 60) return "Mouse Wheel Up";
    if (n == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

// Works like Event_MouseName: 12 is entry 2 of kUser, "User Defined 2", and 43 is entry 3 of
// kOutside, "Outside View 3". Numbers from 60 up are not known here; Event_GetName sends those to
// Event_AsyncName.
const char* Event_OtherName(int32_t n)
{
    static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    static const char* const kUser[] = {"User Defined 0",  "User Defined 1",  "User Defined 2",  "User Defined 3",
                                        "User Defined 4",  "User Defined 5",  "User Defined 6",  "User Defined 7",
                                        "User Defined 8",  "User Defined 9",  "User Defined 10", "User Defined 11",
                                        "User Defined 12", "User Defined 13", "User Defined 14", "User Defined 15"};
    static const char* const kOutside[] = {"Outside View 0", "Outside View 1", "Outside View 2", "Outside View 3",
                                           "Outside View 4", "Outside View 5", "Outside View 6", "Outside View 7"};
    static const char* const kBoundary[] = {"Boundary View 0", "Boundary View 1", "Boundary View 2", "Boundary View 3",
                                            "Boundary View 4", "Boundary View 5", "Boundary View 6", "Boundary View 7"};
    if (n >= 0 && n <= 9) return kFirst[n];
    if (n >= 10 && n <= 25) return kUser[n - 10];
    if (n == 30) return "Close Button";
    if (n >= 40 && n <= 47) return kOutside[n - 40];
    if (n >= 50 && n <= 57) return kBoundary[n - 50];
    if (n == 58) return "Animation Update";
    return "<unknown>";
}

// Numbers 64 and 65 have no name and come back as "<unknown>", like those outside 60 to 75.
const char* Event_AsyncName(int32_t n)
{
    switch (n) {
    case 60:
        return "Image Loaded";
    case 61:
        return "Sound Loaded";
    case 62:
        return "HTTP";
    case 63:
        return "Dialog";
    case 66:
        return "IAP";
    case 67:
        return "Cloud";
    case 68:
        return "Networking";
    case 69:
        return "Steam";
    case 70:
        return "Social";
    case 71:
        return "Push";
    case 72:
        return "Save-Load";
    case 73:
        return "Audio Recording";
    case 74:
        return "Audio Playback";
    case 75:
        return "System Event";
    default:
        return "<unknown>";
    }
}

// The result is either a literal or g_eventName, so a caller that needs two composed names at once
// must copy the first. snprintf cuts a text that is too long, for example one with a very long
// object name, to the buffer's size and still terminates it.
const char* Event_GetName(int32_t type, int32_t number)
{
    char* out = g_eventName;
    const size_t size = sizeof g_eventName;
    switch (type) {
    case 0:
        return "Create Event";
    case 1:
        return "Destroy Event";
    case 2:
        std::snprintf(out, size, "Alarm Event for alarm %d", number);
        break;
    case 3:
        std::snprintf(out, size, " Step Event%d", number);
        break;
    // For a collision the number is the index of the other object type, so it is shown as that
    // type's name.
    case 4: {
        std::snprintf(out, size, " Step Event%s", Object_GetName(number));
        break;
    }
    case 5:
        std::snprintf(out, size, "Keyboard Event for %s Key", Event_KeyName(number));
        break;
    case 6:
        std::snprintf(out, size, "Mouse Event for %s", Event_MouseName(number));
        break;
    // Type 7 holds two families: 7 goes to Event_OtherName and reads "Other Event: Animation End",
    // while 62 goes to Event_AsyncName and reads "Async Event: HTTP".
    case 7:
        if (number >= 60)
            std::snprintf(out, size, "Async Event: %s", Event_AsyncName(number));
        else
            std::snprintf(out, size, "Other Event: %s", Event_OtherName(number));
        break;
    case 8:
        return "Draw Event";
    case 9:
        std::snprintf(out, size, "Key Press Event for %s Key", Event_KeyName(number));
        break;
    case 10:
        std::snprintf(out, size, "Key Release Event for %s Key", Event_KeyName(number));
        break;
    case 14:
        return "PreCreate Event";
    // Trigger, clean-up and gesture events (11 to 13) end here too, whatever their number.
    default:
        return "<Unknown Event>";
    }
    return out;
}
