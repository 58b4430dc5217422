// The bytecode interpreter on one loop of arithmetic, local and instance variable access and a script call,
// against the same work through the compiled-code value operators and against Lua 5.4's interpreter running
// the equivalent loop; and on a second loop of calls, struct member access and array writes, against Lua. Items
// are loop passes.
//
//   sum = 0
//   for (i = 0; i < n; i++) { sum = sum + i * 2; self.x = self.x + 1; sum = sum + f(i) }   with f(a) = a + 1
//
//   s = { count: 0 }; a = []
//   for (i = 0; i < n; i++) { s.count = s.count + g(i); a[i] = s.count }                  with g(v) = v * 2
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "core/GCHeap.h"
#include "core/VariableNames.h"
#include "core/ValueOperators.h"
#include "core/ZBObjectBase.h"
#include "datapack/FormWriter.h"
#include "datapack/ScriptChunks.h"
#include "script/BytecodeEntries.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/IntrinsicBuiltins.h"
#include "script/BuiltinFunctions.h"
#include "script/Scripts.h"
#include "support/BytecodeAssembler.h"

namespace {

constexpr int kPasses = 10000;
// Locals are cells of the level's locals object numbered from 0 (as a data file's code numbers them, and the code
// entry's locals count sizes the object); x is an instance variable.
constexpr int32_t kSum = 0, kI = 1, kLocals = 2, kX = 100003;
using A = BytecodeAssembler;

// The heap, one script (f) and the main loop as a code entry.
struct InterpreterSetup
{
    std::vector<uint8_t> image, fCode, gCode, mainCode, secondCode;
    CCode* main = nullptr;
    CCode* second = nullptr;
    ZBObjectBase* self = nullptr;

    InterpreterSetup()
    {
        GC_BeginGameLoad(8);
        GC_EndGameLoad();
        ZBObjectBase_SetGameRunning(true);
        VM_Install();
        datapack::FormWriter w;
        datapack::WriteSCPT(w, {{std::string("qil_Script_f"), 0}, {std::string("qil_Script_g"), 1}});
        image = w.Build();
        for (const datapack::ChunkInfo& c : datapack::ListChunks(image))
            if (c.tag == "SCPT") Script_Load(image.data() + c.offset, c.length, image.data(), image.size());

        // The script's code entry, as a data file's CODE chunk gives it.
        A f;
        f.PushVar(-13, A::Ref(0)).PushI(1).Add(A::T_V, A::T_I).Ret(A::T_V);
        fCode = f.Finish();
        BytecodeEntry entry;
        entry.name = "qil_Script_f";
        entry.code = fCode.data();
        entry.length = static_cast<int32_t>(fCode.size());
        entry.arguments = 1;
        entry.flags = CODE_FLAG_NO_LOCALS;
        A g;
        g.PushVar(-13, A::Ref(0)).PushI(2).Mul(A::T_V, A::T_I).Ret(A::T_V);
        gCode = g.Finish();
        BytecodeEntry gEntry = entry;
        gEntry.name = "qil_Script_g";
        gEntry.code = gCode.data();
        gEntry.length = static_cast<int32_t>(gCode.size());
        Code_SetBytecodeEntries({entry, gEntry});
        Script_PrepareAll();
        JS_RegisterIntrinsics();
        int32_t newObject = -1, newArray = -1;
        Code_Function_Find("@@NewObject@@", &newObject);
        Code_Function_Find("@@NewQILArray@@", &newArray);

        // The second loop: locals s (0), a (1), i (2); the member count by its variable id.
        constexpr int32_t kS = 0, kA = 1, kJ = 2, kCount = 100004;
        Code_Variable_AddName("count", kCount);
        A m2;
        auto top2 = m2.NewLabel(), done2 = m2.NewLabel();
        m2.PushI(0).Conv(A::T_I, A::T_V).PushS(0).Conv(A::T_S, A::T_V).Call(newObject, 2).PopLocal(kS);
        m2.Call(newArray, 0).PopLocal(kA);
        m2.PushI(0).Conv(A::T_I, A::T_V).PopLocal(kJ).Bind(top2);
        m2.PushLocal(kJ).PushI(kPasses).Set(A::CMP_LT, A::T_V, A::T_I).Bf(done2);
        // s.count = s.count + g(i)
        m2.PushLocal(kS).PushVar(-9, A::Ref(kCount)).PushLocal(kJ).Call(100001, 1).Add(A::T_V, A::T_V);
        m2.PushLocal(kS).Pop(-9, A::Ref(kCount));
        // a[i] = s.count
        m2.PushLocal(kS).PushVar(-9, A::Ref(kCount)).PushLocal(kJ).Conv(A::T_V, A::T_I)
            .Pop(-7, A::Ref(kA, true));
        m2.PushLocal(kJ).PushI(1).Add(A::T_V, A::T_I).PopLocal(kJ).B(top2);
        m2.Bind(done2).PushLocal(kS).PushVar(-9, A::Ref(kCount)).Ret(A::T_V);
        secondCode = m2.Finish();
        second = new CCode(1001, CODE_KIND_CODE);
        second->m_bytecode = secondCode.data();
        second->m_bytecodeLength = static_cast<int32_t>(secondCode.size());
        second->m_localsCount = 3;
        VM_SetStringTable([](int32_t i) -> const char* { return i == 0 ? "count" : nullptr; });

        A m;
        auto top = m.NewLabel(), done = m.NewLabel();
        m.PushI(0).Conv(A::T_I, A::T_V).PopLocal(kSum).PushI(0).Conv(A::T_I, A::T_V).PopLocal(kI).Bind(top);
        m.PushLocal(kI).PushI(kPasses).Set(A::CMP_LT, A::T_V, A::T_I).Bf(done);
        m.PushLocal(kSum).PushLocal(kI).PushI(2).Mul(A::T_V, A::T_I).Add(A::T_V, A::T_V).PopLocal(kSum);
        m.PushVar(-1, A::Ref(kX)).PushI(1).Add(A::T_V, A::T_I).Pop(-1, A::Ref(kX));
        m.PushLocal(kSum).PushLocal(kI).Call(100000, 1).Add(A::T_V, A::T_V).PopLocal(kSum);
        m.PushLocal(kI).PushI(1).Add(A::T_V, A::T_I).PopLocal(kI).B(top);
        m.Bind(done).PushLocal(kSum).Ret(A::T_V);
        mainCode = m.Finish();
        main = new CCode(1000, CODE_KIND_CODE); // past the code table: it takes nothing from it
        main->m_bytecode = mainCode.data();
        main->m_bytecodeLength = static_cast<int32_t>(mainCode.size());
        main->m_localsCount = kLocals;
        self = ZBObjectBase_New(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_GetGlobalObject()->AddObject("bench_self", self, 0);
    }
};

InterpreterSetup& Setup()
{
    static InterpreterSetup* setup = new InterpreterSetup();
    return *setup;
}

void BM_InterpreterLoop(benchmark::State& state)
{
    InterpreterSetup& s = Setup();
    double expected = 0;
    for (int i = 0; i < kPasses; ++i)
        expected += i * 2 + i + 1;
    for (auto _ : state) {
        RValue x = RValue_MakeReal(0);
        RValue_Copy(s.self->FindOrAllocVar(kX), &x);
        RValue result = RValue_MakeUndefined();
        VM_RunCode(s.main, s.self, s.self, &result, nullptr, 0, nullptr, nullptr);
        if (result.real != expected) state.SkipWithError("wrong sum");
        RValue_Free(&result);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_InterpreterLoop);

// The same loop as compiled code writes it: values in C++ locals through the value operators, the instance
// variable in its cell, and the script as a C++ function of the compiled script form.
RValue* CompiledF(CInstance*, CInstance*, RValue* result, int32_t, RValue** args)
{
    RValue_Copy(result, args[0]);
    RValue_AddAssignInt(result, 1);
    return result;
}

[[gnu::noinline]] RValue* CallCompiled(RValue* result, RValue* arg)
{
    RValue* args[1] = {arg};
    return CompiledF(nullptr, nullptr, result, 1, args);
}

void BM_CompiledOperatorsLoop(benchmark::State& state)
{
    InterpreterSetup& s = Setup();
    for (auto _ : state) {
        RValue sum = RValue_MakeReal(0), i = RValue_MakeReal(0), t = RValue_MakeReal(0), r = RValue_MakeReal(0);
        RValue zero = RValue_MakeReal(0);
        RValue* x = s.self->FindOrAllocVar(kX);
        RValue_Copy(x, &zero);
        for (; i.real < kPasses; i.real += 1) {
            RValue_MultiplyInt(&t, &i, 2);
            RValue_AddAssign(&sum, &t);
            RValue_AddAssignInt(x, 1);
            CallCompiled(&r, &i);
            RValue_AddAssign(&sum, &r);
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(sum.real);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_CompiledOperatorsLoop);

void BM_LuaLoop(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* program = R"(
        local function f(a) return a + 1 end
        return function(self, n)
            local sum = 0
            local i = 0
            while i < n do
                sum = sum + i * 2
                self.x = self.x + 1
                sum = sum + f(i)
                i = i + 1
            end
            return sum
        end
    )";
    if (luaL_dostring(L, program) != LUA_OK) {
        state.SkipWithError("lua program did not load");
        lua_close(L);
        return;
    }
    const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_newtable(L);
        lua_pushnumber(L, 0);
        lua_setfield(L, -2, "x");
        lua_pushinteger(L, kPasses);
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_LuaLoop);

// The second loop: the sum of 2 i over the passes is the member's last value.
void BM_InterpreterCallsStructsArrays(benchmark::State& state)
{
    InterpreterSetup& s = Setup();
    const double expected = double(kPasses) * (kPasses - 1);
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        VM_RunCode(s.second, s.self, s.self, &result, nullptr, 0, nullptr, nullptr);
        if (RValue_Kind(&result) != KIND_REAL || result.real != expected) state.SkipWithError("wrong count");
        RValue_Free(&result);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_InterpreterCallsStructsArrays);

void BM_LuaCallsStructsArrays(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* program = R"(
        local function g(v) return v * 2 end
        return function(n)
            local s = {count = 0}
            local a = {}
            local i = 0
            while i < n do
                s.count = s.count + g(i)
                a[i] = s.count
                i = i + 1
            end
            return s.count
        end
    )";
    if (luaL_dostring(L, program) != LUA_OK) {
        state.SkipWithError("lua program did not load");
        lua_close(L);
        return;
    }
    const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_pushinteger(L, kPasses);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_LuaCallsStructsArrays);

} // namespace
