// Expected contents of the running program's built-in tables (see ExpectedBuiltins.cpp).
#pragma once

#include <cstdint>
#include <vector>

struct ExpectedFunction
{
    const char* name;
    int32_t argumentCount; // -1: any number
};

// One registration group, named by the label start-up logs before it ("" for the functions registered while the
// modules start, before the groups). Present: the group's registrations in table order. Absent: names of the
// group whose areas are not built yet; none of them may be registered.
struct ExpectedFunctionGroup
{
    const char* label;
    std::vector<ExpectedFunction> present;
    std::vector<const char*> absent;
};

struct ExpectedVariable
{
    const char* name;
    bool settable;
};

// The function groups in registration order.
const std::vector<ExpectedFunctionGroup>& ExpectedFunctionGroups();
// Every built-in variable in id order.
const std::vector<ExpectedVariable>& ExpectedVariables();
// Registered variables whose owning area has not installed its routines yet (they raise "not available").
const std::vector<const char*>& ExpectedUnavailableVariables();
// The named constants in registration order (the first pass of a process, before any game data was read).
const std::vector<const char*>& ExpectedConstants();
// Constants the first pass does not register (the newer tool's only).
const std::vector<const char*>& AbsentConstants();
