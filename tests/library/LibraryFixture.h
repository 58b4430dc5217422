// Fixture of the library tests: a fresh collector heap with a global object, empty registries with the math
// and miscellaneous groups registered, and calls of built-ins by name through the function table with value
// arguments. Values made by the helpers are released at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/BuiltinVariables.h"
#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "library/LibraryBuiltins.h"
#include "library/LibraryServices.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/Constants.h"
#include "script/Scripts.h"
#include "support/HeapFixture.h"
#include "support/ScriptErrors.h"

// Tests reach built-ins through CallWith or the wrappers around it. Results, and the strings and
// arrays made by S and A, are recorded in m_values and freed in TearDown, so a test must not free
// the copy it gets back.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come first: it clears what earlier tests left and also frees the
        // function table, so registering the built-in groups before it would lose them.
        ResetAll();
        GC_BeginGameLoad(8);
        GC_EndGameLoad();
        ZBObjectBase_SetGameRunning(true);
        Library_SetServices(LibraryServices{});
        Library_SetDataFlags(LibraryDataFlags{});
        InitMathFunctions();
        InitMiscFunctions();
    }
    void TearDown() override
    {
        // Values are released while the heap still exists. After ResetAll, freeing them could
        // touch strings or arrays that are already gone.
        for (RValue& v : m_values)
            RValue_Free(&v);
        m_values.clear();
        ResetAll();
        ZBObjectBase_SetGameRunning(false);
        // Defaults are restored so that services or flags a test installed do not carry over.
        Library_SetServices(LibraryServices{});
        Library_SetDataFlags(LibraryDataFlags{});
    }

    // Returns the global script, table, variable and heap state to empty. It runs at both ends of
    // a test, so neither side depends on the other having cleaned up.
    static void ResetAll()
    {
        Script_Free();
        Code_ResetTable();
        CompiledGame_SetInfo(nullptr);
        Code_SetVariableCounts(0, 0);
        Code_Function_Free();
        Code_Function_SetExtensionFinder(nullptr);
        Variable_FreeBuiltIns();
        Code_Constant_Free();
        Code_Variable_Init(0, 0, 0);
        Instance_SetWorld(nullptr);
        HeapFixture_FreeEverything();
        GC_ResetHeap();
        // An exception can leave a call half done, so error flags, stack-trace head and array
        // owner are cleared by hand.
        VM_SetErrorsSilenced(false);
        VM_SetErrorNoted(false);
        VM_StackTraceHead = nullptr;
        VM_ArrayOwner = 0;
        VM_CurrentArrayContainer = nullptr;
    }

    // ---- values kept until the end of the test ----
    RValue& Keep(const RValue& v)
    {
        // Takes over ownership of the value. The returned reference points into the vector and
        // turns invalid once a later Keep, S, A or call makes it grow.
        m_values.push_back(v);
        return m_values.back();
    }
    static RValue R(double d) { return RValue_MakeReal(d); }
    RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        m_values.push_back(v);
        return v;
    }
    // A new array of the given values (copied into it).
    RValue A(std::initializer_list<RValue> elements)
    {
        RValue v = RValue_MakeUndefined();
        RValue_MakeNewArray(&v);
        int32_t i = 0;
        // Elements get the indices 0, 1, 2 and so on in list order.
        for (const RValue& e : elements)
            RValue_SetArrayElementNoCopy(&v, &e, nullptr, i++);
        m_values.push_back(v);
        return v;
    }
    // The wrapped object is not recorded in m_values; it is left to the heap cleanup in ResetAll.
    static RValue Obj(ZBObjectBase* o)
    {
        RValue v = RValue_MakeUndefined();
        v.obj = o;
        v.kind = KIND_OBJECT;
        return v;
    }
    static ZBObjectBase* NewStruct() { return ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

    // ---- calls ----
    RValue CallWith(const char* name, std::vector<RValue> args, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        // The arguments come from the by-value vector, so a built-in that writes to them does not
        // alter the caller's list.
        VM_CallBuiltinArray(self, other, &result, static_cast<int32_t>(args.size()), id, args.data());
        m_values.push_back(result);
        return result;
    }
    RValue Call(const char* name, std::initializer_list<RValue> args) { return CallWith(name, args); }
    double Real(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = CallWith(name, args);
        // A bool is accepted because it keeps its value in the real field as well.
        EXPECT_TRUE(RValue_Kind(&r) == KIND_REAL || RValue_Kind(&r) == KIND_BOOL) << name << " kind " << r.kind;
        return r.real;
    }
    std::string Text(const char* name, std::initializer_list<RValue> args) { return TextOf(CallWith(name, args)); }

    // The message of the run-time error a call raises ("" when none).
    std::string ErrorOf(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        try {
            CallWith(name, std::move(args), self);
        } catch (const ZBQILException& e) {
            return MessageOf(e);
        }
        return "";
    }
    static std::string MessageOf(const ZBQILException& e) { return ScriptErrorMessage(e); }
    static std::string TextOf(const RValue& v)
    {
        // Another kind gives a fixed marker, so a comparison fails readably instead of using a
        // string pointer that is not there.
        return RValue_Kind(&v) == KIND_STRING && v.str != nullptr ? std::string(v.str->m_text) : "<not a string>";
    }
    // Elements of an array value as reals.
    static std::vector<double> Reals(const RValue& v)
    {
        std::vector<double> out;
        // A value that is not an array gives the same empty result as an array of length 0, so
        // check the kind where that matters.
        if (RValue_Kind(&v) != KIND_ARRAY || v.arr == nullptr) return out;
        for (int32_t i = 0; i < v.arr->m_length; ++i)
            out.push_back(RValue_ToReal(&v.arr->m_elements[i]));
        return out;
    }

private:
    // Values from R and Obj are in here only if a test passes them to Keep.
    std::vector<RValue> m_values;
};
