/*
 * Calls the built-ins that test, name and convert the kind of a value, and those that create
 * methods and weak references, and checks their results and error texts. The fixture sets up a
 * small game for them: a fake world with one object, two compiled functions and a script chunk of
 * three scripts that refer to those functions. The tests then name a script as 100000 plus its
 * place in the chunk, so 100000 leads to ScriptA. Wrong input is checked as closely as good input,
 * because some of these built-ins answer it with undefined and others raise an error.
 */
#include <cmath>
#include <limits>

#include "LibraryFixture.h"
#include "core/CScriptRef.h"
#include "core/CWeakRef.h"
#include "datapack/ScriptChunks.h"
#include "library/TypeFunctions.h"
#include "script/CompiledCode.h"
#include "script/ScriptFixture.h"

namespace {

// Does nothing but hand back its result. What counts is its address, which the method test
// compares with m_compiledRoutine.
RValue* ScriptA(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    return result;
}
RValue* ScriptB(CInstance*, CInstance*, RValue* result, int32_t, RValue**)
{
    return result;
}

// The numbers beside the names in the script chunk are indexes into this table, so its order must
// match SetUp: 0 is ScriptA and 1 is ScriptB.
CompiledCodeEntry g_code[2] = {
    {"qil_Script_A", ScriptA, nullptr, nullptr},
    {"qil_Script_B", ScriptB, nullptr, nullptr},
};

class TypeBuiltins : public LibraryFixture
{
protected:
    void SetUp() override
    {
        // The world, the compiled table and the loaded chunk are all in place before
        // Script_PrepareAll runs; the method test relies on script 0 leading to ScriptA
        // afterwards.
        LibraryFixture::SetUp();
        m_world.objectNames = {"obj_a"};
        Instance_SetWorld(&m_world);
        m_info.codeEntryCount = 2;
        m_info.codeTable = g_code;
        CompiledGame_SetInfo(&m_info);
        datapack::FormWriter w;
        // Scripts 1 and 2 share one code entry: the search of method_get_index takes the last.
        datapack::WriteSCPT(
            w, {{std::string("qil_Script_A"), 0}, {std::string("qil_Script_B"), 1}, {std::string("qil_Script_B2"), 1}});
        m_image = GameImage{w.Build()};
        // A fatal failure in SetUp keeps the test body from running, so no test works with scripts
        // that did not load.
        ASSERT_TRUE(m_image.LoadScripts());
        ASSERT_TRUE(Script_PrepareAll());
    }
    void TearDown() override
    {
        // The room is emptied only after the base class has finished, so its instances are still
        // listed while the library is torn down.
        LibraryFixture::TearDown();
        m_world.room.clear();
    }
    // The world and the info are handed on by address in SetUp. As members they outlive TearDown,
    // which locals would not.
    FakeWorld m_world;
    CompiledGameInfo m_info;
    GameImage m_image;
};

TEST_F(TypeBuiltins, KindTests)
{
    RValue flagged = R(1);
    // An extra bit in the kind word separates two tests: is_real answers 0 for this value and
    // is_numeric still answers 1.
    flagged.kind |= RVALUE_KIND_NESTED_MAP;
    RValue inst = Obj(AsObjectArg(m_world.Add(0)));
    RValue structValue = Obj(NewStruct());
    RValue method = Call("method", {RValue_MakeUndefined(), R(100000)});
    struct Case
    {
        const char* name;
        RValue arg;
        double expected;
    };
    // is_struct accepts plain structs and methods but not instances. is_matrix wants an array of
    // exactly 16 numbers, where int32 and int64 elements count as well: 15 or 17 elements, or a
    // text in the last place, give 0. Texts are not converted for is_numeric, so "5" is no number.
    // 1e308 is still finite, as the largest double is about 1.8e308.
    const Case cases[] = {
        {"is_real", R(1), 1},
        {"is_real", RValue_MakeInt64(1), 0},
        {"is_real", flagged, 0},
        {"is_numeric", RValue_MakeBool(true), 1},
        {"is_numeric", S("5"), 0},
        {"is_numeric", flagged, 1},
        {"is_string", S(""), 1},
        {"is_bool", RValue_MakeBool(false), 1},
        {"is_int32", RValue_MakeInt32(3), 1},
        {"is_int64", RValue_MakeInt64(3), 1},
        {"is_ptr", RValue_MakePtr(nullptr), 1},
        {"is_undefined", RValue_MakeUndefined(), 1},
        {"is_array", A({}), 1},
        {"is_vec3", RValue_MakeOfKind(KIND_VEC3), 1},
        {"is_vec4", RValue_MakeOfKind(KIND_VEC4), 1},
        {"is_struct", inst, 0},
        {"is_struct", method, 1},
        {"is_struct", structValue, 1},
        {"is_method", structValue, 0},
        {"is_method", method, 1},
        {"is_matrix",
         A({R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14),
            RValue_MakeInt32(15), RValue_MakeInt64(16)}),
         1},
        {"is_matrix",
         A({R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15)}), 0},
        {"is_matrix",
         A({R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15), R(16),
            R(17)}),
         0},
        {"is_matrix",
         A({R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14), R(15), S("16")}),
         0},
        {"is_matrix", RValue_MakeOfKind(KIND_VEC44), 1},
        {"is_nan", R(std::nan("")), 1},
        {"is_nan", R(1), 0},
        {"is_infinity", R(-std::numeric_limits<double>::infinity()), 1},
        {"is_infinity", R(1e308), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real(c.name, {c.arg}), c.expected) << c.name;
}

TEST_F(TypeBuiltins, IsNanReadsQuietlyAndRestoresTheErrorFlags)
{
    // Cleared first, so that a flag found set afterwards can only come from the call below. The
    // text "abc" cannot be read as a number, and int64 raises an error for it.
    VM_SetErrorNoted(false);
    EXPECT_EQ(Real("is_nan", {S("abc")}), 0);
    EXPECT_FALSE(VM_IsErrorNoted());
    // The silence must end with the call, or later errors would go unheard.
    EXPECT_FALSE(VM_AreErrorsSilenced());
    EXPECT_EQ(Real("is_infinity", {S("abc")}), 0);
}

TEST_F(TypeBuiltins, TypeofAndInstanceof)
{
    EXPECT_EQ(ErrorOf("typeof", {RValue_MakeOfKind(KIND_UNSET)}), "typeof : argument is unset");
    EXPECT_EQ(Text("typeof", {Call("method", {RValue_MakeUndefined(), R(100000)})}), "method");
    EXPECT_EQ(Text("typeof", {RValue_MakeInt64(1)}), "int64");

    ZBObjectBase* named = NewStruct();
    named->m_className = "qil_Script_Point";
    ZBObjectBase* literal = NewStruct();
    literal->m_className = "___struct___12";
    ZBObjectBase* plain = NewStruct();
    plain->m_className = "Vector";
    ZBObjectBase* anonymous = NewStruct();
    CWeakRef* weak = new CWeakRef();
    // The prefix qil_Script_ is dropped from a class name, a name beginning with ___struct___
    // becomes "struct", other names are given as they are, and an object without a name is
    // "<unknown>".
    EXPECT_EQ(Text("instanceof", {Obj(named)}), "Point");
    EXPECT_EQ(Text("instanceof", {Obj(literal)}), "struct");
    EXPECT_EQ(Text("instanceof", {Obj(plain)}), "Vector");
    EXPECT_EQ(Text("instanceof", {Obj(anonymous)}), "<unknown>");
    EXPECT_EQ(Text("instanceof", {Obj(GC_GetGlobalObject())}), "global");
    EXPECT_EQ(Text("instanceof", {Obj(weak)}), "weakref");
    EXPECT_EQ(Text("instanceof", {Obj(AsObjectArg(m_world.Add(0)))}), "instance");
    // A value that is no object gives undefined and no error. Keep gives the returned temporary an
    // address, which RValue_Kind needs.
    EXPECT_EQ(RValue_Kind(&Keep(Call("instanceof", {R(5)}))), KIND_UNDEFINED);
    EXPECT_EQ(ErrorOf("instanceof", {R(1), R(2)}), "too many arguments to instanceof");
    // Any count other than one has the built-in's own text, none as well.
    EXPECT_EQ(ErrorOf("instanceof", {}), "too many arguments to instanceof");
}

TEST_F(TypeBuiltins, Conversions)
{
    RValue b = Call("bool", {R(0.7)});
    EXPECT_EQ(RValue_Kind(&b), KIND_BOOL);
    EXPECT_EQ(b.real, 1);
    RValue i = Call("int64", {R(-3.9)});
    EXPECT_EQ(RValue_Kind(&i), KIND_INT64);
    // The fraction is cut toward zero; rounding down would give -4.
    EXPECT_EQ(i.v64, -3);
    RValue r = Call("real", {S("2.5")});
    EXPECT_EQ(RValue_Kind(&r), KIND_REAL);
    EXPECT_EQ(r.real, 2.5);
    RValue p = Call("ptr", {R(16)});
    EXPECT_EQ(RValue_Kind(&p), KIND_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.ptr), 16);
    // Only the presence of an error is checked, not its wording.
    EXPECT_NE(ErrorOf("int64", {S("abc")}), "");
    EXPECT_EQ(RValue_Kind(&Keep(Call("zbAsm", {S("nop")}))), KIND_UNDEFINED);
}

TEST_F(TypeBuiltins, MethodsBindAndReportTheirFunction)
{
    RValue unbound = Call("method", {RValue_MakeUndefined(), R(100000)});
    ASSERT_EQ(RValue_Kind(&unbound), KIND_OBJECT);
    EXPECT_EQ(Real("method_get_index", {unbound}), 100000);
    EXPECT_EQ(RValue_Kind(&Keep(Call("method_get_self", {unbound}))), KIND_UNDEFINED);
    // The cast relies on the ASSERT above: the value holds an object, here the function object
    // made by method.
    auto* ref = static_cast<CScriptRef*>(unbound.obj);
    EXPECT_STREQ(ref->m_className, "method");
    EXPECT_EQ(ref->m_compiledRoutine, ScriptA);
    EXPECT_EQ(ref->m_staticObject, Script_Get(0)->m_staticObject);
    EXPECT_EQ(ref->m_prototype, Script_GetMethodPrototype());

    CInstance* inst = m_world.Add(0);
    RValue bound = Call("method", {R(m_world.IdOf(inst)), R(100000)});
    // An instance is reported as its id, while a struct bound below comes back as the object
    // itself.
    EXPECT_EQ(Real("method_get_self", {bound}), m_world.IdOf(inst));
    ZBObjectBase* s = NewStruct();
    RValue toStruct = Call("method", {Obj(s), R(100000)});
    RValue self = Call("method_get_self", {toStruct});
    EXPECT_EQ(self.obj, s);
    // -16 stands for no target, so the method is made without a self. An id that matches no
    // instance raises an error instead.
    RValue noone = Call("method", {R(-16), R(100000)});
    EXPECT_EQ(RValue_Kind(&Keep(Call("method_get_self", {noone}))), KIND_UNDEFINED);
    EXPECT_EQ(ErrorOf("method", {R(12345678), R(100000)}), "Unable to find instance for id 12345678");

    // A function object's script; a built-in id gives a native function object of that built-in.
    RValue again = Call("method", {RValue_MakeUndefined(), unbound});
    EXPECT_EQ(Real("method_get_index", {again}), 100000);
    // The id is looked up by name, and method_get_index must give the same number back.
    int32_t sinId = -1;
    Code_Function_Find("sin", &sinId);
    RValue builtin = Call("method", {Obj(s), R(sinId)});
    ASSERT_EQ(RValue_Kind(&builtin), KIND_OBJECT);
    EXPECT_EQ(Real("method_get_index", {builtin}), sinId);
    // The struct passed as the target is not kept for a built-in, so there is no self to report.
    EXPECT_EQ(RValue_Kind(&Keep(Call("method_get_self", {builtin}))), KIND_UNDEFINED);
    // Numbers with no function behind them, and an object that is no function, give undefined and
    // raise nothing.
    EXPECT_EQ(RValue_Kind(&Keep(Call("method", {RValue_MakeUndefined(), R(-1)}))), KIND_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&Keep(Call("method", {RValue_MakeUndefined(), R(0x1000000 | 500000)}))), KIND_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&Keep(Call("method", {RValue_MakeUndefined(), Obj(s)}))), KIND_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&Keep(Call("method_get_index", {R(3)}))), KIND_UNDEFINED);

    // Two scripts with one compiled entry: the later one is found.
    RValue shared = Call("method", {RValue_MakeUndefined(), R(100001)});
    // Made from 100001, the method answers 100002, because both scripts lead to ScriptB.
    EXPECT_EQ(Method_GetIndex(shared.obj), 100002);
}

TEST_F(TypeBuiltins, WeakReferences)
{
    ZBObjectBase* target = NewStruct();
    RValue weak = Call("weak_ref_create", {Obj(target)});
    ASSERT_EQ(RValue_Kind(&weak), KIND_OBJECT);
    EXPECT_EQ(weak.obj->m_kind, OBJECT_KIND_WEAKREF);
    EXPECT_EQ(Real("weak_ref_alive", {weak}), 1);
    ZBObjectBase* other = NewStruct();
    RValue alive = Call("weak_ref_create", {Obj(other)});

    // The target goes away.
    target->PreFree();
    GC_UnregisterObject(target);
    delete target;
    EXPECT_EQ(Real("weak_ref_alive", {weak}), 0);
    EXPECT_EQ(RValue_Kind(&Keep(Call("weak_ref_alive", {R(1)}))), KIND_UNDEFINED);

    // One live reference in the range is enough for 1. An element that is no weak reference gives
    // undefined even though a live one follows it, and so does a start of 2 in an array of two.
    // The second number limits how many are looked at: start 0 with count 1 sees only the dead one
    // and gives 0.
    EXPECT_EQ(Real("weak_ref_any_alive", {A({weak, alive})}), 1);
    EXPECT_EQ(Real("weak_ref_any_alive", {A({weak, weak})}), 0);
    EXPECT_EQ(RValue_Kind(&Keep(Call("weak_ref_any_alive", {A({weak, R(5), alive})}))), KIND_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&Keep(Call("weak_ref_any_alive", {A({weak, alive}), R(2)}))), KIND_UNDEFINED);
    EXPECT_EQ(Real("weak_ref_any_alive", {A({weak, alive}), R(1), R(1)}), 1);
    EXPECT_EQ(Real("weak_ref_any_alive", {A({alive, weak}), R(-1), R(2)}), 1);
    EXPECT_EQ(Real("weak_ref_any_alive", {A({weak, alive}), R(0), R(1)}), 0);

    EXPECT_EQ(ErrorOf("weak_ref_any_alive", {A({})}), "array passed to weak_ref_any_alive is invalid");
    EXPECT_EQ(ErrorOf("weak_ref_any_alive", {R(1)}), "first argument to weak_ref_any_alive is not an array");
    EXPECT_EQ(ErrorOf("weak_ref_any_alive", {}), "incorrect number of arguments to weak_ref_any_alive");
    // The array is empty as well, yet the message is about the count, so the number of arguments
    // is checked before the array.
    EXPECT_EQ(ErrorOf("weak_ref_any_alive", {A({}), R(0), R(0), R(0)}),
              "incorrect number of arguments to weak_ref_any_alive");
    EXPECT_EQ(ErrorOf("weak_ref_create", {R(1)}), "invalid argument passed to weak_ref_create");
    EXPECT_EQ(ErrorOf("weak_ref_create", {R(1), R(2)}), "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(ErrorOf("weak_ref_alive", {R(1), R(2)}), "incorrect number of arguments to weak_ref_alive");
}

} // namespace
