// Runs test code that calls game scripts and turns a script error into a test failure naming its message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GameScript.h"
#include "core/RunTimeError.h"

inline std::string ScriptErrorText(const ZBQILException& e)
{
    game::Value thrown(e.Value());
    if (thrown.IsString()) return thrown.Text();
    if (thrown.IsStruct()) return thrown.Get(VAR_NAME(message)).Text();
    return "(a thrown value)";
}

#define EXPECT_NO_SCRIPT_ERROR(...)                                                                              \
    try {                                                                                                              \
        __VA_ARGS__;                                                                                                     \
    } catch (const ZBQILException& e) {                                                                                \
        ADD_FAILURE() << "script error: " << ScriptErrorText(e);                                                      \
    }
