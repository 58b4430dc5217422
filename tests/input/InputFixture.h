// Fixture of the input tests: a headless main window whose events go through the window procedure, the input
// state started afresh, the interaction group registered and the input variables provided, so tests drive the
// module the way the platform and the scripts do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/RValue.h"
#include "core/RefString.h"
#include "core/RunTimeError.h"
#include "core/WindowMessages.h"
#include "datafile/GeneralInfo.h"
#include "input/InputBuiltins.h"
#include "input/InputState.h"
#include "input/InputVariables.h"
#include "platform/window/HeadlessWindow.h"
#include "render/WindowMapping.h"
#include "runner/MainWindow.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinVariableList.h"
#include "support/InputReset.h"

// Drives the input module from both ends: some helpers build window events and pass them to
// Window_Proc, others call built-ins and variable accessors by name. An event counts in two
// stages, first the window procedure, then the IO_Update that Step runs, so a test sends events,
// steps, and then reads. SetUp builds the window, the input state, the function table and the
// variable table in that order, and TearDown takes them apart. Values made by Call, S and Variable
// are also kept in m_values and freed at the end, so tests must not free them.
class InputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindowSettings s;
        s.headless = true;
        Window_Configure(s);
        ASSERT_TRUE(Window_Create(640, 480));
        // The cast relies on the headless setting above; with a window of another kind the pointer
        // would be invalid.
        window = static_cast<platform::window::HeadlessWindow*>(Window_State().window.get());
        InputReset_All();
        IO_Update(); // past the first update, which aligns the message copy with the frame copy
        // Both tables are global, so each is emptied before it is filled, and the ids a test sees
        // come from this registration.
        Code_Function_Free();
        InitInteractionFunctions();
        Variable_FreeBuiltIns();
        Variable_BuiltIn_Init();
        InputVariables_Provide();
        Window_SetMappingSources(nullptr); // IO_Init installed the device mouse
        WindowMessages_SetPump(ProcessMessages); // the clears pump the window's waiting messages first
    }
    void TearDown() override
    {
        // Frees what the stored values hold, so copies a test still has are unusable from here on.
        for (RValue& v : m_values)
            RValue_Free(&v);
        m_values.clear();
        Code_Function_Free();
        Variable_FreeBuiltIns();
        Window_SetMappingSources(nullptr);
        Window_Destroy();
        IO_End(); // the gamepad table the window's creation made
        InputReset_All();
        GeneralInfo_Reset();
    }

    // ---- the platform side: events through the window procedure ----
    void Send(const platform::window::Event& e) { Window_Proc(e); }
    void KeyDown(int32_t key, bool repeat = false)
    {
        platform::window::Event e;
        e.type = platform::window::EventType::KeyDown;
        e.key = key;
        e.repeat = repeat;
        Send(e);
    }
    void KeyUp(int32_t key)
    {
        platform::window::Event e;
        e.type = platform::window::EventType::KeyUp;
        e.key = key;
        Send(e);
    }
    void Char(uint32_t code)
    {
        platform::window::Event e;
        e.type = platform::window::EventType::Char;
        e.codepoint = code;
        Send(e);
    }
    void Type(const std::vector<uint32_t>& codes)
    {
        for (uint32_t c : codes)
            Char(c);
    }
    // The event carries x and y even when they are left at 0, so a test that cares about the
    // cursor passes the place of its last Move.
    void Button(int32_t button, bool down, int32_t x = 0, int32_t y = 0)
    {
        platform::window::Event e;
        e.type = down ? platform::window::EventType::MouseDown : platform::window::EventType::MouseUp;
        e.button = button;
        e.x = x;
        e.y = y;
        Send(e);
    }
    // Positive is up: after 120 and a step, mouse_wheel_up reads 1.
    void Wheel(int32_t delta)
    {
        platform::window::Event e;
        e.type = platform::window::EventType::Wheel;
        e.wheelDelta = delta;
        Send(e);
    }
    void Move(int32_t x, int32_t y)
    {
        platform::window::Event e;
        e.type = platform::window::EventType::MouseMove;
        e.x = x;
        e.y = y;
        Send(e);
    }
    // One game step's input update.
    void Step() { IO_Update(); }

    // ---- the script side ----
    double Real(const char* name, std::vector<RValue> args)
    {
        // A result of another kind fails the test here; nothing is converted.
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), KIND_REAL) << name;
        return r.real;
    }
    // Looks the id up by name and calls through the table, with null for both leading pointers.
    // The lookup uses EXPECT because ASSERT cannot stand in a function that returns a value. The
    // result is stored as well as returned, so a string in it stays readable until TearDown.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        VM_CallBuiltinArray(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
        m_values.push_back(result);
        return result;
    }
    // The message of the run-time error a call raises ("" when none).
    std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            Call(name, std::move(args));
        } catch (const ZBQILException& e) {
            const RValue& v = e.Value();
            // The bracketed texts tell a thrown value of the wrong shape from a real message, and
            // from the empty text of a call that raised nothing.
            if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return "<no struct>";
            RValue* m = v.obj->FindOrAllocVarByName("message");
            return m != nullptr ? TextOf(*m) : "<no message>";
        }
        return "";
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    static std::string TextOf(const RValue& v)
    {
        // Another kind or a null text reads as empty, so the std::string is not built from a null
        // pointer.
        return RValue_Kind(&v) == KIND_STRING && v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : "";
    }
    RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        m_values.push_back(v);
        return v;
    }
    RValue Variable(const char* name)
    {
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
        EXPECT_NE(def, nullptr) << name;
        RValue v = RValue_MakeUndefined();
        // EXPECT lets the test go on, so an unknown name yields undefined instead of a call
        // through null.
        if (def != nullptr) def->getter(nullptr, 0, &v);
        m_values.push_back(v);
        return v;
    }
    double VariableReal(const char* name)
    {
        RValue v = Variable(name);
        return RValue_ToReal(&v);
    }
    std::string VariableText(const char* name)
    {
        RValue v = Variable(name);
        return RValue_Kind(&v) == KIND_STRING && v.str != nullptr && v.str->m_text != nullptr ? v.str->m_text : "";
    }
    // A failed ASSERT leaves this helper but not the calling test. A variable without a setter is
    // reported here rather than called.
    void SetVariable(const char* name, const RValue& value)
    {
        const BuiltinVariableDef* def = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
        ASSERT_NE(def, nullptr) << name;
        ASSERT_NE(def->setter, nullptr) << name;
        def->setter(nullptr, 0, &value);
    }

    // Borrowed from Window_State and valid until Window_Destroy in TearDown.
    platform::window::HeadlessWindow* window = nullptr;

private:
    std::vector<RValue> m_values;
};
