// The vocabulary of the game's hand-written compiled code: script values with the language's operators, variables
// by name (resolved to ids once per loaded game), built-in and script calls, method values, struct literals,
// constructors and with-loops. A game function reads close to the script it stands for:
//
//   // x += 1.5 * global.game_speed;  if (input_check(1)) shoot();
//   void qil_Object_obj_player_Step_0(CInstance* self, CInstance* other)
//   {
//       GAME_EVENT("qil_Object_obj_player_Step_0");
//       SELF_VAR(x) += 1.5 * GLOBAL_VAR(game_speed);
//       if (CALL_METHOD(GLOBAL_VAR(input_check))(1)) CALL_METHOD(SELF_VAR(shoot))();
//   }
//
// Variables: SELF_VAR(name) of self, OTHER_VAR(name) of other, GLOBAL_VAR(name) a global, TARGET_VAR(target, name)
// of whatever a target value names (an instance id, an object index, a struct), STATIC_VAR(routine, name) a static
// of a compiled script; VAR_NAME(name) the name itself, for a value's members (`v.Get(VAR_NAME(name))`).
// Calls: CALL_BUILTIN(name)(...) a built-in function, CALL_SCRIPT(name)(...) a script of the game called directly
// with the caller's self, CALL_SCRIPT_NAMED(name)(...) a script of another script file by its name,
// CALL_METHOD(value)(...) a method value. Functions as values: BUILTIN_FN(name), SCRIPT_FN(name). Arguments of a
// script: ARG(n), ARG_COUNT(). Every short form spells out what it stands for, so none takes a name that game code,
// the runner or a library header may want.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>

#include "core/GCHeap.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "core/RoutineTypes.h"
#include "script/CompiledCode.h"
#include "script/EntryPoints.h"

class CInstance;
class ZBObjectBase;

namespace game {

// ---- load generation -----------------------------------------------------------------------------------------

// Variable and function ids belong to one loaded game: each load of the game data starts a new generation, and
// cached ids of an older one are looked up again.
uint32_t LoadGeneration();
void BeginLoadGeneration();

// ---- values --------------------------------------------------------------------------------------------------

// An owned script value. Arithmetic and comparisons are the language's (errors are raised as run-time errors);
// a condition is the language's truth test.
class Value
{
public:
    Value() : m_v(RValue_MakeUndefined()) {}
    Value(double d) : m_v(RValue_MakeReal(d)) {}
    Value(int i) : m_v(RValue_MakeReal(static_cast<double>(i))) {}
    Value(bool b) : m_v(RValue_MakeBool(b)) {}
    Value(const char* text);
    // Any other pointer would silently become true through the bool constructor (an instance pointer handed to
    // WITH would then run nothing): refused at compile time. Instances are named by their id.
    template <class T> Value(T*) = delete;
    Value(const std::string& text) : Value(text.c_str()) {}
    // Copies are made for every argument and read: inline, so a number is copied without a call.
    Value(const RValue& v) : m_v(RValue_MakeUndefined()) { RValue_Copy(&m_v, &v); }
    Value(const Value& v) : Value(v.m_v) {}
    Value(Value&& v) noexcept : m_v(v.m_v) { v.m_v = RValue_MakeUndefined(); }
    ~Value() { RValue_Free(&m_v); }
    Value& operator=(const Value& v);
    Value& operator=(Value&& v) noexcept;

    static Value Undefined() { return Value(); }
    static Value Int32(int32_t i);
    static Value Int64(int64_t i);
    static Value Unset();
    // Takes over a raw value (the caller gives up its reference).
    static Value Adopt(RValue raw);

    RValue* ptr() { return &m_v; }
    const RValue* ptr() const { return &m_v; }
    RValue& raw() { return m_v; }
    const RValue& raw() const { return m_v; }
    uint32_t Kind() const { return RValue_Kind(&m_v); }

    bool IsUndefined() const { return Kind() == KIND_UNDEFINED; }
    bool IsUnset() const { return Kind() == KIND_UNSET; }
    bool IsString() const { return Kind() == KIND_STRING; }
    bool IsArray() const { return Kind() == KIND_ARRAY; }
    bool IsStruct() const; // a struct or instance (kind object, not a method)
    bool IsMethod() const;
    bool IsNumber() const; // real, int32, int64 or bool

    double Real() const { return RValue_ToReal(&m_v); }
    int32_t I32() const { return RValue_ToInt32(&m_v); }
    int64_t I64() const { return RValue_ToInt64(&m_v); }
    bool Bool() const { return RValue_ToBool(&m_v); }
    explicit operator bool() const { return Bool(); }
    // The text of a string value ("" for other kinds); use CALL_BUILTIN(string)(v) for the language's conversion.
    const char* Text() const;

    // Arrays: the bounds-checked element read, and the element write that makes the value an array first.
    Value At(int32_t index) const;
    void SetAt(int32_t index, const Value& element);
    int32_t Length() const; // array length (0 for other kinds)

    // Members of a struct or instance value.
    Value Get(const struct Var& name) const;
    void Set(const struct Var& name, const Value& v) const;

    Value& operator+=(const Value& r);
    Value& operator-=(const Value& r);
    Value& operator*=(const Value& r);
    Value& operator/=(const Value& r);
    Value& operator%=(const Value& r);
    bool operator!() const { return !Bool(); }
    // Postfix ++: the old value; the value grows by 1 with the language's kind rules.
    Value PostIncrement();

private:
    RValue m_v;
};

Value operator+(const Value& l, const Value& r);
Value operator-(const Value& l, const Value& r);
Value operator*(const Value& l, const Value& r);
Value operator/(const Value& l, const Value& r);
Value operator%(const Value& l, const Value& r); // the language's mod
Value Div(const Value& l, const Value& r);      // the language's div (integer division)
// The script's unary minus: the operand as a real, negated.
inline Value operator-(const Value& v)
{
    return Value(-v.Real());
}

// The language's comparison with the math epsilon: -1, 0, 1, or -2 when the pair cannot be ordered.
int32_t Compare(const Value& l, const Value& r);
inline bool operator==(const Value& l, const Value& r) { return Compare(l, r) == 0; }
inline bool operator!=(const Value& l, const Value& r) { return Compare(l, r) != 0; }
inline bool operator<(const Value& l, const Value& r) { return Compare(l, r) == -1; }
inline bool operator>(const Value& l, const Value& r) { return Compare(l, r) == 1; }
inline bool operator<=(const Value& l, const Value& r)
{
    int32_t c = Compare(l, r);
    return c == -1 || c == 0;
}
inline bool operator>=(const Value& l, const Value& r)
{
    int32_t c = Compare(l, r);
    return c == 0 || c == 1;
}

// ---- names ---------------------------------------------------------------------------------------------------

// A variable name; its id is looked up on first use in each loaded game (built-in variables keep their index,
// user variables get theirs from the runner's name table). A name read or written as a global also remembers the
// global object's cell of it, good while the global object's variable map keeps the stamp it had then.
struct Var
{
    const char* name;
    mutable int32_t id = -1;
    mutable uint32_t generation = 0;
    mutable RValue* globalCell = nullptr;
    mutable uint64_t globalStamp = 0; // 0: no cell remembered
    int32_t Id() const
    {
        if (generation != LoadGeneration()) Resolve();
        return id;
    }
    void Resolve() const;
};

// A built-in function by name; its index is looked up on first use in each loaded game.
struct BuiltinName
{
    const char* name;
    mutable int32_t index = -1;
    mutable uint32_t generation = 0;
    int32_t Index() const
    {
        if (generation != LoadGeneration()) Resolve();
        return index;
    }
    void Resolve() const; // an unknown name is a run-time error when called
};

// ---- variable references -------------------------------------------------------------------------------------

// A variable of one object (instance, struct or the global object), optionally one element of its array.
// Reading a variable that was never set gives the unset value (comparing or converting it raises the language's
// errors); built-in variables go to their routines.
class Ref
{
public:
    Ref(ZBObjectBase* object, const Var& name, int32_t arrayIndex = ARRAY_INDEX_NONE)
        : m_object(object), m_name(name), m_index(arrayIndex)
    {
    }
    Value Get() const;
    void Set(const Value& v) const;
    operator Value() const { return Get(); }
    const Ref& operator=(const Value& v) const
    {
        Set(v);
        return *this;
    }
    const Ref& operator=(const Ref& r) const { return *this = r.Get(); }
    const Ref& operator+=(const Value& v) const;
    const Ref& operator-=(const Value& v) const;
    const Ref& operator*=(const Value& v) const;
    const Ref& operator/=(const Value& v) const;
    Value PostIncrement() const; // v++
    Value PostDecrement() const; // v--
    // One element of the variable's array (the write makes the variable an array first).
    Ref operator[](const Value& index) const { return Ref(m_object, m_name, index.I32()); }
    bool operator!() const { return !Get().Bool(); }
    explicit operator bool() const { return Get().Bool(); }
    // Members and elements of the value read from the variable.
    Value Get(const Var& member) const { return Get().Get(member); }
    Value At(int32_t i) const { return Get().At(i); }

private:
    RValue* PlainGlobalCell() const;

    ZBObjectBase* m_object;
    const Var& m_name;
    int32_t m_index;
};

// A variable of whatever a target value names: an instance id, an object index (its first instance to read, all of
// them to write), a struct, self (-1), other (-2), global (-5).
class TargetRef
{
public:
    TargetRef(Value target, const Var& name) : m_target(std::move(target)), m_name(name) {}
    Value Get() const;
    void Set(const Value& v) const;
    operator Value() const { return Get(); }
    const TargetRef& operator=(const Value& v) const
    {
        Set(v);
        return *this;
    }
    const TargetRef& operator+=(const Value& v) const;
    const TargetRef& operator-=(const Value& v) const;
    explicit operator bool() const { return Get().Bool(); }

private:
    Value m_target;
    const Var& m_name;
};

inline ZBObjectBase* AsObject(CInstance* self)
{
    return AsObjectArg(self);
}

// ---- calls ---------------------------------------------------------------------------------------------------

// Calls a built-in function with self and other of the calling code.
class BuiltinCall
{
public:
    BuiltinCall(const BuiltinName& name, CInstance* self, CInstance* other) : m_name(name), m_self(self), m_other(other)
    {
    }
    template <typename... A> Value operator()(const A&... args) const
    {
        Value values[] = {Value(args)..., Value()};
        return Call(values, static_cast<int32_t>(sizeof...(A)));
    }
    Value Call(Value* values, int32_t count) const;

private:
    const BuiltinName& m_name;
    CInstance* m_self;
    CInstance* m_other;
};

// Calls a compiled script of the game directly (the caller's self and other).
class ScriptCall
{
public:
    ScriptCall(CompiledScriptRoutine routine, CInstance* self, CInstance* other)
        : m_routine(routine), m_self(self), m_other(other)
    {
    }
    template <typename... A> Value operator()(const A&... args) const
    {
        Value values[] = {Value(args)..., Value()};
        return Call(values, static_cast<int32_t>(sizeof...(A)));
    }
    Value Call(Value* values, int32_t count) const;

private:
    CompiledScriptRoutine m_routine;
    CInstance* m_self;
    CInstance* m_other;
};

// Calls a method value (or a function id): a bound method runs with its own self, an unbound one with the caller's.
class MethodCall
{
public:
    MethodCall(Value callee, CInstance* self, CInstance* other) : m_callee(std::move(callee)), m_self(self), m_other(other)
    {
    }
    template <typename... A> Value operator()(const A&... args) const
    {
        Value values[] = {Value(args)..., Value()};
        return Call(values, static_cast<int32_t>(sizeof...(A)));
    }
    Value Call(Value* values, int32_t count) const;

private:
    Value m_callee;
    CInstance* m_self;
    CInstance* m_other;
};

// A game script of another script file by its name, resolved once per loaded game: its function id (100000 plus
// the script's index) as a value, which calls like a method running with the caller's self. An unknown name gives
// -1, and calling that is the language's error for an invalid function.
struct ScriptName
{
    const char* name;
    mutable int32_t id = -1;
    mutable uint32_t generation = 0;
    Value Get() const
    {
        if (generation != LoadGeneration()) Resolve();
        return Value(id);
    }
    void Resolve() const;
};

// A built-in function as a value (its function id), as a script writes `room_goto_next` without calling it.
Value BuiltinFunction(const BuiltinName& name);

// The static struct of a compiled script (made on first use); null when the routine is not a script.
ZBObjectBase* StaticsOf(CompiledScriptRoutine routine);

// A method value of a compiled function, bound to `self` (null: unbound).
Value Method(CompiledScriptRoutine routine, ZBObjectBase* self);
inline Value Method(CompiledScriptRoutine routine, CInstance* self)
{
    return Method(routine, AsObjectArg(self));
}

// A struct literal: a new struct with the members in the given order.
Value Struct(std::initializer_list<std::pair<const Var*, Value>> members);
// One member of a struct literal, set on the struct (`self` of the literal's constructor). A literal's keys are
// always members of the struct, also a key named like a built-in variable of the game as a whole (`score`,
// `health` ...), which a plain variable write would send to that built-in.
void SetMember(CInstance* self, const Var& name, const Value& v);
// `new Constructor(args...)`: a new struct run through a constructor script (which starts with
// ConstructorPrologue).
Value NewWith(CompiledScriptRoutine constructor, CInstance* self, CInstance* other, Value* values, int32_t count);
template <typename... A> Value New(CompiledScriptRoutine constructor, CInstance* self, CInstance* other, const A&... args)
{
    Value values[] = {Value(args)..., Value()};
    return NewWith(constructor, self, other, values, static_cast<int32_t>(sizeof...(A)));
}
// The start of a constructor script's body: the new struct gets the constructor's name as its class name and the
// constructor's static struct as its prototype.
void ConstructorPrologue(CInstance* self, const char* frameName, CompiledScriptRoutine constructor);

// A new array of the given elements.
Value Array(std::initializer_list<Value> elements);

// The script's result: stores the value into the result cell and returns the cell.
inline RValue* Return(RValue* result, const Value& value)
{
    RValue_Free(result);
    RValue_Copy(result, value.ptr());
    return result;
}

// The global object and the special targets.
ZBObjectBase* Global();
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
constexpr int32_t kAll = -3;
constexpr int32_t kNoone = -4;
constexpr int32_t kGlobal = -5;

// The circle constant of the game's angle and wave arithmetic (the scripts' pi).
inline constexpr double kPi = std::numbers::pi;

} // namespace game

// ---- the short forms game code uses --------------------------------------------------------------------------

#define GAME_VAR_(n) ([]() -> const ::game::Var& { static const ::game::Var v_{#n}; return v_; }())
#define GAME_BUILTIN_NAME_(n)                                                                                          \
    ([]() -> const ::game::BuiltinName& { static const ::game::BuiltinName b_{#n}; return b_; }())
#define VAR_NAME(n) GAME_VAR_(n)
#define SELF_VAR(n) (::game::Ref(::game::AsObject(self), GAME_VAR_(n)))
#define OTHER_VAR(n) (::game::Ref(::game::AsObject(other), GAME_VAR_(n)))
#define GLOBAL_VAR(n) (::game::Ref(::game::Global(), GAME_VAR_(n)))
#define TARGET_VAR(target, n) (::game::TargetRef(::game::Value(target), GAME_VAR_(n)))
// A static variable of a compiled script.
#define STATIC_VAR(routine, n) (::game::Ref(::game::StaticsOf(routine), GAME_VAR_(n)))
#define CALL_BUILTIN(n) (::game::BuiltinCall(GAME_BUILTIN_NAME_(n), self, other))
#define CALL_SCRIPT(n) (::game::ScriptCall(qil_Script_##n, self, other))
// A script of another script file by name, as a value (SCRIPT_FN) and called with the caller's self.
#define SCRIPT_FN(n)                                                                                                   \
    (([]() -> const ::game::ScriptName& { static const ::game::ScriptName s_{#n}; return s_; }()).Get())
#define CALL_SCRIPT_NAMED(n) (::game::MethodCall(SCRIPT_FN(n), self, other))
// A built-in function as a value.
#define BUILTIN_FN(n) (::game::BuiltinFunction(GAME_BUILTIN_NAME_(n)))
#define CALL_METHOD(value) (::game::MethodCall(::game::Value(value), self, other))
#define ARG(n) (::game::Value(CompiledArgument(argc, args, (n))))
#define ARG_COUNT() (argc)
#define NEW(ctor, ...) (::game::New(qil_Script_##ctor, self, other __VA_OPT__(, ) __VA_ARGS__))
#define MEMBER(n, value) {&GAME_VAR_(n), ::game::Value(value)}
// with (target) { ... }: self and other change for the body and are restored after it.
#define WITH(target) for (CompiledWithLoop with_(self, other, ::game::Value(target).raw()); with_.Next();)
// The first statement of every compiled function (events: self, other; scripts: self, other, result, argc, args).
#define GAME_EVENT(frameName)                                                                                          \
    CompiledFrame frame_(frameName, self);                                                                             \
    (void)other
#define GAME_SCRIPT(frameName)                                                                                         \
    CompiledFrame frame_(frameName, self);                                                                             \
    (void)other;                                                                                                       \
    (void)argc;                                                                                                        \
    (void)args
#define LINE(n) frame_.Line(n)
