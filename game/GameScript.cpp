/*
 * Carries out the script values, cached names, variable references and calls that game code uses,
 * on top of the runner's RValue and variable routines. A name looks up its id when its stored
 * generation differs from the current one, so BeginLoadGeneration makes the ids cached before it
 * stale. A Ref reads and writes through ReadVariable and WriteVariable, with a shortcut to the
 * remembered cell for plain globals. Calls pass pointers into the caller's array of Values and
 * hand back the result as an owned Value.
 */
#include "GameScript.h"

#include <cmath>
#include <memory>

#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/RunTimeError.h"
#include "core/StringValues.h"
#include "core/ValueOperators.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "script/BuiltinFunctions.h"
#include "core/BuiltinVariables.h"
#include "script/Scripts.h"
#include "script/VariableAccess.h"

namespace game {

namespace {
// Starts at 1 because names start at generation 0, so the first use of a name resolves it.
uint32_t g_generation = 1;

// Built-in variables that are not instance variables (current_time, room, delta_time ...) answer through their
// routines whatever object asks.
bool IsGlobalBuiltIn(int32_t id)
{
    // The range is half open: ids below the instance count belong to the object, and ids from the
    // limit up are not treated as built-in.
    return id >= Variable_BuiltIn_InstanceCount() && id < BUILTIN_VARIABLE_ID_LIMIT;
}

// Gives an owned copy of the variable. A failed lookup becomes the unset value unless it left a
// pending index error, which is raised instead.
Value ReadVariable(ZBObjectBase* object, int32_t id, int32_t index)
{
    Value out = Value::Unset();
    if (IsGlobalBuiltIn(id)) {
        if (!Variable_GetBuiltIn(AsInstanceArg(object), id, index, out.ptr()))
            VM_ThrowError("unable to read built in variable %s", Variable_BuiltIn_Name(id));
        return out;
    }
    if (!Variable_GetOfObject(object, id, index, out.ptr(), false, false)) {
        // A variable never set reads as unset; an element outside the array is the language's error.
        if (g_PendingIndexError.pending) {
            // The error is copied before it is cleared because the message still needs its index
            // and length. Clearing it keeps a later failed read from reporting it again.
            PendingIndexError e = g_PendingIndexError;
            Array_ClearPendingIndexError();
            VM_ThrowError("index out of bounds request %d maximum size is %d", e.index, static_cast<int32_t>(e.length));
        }
        // The failed lookup may have left something in the value, so it is released before the raw
        // cell is overwritten.
        RValue_Free(out.ptr());
        out.raw() = RValue_MakeOfKind(KIND_UNSET);
    }
    return out;
}

void WriteVariable(ZBObjectBase* object, int32_t id, int32_t index, const Value& v)
{
    if (IsGlobalBuiltIn(id)) {
        if (!Variable_SetBuiltIn(AsInstanceArg(object), id, index, v.ptr()))
            VM_ThrowError("unable to set built in variable %s\n", Variable_BuiltIn_Name(id));
        return;
    }
    Variable_SetOfObject(object, id, index, v.ptr());
}

// The argument pointers of a call: on the stack for up to 16 values, else on the heap.
class ArgumentPointers
{
public:
    // The pointers lead into the caller's values, which must outlive this object; a callee that
    // writes to an argument changes the caller's Value.
    ArgumentPointers(Value* values, int32_t count)
    {
        m_args = m_local;
        // 16 arguments still fit the local array; 17 take the heap.
        if (count > 16) {
            m_many.reset(new RValue*[static_cast<size_t>(count)]);
            m_args = m_many.get();
        }
        for (int32_t i = 0; i < count; ++i)
            m_args[i] = values[i].ptr();
    }
    RValue** get() { return m_args; }

private:
    RValue* m_local[16];
    // Points either into this object's own m_local or at m_many, so the object has to stay where
    // it was built.
    RValue** m_args;
    std::unique_ptr<RValue*[]> m_many;
};

Value CallScriptRoutine(CompiledScriptRoutine routine, CInstance* self, CInstance* other, Value* values, int32_t count)
{
    ArgumentPointers args(values, count);
    // Starts undefined, so a routine that stores no result returns undefined.
    Value result;
    routine(self, other, result.ptr(), count, args.get());
    return result;
}
} // namespace

uint32_t LoadGeneration()
{
    return g_generation;
}

// Makes cached ids stale without visiting the names: one resolved in generation 1 sees 2 at its
// next use and looks itself up again.
void BeginLoadGeneration()
{
    ++g_generation;
}

// ---- Value ---------------------------------------------------------------------------------------------------

Value::Value(const char* text) : m_v(RValue_MakeUndefined())
{
    RValue_SetString(&m_v, text != nullptr ? text : "");
}

Value& Value::operator=(const Value& v)
{
    if (this != &v) {
        // The new value is copied before the old one is freed, so the assignment still works when
        // v depends on something the old value holds.
        RValue keep = RValue_MakeUndefined();
        RValue_Copy(&keep, &v.m_v);
        RValue_Free(&m_v);
        m_v = keep;
    }
    return *this;
}

Value& Value::operator=(Value&& v) noexcept
{
    if (this != &v) {
        RValue_Free(&m_v);
        m_v = v.m_v;
        // The reference has moved here; leaving the source undefined keeps its destructor from
        // releasing it a second time.
        v.m_v = RValue_MakeUndefined();
    }
    return *this;
}

Value Value::Int32(int32_t i)
{
    return Adopt(RValue_MakeInt32(i));
}

Value Value::Int64(int64_t i)
{
    return Adopt(RValue_MakeInt64(i));
}

Value Value::Unset()
{
    return Adopt(RValue_MakeOfKind(KIND_UNSET));
}

Value Value::Adopt(RValue raw)
{
    Value v;
    // The fresh value is undefined and holds nothing to free. No copy is made, so the caller must
    // not free raw afterwards.
    v.m_v = raw;
    return v;
}

bool Value::IsStruct() const
{
    return Kind() == KIND_OBJECT && m_v.obj != nullptr && m_v.obj->m_kind != OBJECT_KIND_SCRIPTREF;
}

bool Value::IsMethod() const
{
    return Kind() == KIND_OBJECT && m_v.obj != nullptr && m_v.obj->m_kind == OBJECT_KIND_SCRIPTREF;
}

bool Value::IsNumber() const
{
    uint32_t k = Kind();
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
}

const char* Value::Text() const
{
    // The pointer leads into the string this value holds, so don't keep it once the value is
    // changed or destroyed.
    return (Kind() == KIND_STRING && m_v.str != nullptr) ? m_v.str->Text() : "";
}

Value Value::At(int32_t index) const
{
    RValue* element = RValue_ArrayElementChecked(const_cast<RValue*>(&m_v), index);
    // A missing element reads as undefined, whereas a variable never set reads as unset.
    return element != nullptr ? Value(*element) : Value();
}

void Value::SetAt(int32_t index, const Value& element)
{
    // Only negative indexes are refused here; one past the end is left to RValue_SetArrayElement.
    if (index < 0) VM_ThrowError("index out of bounds request %d maximum size is %d", index, 0);
    RValue_SetArrayElement(&m_v, element.ptr(), nullptr, index);
}

int32_t Value::Length() const
{
    return (Kind() == KIND_ARRAY && m_v.arr != nullptr) ? static_cast<int32_t>(m_v.arr->m_length) : 0;
}

Value Value::Get(const Var& name) const
{
    // A value that is not an object, such as a number naming a target, goes through the target
    // lookup; an object goes to ReadVariable, which also handles built-ins and index errors.
    if (Kind() != KIND_OBJECT || m_v.obj == nullptr) {
        Value out = Value::Unset();
        Variable_GetOfTarget(&m_v, name.Id(), ARRAY_INDEX_NONE, out.ptr(), false, false);
        return out;
    }
    return ReadVariable(m_v.obj, name.Id(), ARRAY_INDEX_NONE);
}

// Const because the write goes to the object the value names, not to the value itself.
void Value::Set(const Var& name, const Value& v) const
{
    if (Kind() != KIND_OBJECT || m_v.obj == nullptr) {
        Variable_SetOfTarget(&m_v, name.Id(), ARRAY_INDEX_NONE, v.ptr());
        return;
    }
    WriteVariable(m_v.obj, name.Id(), ARRAY_INDEX_NONE, v);
}

Value& Value::operator+=(const Value& r)
{
    RValue_AddAssign(&m_v, &r.m_v);
    return *this;
}

Value& Value::operator-=(const Value& r)
{
    RValue_SubAssign(&m_v, &r.m_v);
    return *this;
}

Value& Value::operator*=(const Value& r)
{
    RValue_MulAssign(&m_v, &r.m_v);
    return *this;
}

Value& Value::operator/=(const Value& r)
{
    RValue_DivAssign(&m_v, &r.m_v);
    return *this;
}

Value& Value::operator%=(const Value& r)
{
    RValue_ModAssign(&m_v, &r.m_v);
    return *this;
}

Value Value::PostIncrement()
{
    Value old;
    RValue_PostIncrement(&m_v, old.ptr());
    return old;
}

Value operator+(const Value& l, const Value& r)
{
    // Working on a copy leaves l unchanged; the other binary operators below do the same.
    Value out(l);
    return out += r;
}

Value operator-(const Value& l, const Value& r)
{
    Value out(l);
    return out -= r;
}

Value operator*(const Value& l, const Value& r)
{
    Value out(l);
    return out *= r;
}

Value operator/(const Value& l, const Value& r)
{
    Value out(l);
    return out /= r;
}

Value operator%(const Value& l, const Value& r)
{
    Value out(l);
    return out %= r;
}

Value Div(const Value& l, const Value& r)
{
    double d = r.Real();
    if (d == 0) VM_ThrowError("DoConv :: Divide by zero");
    double q = l.Real() / d;
    // Rounds toward zero: 7 div 2 is 3.5 and gives 3, -7 div 2 is -3.5 and gives -3. The division
    // is done in doubles and the result is a real, so int64 operands beyond 2^53 can lose digits.
    return Value(q < 0 ? std::ceil(q) : std::floor(q));
}

// The header's operators build on this result: for a pair that cannot be ordered (-2), != is true
// and the other five are false.
int32_t Compare(const Value& l, const Value& r)
{
    return RValue_Compare(l.ptr(), r.ptr(), g_MathEpsilon, true);
}

// ---- names ---------------------------------------------------------------------------------------------------

void Var::Resolve() const
{
    id = Code_Variable_GetId(name);
    generation = LoadGeneration();
    // The remembered cell belonged to the earlier game's variable map, so it is dropped together
    // with the id.
    globalCell = nullptr;
    globalStamp = 0;
}

void BuiltinName::Resolve() const
{
    int32_t found = -1;
    // A name not found is kept as -1 for the whole generation, without a new search at each use;
    // BuiltinCall::Call raises the error.
    index = Code_Function_Find(name, &found) ? found : -1;
    generation = LoadGeneration();
}

void ScriptName::Resolve() const
{
    id = Script_FindByShortName(name);
    generation = LoadGeneration();
}

Value BuiltinFunction(const BuiltinName& name)
{
    return Value(name.Index());
}

ZBObjectBase* StaticsOf(CompiledScriptRoutine routine)
{
    CScript* script = Script_FindByFunction(routine);
    return script != nullptr ? script->GetStaticObject() : nullptr;
}

// ---- references ----------------------------------------------------------------------------------------------

// The global object's own cell of a whole (not indexed) user variable when it holds a value that is read and
// written by copy (neither an array nor an object, which go through the runner's full access); else null. The cell
// is looked up once and remembered in the name until the global object's variable map takes a new stamp (a
// variable removed, the variables cleared, a new map), so a global read or write costs no map lookup.
RValue* Ref::PlainGlobalCell() const
{
    if (m_index != ARRAY_INDEX_NONE || m_object == nullptr || m_object != Global()) return nullptr;
    // Must come before the stamp test: after a load, Id() resolves the name again and resets
    // globalStamp, without which an old cell could be taken for a current one.
    const int32_t id = m_name.Id();
    const CVariableMap* map = m_object->m_variables;
    if (map == nullptr || m_object->m_slots != nullptr) return nullptr;
    if (m_name.globalStamp != map->Stamp()) {
        // Checked only when no current cell is remembered, since a cell is stored only after its
        // id has passed.
        if (id < 0 || IsGlobalBuiltIn(id)) return nullptr;
        RValue* cell = map->Find(id);
        if (cell == nullptr) return nullptr;
        m_name.globalCell = cell;
        m_name.globalStamp = map->Stamp();
    }
    // The kind is tested at every use because the same cell may have come to hold an array or
    // object since it was remembered.
    return Variable_IsPlainValue(m_name.globalCell) ? m_name.globalCell : nullptr;
}

Value Ref::Get() const
{
    if (const RValue* cell = PlainGlobalCell()) return Value(*cell);
    return ReadVariable(m_object, m_name.Id(), m_index);
}

void Ref::Set(const Value& v) const
{
    // Writing in place needs both the new value and the one in the cell to be plain. A global that
    // does not exist yet has no cell, so its first write also goes through WriteVariable.
    if (Variable_IsPlainValue(v.ptr())) {
        if (RValue* cell = PlainGlobalCell()) {
            RValue_Copy(cell, v.ptr());
            return;
        }
    }
    WriteVariable(m_object, m_name.Id(), m_index, v);
}

const Ref& Ref::operator+=(const Value& v) const
{
    // One read, one operation, one write: a built-in variable therefore runs its get routine and
    // then its set routine. The other compound operators follow the same steps.
    Value now = Get();
    now += v;
    Set(now);
    return *this;
}

const Ref& Ref::operator-=(const Value& v) const
{
    Value now = Get();
    now -= v;
    Set(now);
    return *this;
}

const Ref& Ref::operator*=(const Value& v) const
{
    Value now = Get();
    now *= v;
    Set(now);
    return *this;
}

const Ref& Ref::operator/=(const Value& v) const
{
    Value now = Get();
    now /= v;
    Set(now);
    return *this;
}

Value Ref::PostIncrement() const
{
    Value now = Get();
    Value old = now.PostIncrement();
    Set(now);
    return old;
}

Value Ref::PostDecrement() const
{
    Value now = Get();
    // The old value is copied first, as the subtraction changes now in place.
    Value old(now);
    now -= Value(1);
    Set(now);
    return old;
}

Value TargetRef::Get() const
{
    if (m_target.IsStruct()) return m_target.Get(m_name);
    Value out = Value::Unset();
    // An instance id or an object index: the instance's own variables and its built-in ones (x, y, id ...).
    if (m_target.IsNumber() && (m_target.Real() >= 0 || m_target.I32() == kAll)) {
        VM_GetInstanceVariable(m_target.I32(), m_name.Id(), ARRAY_INDEX_NONE, out.ptr());
        return out;
    }
    // Takes the remaining targets, such as -1, -2 and -5, while 0, 100005 or -3 took the branch
    // above.
    Variable_GetOfTarget(m_target.ptr(), m_name.Id(), ARRAY_INDEX_NONE, out.ptr(), false, false);
    return out;
}

void TargetRef::Set(const Value& v) const
{
    if (m_target.IsStruct()) {
        m_target.Set(m_name, v);
        return;
    }
    // Numbers from 100000 up are taken as instance ids: 100005 is looked up, and a write to a
    // missing or destroyed instance is dropped silently. A smaller number, such as object index 7,
    // goes to Variable_SetOfTarget.
    if (m_target.IsNumber() && m_target.Real() >= 100000) {
        CInstance* instance = Instance_FindById(m_target.I32());
        if (instance != nullptr && !Instance_IsDestroyed(instance))
            WriteVariable(AsObjectArg(instance), m_name.Id(), ARRAY_INDEX_NONE, v);
        return;
    }
    Variable_SetOfTarget(m_target.ptr(), m_name.Id(), ARRAY_INDEX_NONE, v.ptr());
}

const TargetRef& TargetRef::operator+=(const Value& v) const
{
    Set(Get() + v);
    return *this;
}

const TargetRef& TargetRef::operator-=(const Value& v) const
{
    Set(Get() - v);
    return *this;
}

// ---- calls ---------------------------------------------------------------------------------------------------

Value BuiltinCall::Call(Value* values, int32_t count) const
{
    int32_t index = m_name.Index();
    // An unknown name is reported only here, when it is called, so merely naming it raises
    // nothing.
    if (index < 0) VM_ThrowError("unknown built-in function %s", m_name.name);
    ArgumentPointers args(values, count);
    Value result;
    VM_CallBuiltin(m_self, m_other, result.ptr(), count, index, args.get());
    return result;
}

Value ScriptCall::Call(Value* values, int32_t count) const
{
    return CallScriptRoutine(m_routine, m_self, m_other, values, count);
}

Value MethodCall::Call(Value* values, int32_t count) const
{
    ArgumentPointers args(values, count);
    Value result;
    VM_CallMethod(m_self, m_other, result.ptr(), count, m_callee.ptr(), args.get());
    return result;
}

Value Method(CompiledScriptRoutine routine, ZBObjectBase* self)
{
    Value out;
    VM_MakeMethod(out.ptr(), routine, self);
    return out;
}

namespace {

// Stores a struct literal's member. An id that WriteVariable would send to a global built-in is
// written straight into the object's own variable instead.
void StoreMember(ZBObjectBase* object, int32_t id, const Value& v)
{
    if (!IsGlobalBuiltIn(id)) {
        WriteVariable(object, id, ARRAY_INDEX_NONE, v);
        return;
    }
    // The scope has to last until the cell is written, since this path bypasses
    // Variable_SetOfObject.
    GCOwnerScope owner(object);
    RValue* cell = object->FindOrAllocVar(id);
    RValue_SetArrayElement(cell, v.ptr(), nullptr, ARRAY_INDEX_NONE);
}

} // namespace

Value Struct(std::initializer_list<std::pair<const Var*, Value>> members)
{
    Value out;
    RValue_InitNewObject(out.ptr());
    for (const auto& [name, value] : members)
        StoreMember(out.raw().obj, name->Id(), value);
    return out;
}

void SetMember(CInstance* self, const Var& name, const Value& v)
{
    StoreMember(AsObjectArg(self), name.Id(), v);
}

Value NewWith(CompiledScriptRoutine constructor, CInstance* self, CInstance* other, Value* values, int32_t count)
{
    (void)self;
    Value made;
    RValue_InitNewObject(made.ptr());
    // The new struct runs as the constructor's self, and made keeps hold of it meanwhile. Whatever
    // the constructor returns is discarded, so the result is the struct itself.
    CallScriptRoutine(constructor, AsInstanceArg(made.raw().obj), other, values, count);
    return made;
}

void ConstructorPrologue(CInstance* self, const char* frameName, CompiledScriptRoutine constructor)
{
    ZBObjectBase* object = AsObjectArg(self);
    VM_SetClassName(object, frameName);
    CScript* script = Script_FindByFunction(constructor);
    // A routine that is not a known script leaves the prototype alone, though the class name has
    // been set by then.
    if (script != nullptr) VM_SetPrototype(object, script->GetStaticObject());
}

Value Array(std::initializer_list<Value> elements)
{
    Value out;
    // Made an array up front, so an empty list gives an empty array and not undefined.
    RValue_MakeNewArray(out.ptr());
    int32_t i = 0;
    for (const Value& e : elements)
        out.SetAt(i++, e);
    return out;
}

ZBObjectBase* Global()
{
    return GC_GetGlobalObject();
}

} // namespace game
