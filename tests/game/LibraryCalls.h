// Calls of the game's library functions straight from a test, with an instance of the running game as self, and
// the text of the error a call raises.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/RunTimeError.h"

namespace librarytest {

// Calls a compiled script of the game with self (and other) the given instance.
inline game::Value Call(CompiledScriptRoutine routine, CInstance* self, std::initializer_list<game::Value> args = {})
{
    std::vector<game::Value> values(args);
    values.emplace_back();
    return game::ScriptCall(routine, self, self).Call(values.data(), static_cast<int32_t>(args.size()));
}

// A method value of a native routine, unbound: a callback a test hands to the game.
inline game::Value Fn(CompiledScriptRoutine routine)
{
    return game::Method(routine, static_cast<ZBObjectBase*>(nullptr));
}

// The message of the run-time error (or the thrown string) that fn raises; "" when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const ZBQILException& e) {
        game::Value thrown(e.Value());
        if (thrown.IsString()) return thrown.Text();
        if (thrown.IsStruct()) return thrown.Get(VAR_NAME(message)).Text();
        return "<thrown value of another kind>";
    }
    return "";
}

// Starts the input library for one keyboard player with actions 0 to lastAction: each action takes its key from
// keyOf (a virtual key code, or -2 for an action bound to nothing).
inline void BindKeyboardActions(CInstance* self, int lastAction, const std::function<int(int)>& keyOf)
{
    Call(qil_Script_input_system_init, self, {1});
    for (int action = 0; action <= lastAction; ++action)
        Call(qil_Script_input_action_add, self, {0, action, keyOf(action)});
    Call(qil_Script_input_system_start, self);
}

} // namespace librarytest
