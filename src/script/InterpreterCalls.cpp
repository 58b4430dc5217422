// The interpreter's call instruction (built-ins, scripts, extension functions and function values) and its
// with-blocks (pushenv, popenv), which run a block once for every instance, or the struct, a target names.
#include <cstring>

#include "platform/SeamRegistry.h"
#include <unordered_set>
#include <vector>

#include "core/ArgumentFetch.h"
#include "core/CScriptRef.h"
#include "core/GCHeap.h"
#include "core/InstanceWorld.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/StackTrace.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "script/BuiltinFunctions.h"
#include "script/CodeTable.h"
#include "script/CompiledGame.h"
#include "script/EntryPoints.h"
#include "script/InterpreterMachine.h"
#include "script/Scripts.h"
#include "script/VariableAccess.h"

namespace {

// Stays null until VM_SetExtensionCaller installs a function. CallExtension tests for null and
// then leaves undefined as the result of the call.
bool (*g_extensionCaller)(CInstance*, CInstance*, int32_t, int32_t, RValue*, RValue*) = nullptr;
SEAM_REGISTER(g_extensionCaller);

// The n 16-byte arguments at p, as an 8-byte aligned array (moved down by 4 bytes when they are not).
RValue* AlignedArguments(uint8_t* p, int32_t n)
{
    // Stack slots are multiples of 4 bytes, so a misaligned block is exactly 4 off and the 4 bytes
    // it moves into are free stack space below it. With n == 0 nothing is moved and the pointer
    // must not be read through.
    if ((reinterpret_cast<uintptr_t>(p) & 7u) == 0 || n == 0) return reinterpret_cast<RValue*>(p);
    std::memmove(p - 4, p, static_cast<size_t>(VM_VALUE_SLOT * n));
    return reinterpret_cast<RValue*>(p - 4);
}

// After a native call: the arguments are released and the result takes the slot of the deepest one.
uint8_t* PlaceResult(RValue* args, int32_t n, uint8_t* argsStart, RValue* result)
{
    // The arguments have to be released before the store, because the result lands on the slot of
    // the last one.
    for (int32_t i = 0; i < n; ++i)
        RValue_Free(&args[i]);
    // argsStart is the unshifted start of the arguments, so the stack depth comes out right even
    // when AlignedArguments moved them. With n = 3 the result goes to argsStart + 32, which pops
    // two slots; with n = 0 it goes to argsStart - 16, which is a push.
    uint8_t* slot = argsStart + VM_VALUE_SLOT * (n > 0 ? n - 1 : -1);
    VM_StoreValue(slot, *result);
    *result = RValue_MakeUndefined();
    // The slot now owns the result's reference. Clearing the local first means that a later free
    // of it cannot release the same reference again.
    return slot;
}

// Runs one built-in on arguments that stay in their stack slots, then lets PlaceResult swap them
// for the result. The fast form also keeps a null GC owner pushed for the duration of the call.
uint8_t* CallBuiltin(int32_t index, int32_t n, uint8_t* sp, VMExec* exec, bool fast)
{
    RValue* args = AlignedArguments(sp, n);
    // The index may name nothing, as CallById also sends negative ids here. The entry serves only
    // to name the frame, so null is allowed.
    const BuiltinFunctionDef* entry = Code_Function_Entry(index);
    InterpreterBuiltinFrame frame(entry != nullptr ? entry->name : "<unknown built-in>");
    // The built-in may run code that changes the array owner, so the caller's value is put back on
    // the normal path and on the exception path alike.
    const int64_t owner = VM_ArrayOwner;
    RValue result = RValue_MakeUndefined();
    if (fast) GC_PushOwner(nullptr);
    try {
        VM_CallBuiltinArray(AsInstanceArg(exec->self), AsInstanceArg(exec->other), &result, n, index, args);
    } catch (...) {
        // The owner pushed for the fast form must come off before the exception travels on, or the
        // owner stack would stay one entry too deep.
        if (fast) GC_PopOwners(1);
        VM_ArrayOwner = owner;
        RValue_Free(&result);
        throw;
    }
    if (fast) GC_PopOwners(1);
    Arg_ResetStringBuffer();
    VM_ArrayOwner = owner;
    // A script exception has found its handler, so no result may be placed. The stack pointer goes
    // back as it came in, with the arguments neither popped nor released here.
    if (g_PendingException.handlerFound) {
        RValue_Free(&result);
        return sp;
    }
    return PlaceResult(args, n, sp, &result);
}

// A compiled script, called natively with the arguments of the stack (kept apart so that the interpreted
// call's path carries none of its cleanup).
[[gnu::noinline]] uint8_t* CallCompiledScript(CScript* script, int32_t n, uint8_t* sp, VMExec* exec)
{
    RValue* args = AlignedArguments(sp, n);
    RValue result = RValue_MakeUndefined();
    // A compiled routine takes an array of pointers, not an array of values. The pointers lead to
    // the stack slots themselves, so whatever the routine assigns to an argument is what
    // PlaceResult later releases.
    std::vector<RValue*> pointers(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        pointers[static_cast<size_t>(i)] = &args[i];
    ScriptArgumentsScope arguments(n, args);
    script->m_compiledEntry->scriptRoutine(AsInstanceArg(exec->self), AsInstanceArg(exec->other), &result, n,
                                           n > 0 ? pointers.data() : nullptr);
    if (g_PendingException.handlerFound) {
        RValue_Free(&result);
        return sp;
    }
    return PlaceResult(args, n, sp, &result);
}

// A script by id (100000 + index); 499999 takes the id from argument 0.
uint8_t* CallScriptById(int32_t id, int32_t n, uint8_t* sp, VMExec* exec)
{
    // The id travels as an ordinary argument here. With arguments (100003, x, y), the id becomes
    // 100003, sp moves up one slot, n drops from 3 to 2, and script 3 is called with x and y.
    if (id == FUNCTION_ID_EXTENSION_BASE - 1) {
        if (n < 1) {
            VM_ReportError(exec, "call to non-existent script\n");
            // A call leaves one value on the stack, so the failed call pushes undefined to keep
            // the depth the following instructions expect.
            return VM_PushValue(sp, RValue_MakeUndefined());
        }
        RValue first = VM_LoadValue(sp);
        id = RValue_ToInt32(&first);
        RValue_Free(&first);
        sp += VM_VALUE_SLOT;
        --n;
    }
    // An id taken from argument 0 is not sorted again by CallById: anything below the script base
    // gives a null script, which is handed on to VM_CallScript.
    CScript* script = id >= FUNCTION_ID_SCRIPT_BASE ? Script_Get(id - FUNCTION_ID_SCRIPT_BASE) : nullptr;
    if (script != nullptr && script->m_compiledEntry != nullptr && script->m_compiledEntry->scriptRoutine != nullptr)
        return CallCompiledScript(script, n, sp, exec);
    return VM_CallScript(script, n, sp, exec, nullptr, nullptr);
}

uint8_t* CallExtension(int32_t index, int32_t n, uint8_t* sp, VMExec* exec)
{
    // The same contract as for built-ins: the arguments stay on the stack, the callee fills
    // result, and PlaceResult releases the one and stores the other.
    RValue* args = AlignedArguments(sp, n);
    RValue result = RValue_MakeUndefined();
    if (g_extensionCaller != nullptr)
        g_extensionCaller(AsInstanceArg(exec->self), AsInstanceArg(exec->other), index, n, args, &result);
    if (g_PendingException.handlerFound) {
        RValue_Free(&result);
        return sp;
    }
    return PlaceResult(args, n, sp, &result);
}

// Sorts the id by range: 0 to 99999 is a built-in, 100000 to 499999 a script, and from 500000 on
// an extension function counted from 0, so 500002 is extension function 2. The argument count is
// the low 16 bits of the instruction word.
uint8_t* CallById(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const int32_t id = VM_Load<int32_t>(operand);
    const int32_t n = static_cast<int32_t>(word & 0xFFFFu);
    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) return CallBuiltin(id, n, sp, exec, false);
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) return CallScriptById(id, n, sp, exec);
    if (id >= FUNCTION_ID_EXTENSION_BASE) return CallExtension(id - FUNCTION_ID_EXTENSION_BASE, n, sp, exec);
    // An unresolved id: the built-in table reports it.
    return CallBuiltin(id, n, sp, exec, false);
}

// A method value for a function id given as a number; null when the id names nothing callable.
ZBObjectBase* MethodOfId(int32_t index)
{
    if (index >= 0 && index < Code_Function_Count()) {
        const BuiltinFunctionDef* entry = Code_Function_Entry(index);
        return CScriptRef_NewNative(entry->routine, entry->argumentCount, false);
    }
    // The existence test takes the full id, while the lookup takes the index without the base: id
    // 100007 is script 7.
    if (index >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(index)) {
        CScript* script = Script_Get(index - FUNCTION_ID_SCRIPT_BASE);
        if (script->m_compiledEntry != nullptr && script->m_compiledEntry->scriptRoutine != nullptr) {
            RValue method = RValue_MakeUndefined();
            VM_MakeMethod(&method, script->m_compiledEntry->scriptRoutine, nullptr);
            // The local value is not freed, so its object passes to the caller.
            return method.obj;
        }
        // An interpreted script gets a plain function object with only script, prototype and class
        // name filled in here. No self is bound, so CallValue takes self from the stack.
        CScriptRef* f = CScriptRef_New();
        f->m_script = script;
        f->m_prototype = Script_GetMethodPrototype();
        f->m_className = "Function";
        return f;
    }
    return nullptr;
}

// Calls a function held as a value. From the top, the stack holds the function value, the self
// value and then the n arguments. Interpreted code is entered through VM_CallScript and continues
// in the interpreter loop, while other functions run to completion through JS_CallFunctionObject
// and leave their result in place.
uint8_t* CallValue(uint32_t word, uint8_t* sp, VMExec* exec)
{
    const int32_t n = static_cast<int32_t>(word & 0xFFFFu);
    RValue fn = VM_LoadValue(sp);
    const uint32_t k = RValue_Kind(&fn);
    ZBObjectBase* function = nullptr;
    // A number of any kind is read as a function id and wrapped by MethodOfId, so the rest of the
    // method deals with function objects only.
    if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
        const int32_t index = RValue_ToInt32(&fn);
        function = MethodOfId(index);
        if (function == nullptr) {
            VM_ThrowError("attempting to call invalid function with script index %d", index);
            return sp + VM_VALUE_SLOT;
        }
    } else if (k == KIND_OBJECT && fn.obj != nullptr) {
        function = fn.obj;
    }
    if (function == nullptr || function->m_kind != OBJECT_KIND_SCRIPTREF) {
        if (k == KIND_UNSET)
            JS_ThrowReferenceError("Invalid callv target");
        else
            JS_ThrowTypeError("Invalid callv target #2");
        VM_ReleaseSlot(sp);
        return sp + VM_VALUE_SLOT;
    }
    auto* f = static_cast<CScriptRef*>(function);
    // A function object is callable only if it has a script, a native routine or a compiled
    // routine.
    if (f->m_script == nullptr && f->m_nativeRoutine == nullptr && f->m_compiledRoutine == nullptr) {
        JS_ThrowTypeError("Invalid callv target #1");
        VM_ReleaseSlot(sp);
        return sp + VM_VALUE_SLOT;
    }
    // Self: a bound object, else the self value of the stack.
    RValue selfValue = VM_LoadValue(sp + VM_VALUE_SLOT);
    ZBObjectBase* self = nullptr;
    bool found = true;
    if (RValue_Kind(&f->m_boundSelf) == KIND_OBJECT && f->m_boundSelf.obj != nullptr) {
        self = f->m_boundSelf.obj;
    } else if (RValue_Kind(&selfValue) == KIND_OBJECT || RValue_Kind(&selfValue) == KIND_PTR) {
        self = selfValue.obj;
    } else {
        // A numeric self is -1 for the current self, -2 for the current other, otherwise an
        // instance id. If that finds nothing and the number is below 100000, it is tried as an
        // object index: 5 then means the first instance of object 5.
        const int32_t target = RValue_ToInt32(&selfValue);
        self = target == -1 ? exec->self : target == -2 ? exec->other : AsObjectArg(Instance_FindById(target));
        if (self == nullptr && target >= 0 && target < FUNCTION_ID_SCRIPT_BASE) {
            CInstance* first = Instance_FindFirstOfId(target);
            self = AsObjectArg(first);
        }
        if (self == nullptr) {
            // With no such instance a script function still runs, with the caller's self. Other
            // functions raise an error below.
            found = false;
            self = exec->self;
        }
    }
    if (!found && f->m_script == nullptr) {
        VM_ThrowError("Unable to get object for index %d\n", RValue_ToInt32(&selfValue));
        return sp;
    }
    // The function value and self slots are dropped; the arguments stay in place.
    GCOwnerScope keep(function);
    // Two 16-byte slots, the function value and self, lie above the arguments. Both were loaded
    // into locals earlier, so their slots may be overwritten from here on.
    uint8_t* argStart = sp + 32;
    CCode* code = f->m_script != nullptr ? f->m_script->GetCode() : nullptr;
    // A script without any code to interpret falls through to the object model's call at the end.
    if (f->m_script != nullptr && code != nullptr && (code->m_vmCode != nullptr || code->m_bytecode != nullptr)) {
        ZBObjectBase* locals = nullptr;
        if ((code->m_codeFlags & CODE_FLAG_NO_LOCALS) == 0) {
            locals = VM_NewLocals(code->m_localsCount);
            if (RValue_Kind(&f->m_scope) == KIND_OBJECT && f->m_scope.obj != nullptr) {
                // The captured scope becomes the prototype of the locals, so a name missing from
                // the locals is looked up in the enclosing scope. The reference is stored directly
                // into a heap object, hence the write barrier.
                locals->m_prototype = f->m_scope.obj;
                GC_WriteBarrier(locals, f->m_scope.obj);
            }
        }
        int32_t count = n;
        const double declared = JS_DeclaredLength(function);
        // Only a length from 1 to 65535 counts. A NaN fails both tests and gives 0, which means no
        // padding.
        const int32_t length = declared > 0 && declared < 65536 ? static_cast<int32_t>(declared) : 0;
        uint8_t* top = argStart + VM_VALUE_SLOT * n;
        if (length > n && length < 0x10000) {
            // Missing arguments up to the declared length become undefined (the given ones move down).
            uint8_t* moved = top - VM_VALUE_SLOT * length;
            if (moved - exec->block < VM_STACK_HEADROOM) {
                // Growing the stack can move it, so each pointer into it is worked out again from
                // the new sp.
                sp = VM_EnsureStack(exec, sp, VM_STACK_HEADROOM + VM_VALUE_SLOT * length);
                argStart = sp + 32;
                top = argStart + VM_VALUE_SLOT * n;
                moved = top - VM_VALUE_SLOT * length;
            }
            std::memmove(moved, argStart, static_cast<size_t>(VM_VALUE_SLOT * n));
            for (int32_t i = n; i < length; ++i)
                VM_StoreValue(moved + VM_VALUE_SLOT * i, RValue_MakeUndefined());
            argStart = moved;
            count = length;
        }
        ZBObjectBase* argumentsObject = nullptr;
        if ((code->m_codeFlags & CODE_FLAG_USES_ARGUMENTS) != 0) {
            RValue made = RValue_MakeUndefined();
            RValue* args = AlignedArguments(argStart, count);
            // The values may just have moved down 4 bytes, so the call must start from the new
            // address.
            argStart = reinterpret_cast<uint8_t*>(args);
            JS_CreateArgumentsObject(&made, function, count, args, false);
            if (RValue_Kind(&made) == KIND_OBJECT) argumentsObject = made.obj;
        }
        RValue_Free(&fn);
        RValue_Free(&selfValue);
        uint8_t* result = VM_CallScript(f->m_script, count, argStart, exec, locals, argumentsObject);
        // True only if VM_CallScript really entered the callee. The code pointer alone would not
        // prove it when a function calls itself, so the call record is compared as well. Self is
        // set here because VM_CallScript is not given one; without entry the caller's self must
        // stay.
        if (exec->code == code && exec->callRecord == result) {
            // The call owns a locals object it made, unless the code says its locals outlive the call.
            exec->localsShared = (code->m_codeFlags & CODE_FLAG_LOCALS_OUTLIVE) != 0 || locals == nullptr ? 1 : 0;
            exec->self = self;
        }
        return result;
    }
    // Native and compiled function objects through the object model's call.
    RValue* args = AlignedArguments(argStart, n);
    RValue result = RValue_MakeUndefined();
    JS_CallFunctionObject(self, exec->other, &result, function, n, args);
    RValue_Free(&fn);
    RValue_Free(&selfValue);
    if (g_PendingException.handlerFound) {
        RValue_Free(&result);
        return sp;
    }
    // Counting from argStart also drops the function and self slots. With no arguments the result
    // takes the old self slot, at sp + 16.
    return PlaceResult(args, n, argStart, &result);
}

} // namespace

void VM_SetExtensionCaller(bool (*caller)(CInstance* self, CInstance* other, int32_t index, int32_t argc,
                                          RValue* args, RValue* result))
{
    g_extensionCaller = caller;
}

// The instruction has two forms: an int type with an operand carries the id of the function, a
// variable type finds the function on the stack. Any other type is reported and leaves the stack
// alone.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    const uint32_t type = VM_Type1(word);
    if (type == VM_TYPE_INT && (word & VM_OPERAND_FLAG) != 0) return CallById(word, sp, operand, exec);
    if (type == VM_TYPE_VARIABLE) return CallValue(word, sp, exec);
    VM_ReportError(exec, "DoCall :: Execution Engine type error");
    return sp;
}

// Skips the checks of DoCall and CallById, so the operand must already be known to be a built-in's
// id.
uint8_t* VM_FastCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    return CallBuiltin(VM_Load<int32_t>(operand), static_cast<int32_t>(word & 0xFFFFu), sp, exec, true);
}

// As above, for an operand known to be a script's id.
uint8_t* VM_FastCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    return CallScriptById(VM_Load<int32_t>(operand), static_cast<int32_t>(word & 0xFFFFu), sp, exec);
}

// ---- with-blocks ----

namespace {

// Marks the array form of the pass list. It can be confused neither with the 0 that ends a list
// nor with an instance pointer.
constexpr uint64_t kArrayState = ~uint64_t{0};

uint8_t* PushWord(uint8_t* sp, uint64_t w)
{
    sp -= 8;
    VM_Store<uint64_t>(sp, w);
    return sp;
}

uint64_t WordOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

ZBObjectBase* ObjectOfWord(uint64_t w)
{
    return reinterpret_cast<ZBObjectBase*>(static_cast<uintptr_t>(w));
}

// Offsets count 4-byte words from the start of the branching instruction: an offset of 6 lands 24
// bytes on. The instruction index must be refreshed whenever position changes.
void BranchToEnd(VMExec* exec, uint32_t word)
{
    exec->position = exec->instructionStart + VM_BranchOffset(word) * 4;
    VM_SetInstructionIndex(exec);
}

struct Collector
{
    IInstanceWorld* world;
    std::vector<CInstance*> found;
    // An instance can turn up in the main walk and again in a pending list. The set keeps it from
    // getting two passes, while the vector keeps the order.
    std::unordered_set<CInstance*> seen;
    int32_t objectIndex = -1; // the pending lists: exactly this object index
};

bool CollectActive(CInstance* instance, void* context)
{
    auto* c = static_cast<Collector*>(context);
    // Returns true for skipped instances too, so that the walk goes on. An inactive instance is
    // not entered in the set.
    if (!Instance_IsActive(instance) || !c->seen.insert(instance).second) return true;
    c->found.push_back(instance);
    return true;
}

bool CollectPending(CInstance* instance, void* context)
{
    auto* c = static_cast<Collector*>(context);
    if (c->world->ObjectIndexOf(instance) != c->objectIndex) return true;
    return CollectActive(instance, context);
}

} // namespace

// Saves self and other, chooses the instances, and enters the block with the first one as self and
// the previous self as other. DoPopEnv relies on the layout left here, from the top: the pass
// list, then the saved other, then the saved self. The list is 0, or one instance and 0, or the
// marker, end and start of an array. It is fixed before the first pass, so instances the block
// creates do not join.
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    ZBObjectBase* previousSelf = exec->self;
    ZBObjectBase* previousOther = exec->other;
    if ((word & 0x00800000u) != 0) {
        // Struct form: the value's slot becomes the saved pair.
        RValue v = VM_LoadValue(sp);
        if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) {
            VM_ReportError(exec, "FOo");
            RValue_Free(&v);
            // Even a failed target leaves the saved pair and an empty list, so that popenv at the
            // branch target can unwind as usual.
            VM_Store<uint64_t>(sp, WordOf(previousOther));
            VM_Store<uint64_t>(sp + 8, WordOf(previousSelf));
            BranchToEnd(exec, word);
            return PushWord(sp, 0);
        }
        exec->self = v.obj;
        exec->other = previousSelf;
        VM_Store<uint64_t>(sp, WordOf(previousOther));
        VM_Store<uint64_t>(sp + 8, WordOf(previousSelf));
        return PushWord(sp, 0);
    }
    int32_t target = VM_Load<int32_t>(sp);
    sp += 4;
    ZBObjectBase* targetObject = nullptr;
    // -9 says that the real target is a value in the next slot: an object reference, or something
    // converted to a number and then treated like a direct target.
    if (target == -9) {
        RValue v = VM_LoadValue(sp);
        sp += VM_VALUE_SLOT;
        const uint32_t k = RValue_Kind(&v);
        if (k == KIND_OBJECT && v.obj != nullptr) {
            targetObject = v.obj;
        } else if (k == KIND_REAL || k == KIND_STRING || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
            target = RValue_ToInt32(&v);
        } else {
            RValue_Free(&v);
            VM_ThrowError("invalid with reference");
            // -4 passes the switch untouched and is refused by the range test further down, so the
            // block runs no pass.
            target = -4;
        }
        RValue_Free(&v);
    }
    sp = PushWord(sp, WordOf(previousSelf));
    sp = PushWord(sp, WordOf(previousOther));
    // Skipping the block still needs the 0 word, because the popenv that is reached pops a list
    // before it restores the pair.
    auto noPass = [&]() {
        BranchToEnd(exec, word);
        return PushWord(sp, 0);
    };
    if (targetObject != nullptr) {
        exec->self = targetObject;
        exec->other = previousSelf;
        return PushWord(sp, 0);
    }
    IInstanceWorld* world = Instance_World();
    switch (target) {
    case -1:
    // Self stays as it is and only other changes, so inside the block both name the same instance.
    case -6: exec->other = previousSelf; return PushWord(sp, 0);
    case -2:
        exec->self = previousOther;
        exec->other = previousSelf;
        return PushWord(sp, 0);
    case -5: VM_ReportError(exec, "Cannot use global in with statement"); return noPass();
    case -7: VM_ReportError(exec, "Cannot use local in with statement"); return noPass();
    default: break;
    }
    // From 100000 on a number is an instance id and gives at most one pass. Below that it is an
    // object index.
    if (target >= 100000) {
        CInstance* instance = world != nullptr ? world->FindById(target) : nullptr;
        if (instance == nullptr || !Instance_IsActive(instance)) return noPass();
        exec->self = AsObjectArg(instance);
        exec->other = previousSelf;
        return PushWord(sp, 0);
    }
    // -3, which stands for all instances of the room, is the only negative target that gets past
    // this line.
    if (world == nullptr || (target != -3 && (target < 0 || !world->ObjectExists(target)))) return noPass();
    Collector c{world, {}, {}, target};
    if (target == -3) {
        if (world->HasRoom()) world->ForEachRoomInstance(CollectActive, &c);
    } else {
        world->ForEachWithDescendants(target, CollectActive, &c);
        // Instances waiting for an object change or for activation are added from their own lists.
        // Those already found are dropped by the set.
        world->ForEachPendingObjectChange(CollectPending, &c);
        world->ForEachPendingActivation(CollectPending, &c);
    }
    const size_t count = c.found.size();
    if (count == 0) return noPass();
    exec->other = previousSelf;
    if (count == 1) {
        exec->self = AsObjectArg(c.found[0]);
        return PushWord(sp, 0);
    }
    // Two instances need no allocation. The first runs now, and the second lies above the 0 that
    // ends the list.
    if (count == 2) {
        exec->self = AsObjectArg(c.found[0]);
        sp = PushWord(sp, 0);
        return PushWord(sp, WordOf(c.found[1]));
    }
    // Three or more: the array holds null, then all but the last, which runs first.
    auto** array = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * count, false));
    array[0] = nullptr;
    for (size_t i = 0; i + 1 < count; ++i)
        array[i + 1] = c.found[i];
    exec->self = AsObjectArg(c.found[count - 1]);
    sp = PushWord(sp, WordOf(array));
    sp = PushWord(sp, WordOf(array + count));
    return PushWord(sp, kArrayState);
}

// Runs at the end of each pass, and also when the block is left early. It takes the next instance
// off the list and branches back, or drops the list and restores the saved pair.
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const bool leave = ((word >> 16) & 0xFFu) == 0xF0u;
    ZBObjectBase* next = nullptr;
    uint64_t top = VM_Load<uint64_t>(sp);
    if (top == kArrayState) {
        auto** end = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(VM_Load<uint64_t>(sp + 8)));
        auto** start = reinterpret_cast<CInstance**>(static_cast<uintptr_t>(VM_Load<uint64_t>(sp + VM_VALUE_SLOT)));
        if (!leave) {
            // end points one past the next instance and is written back to the stack for the
            // following pass. Reaching the null in element 0 ends the loop.
            --end;
            next = AsObjectArg(*end);
            VM_Store<uint64_t>(sp + 8, WordOf(end));
        }
        // On an early exit the rest of the array is never visited, so it has to be freed here as
        // well. The 24 bytes are the marker, end and start.
        if (leave || next == nullptr) {
            MM_FREE(start);
            sp += 24;
            next = nullptr;
        }
    } else if (leave) {
        // An early exit can find one waiting instance above the 0, so everything down to and
        // including the 0 is popped.
        while (VM_Load<uint64_t>(sp) != 0)
            sp += 8;
        sp += 8;
    } else {
        next = ObjectOfWord(top);
        sp += 8;
    }
    if (next != nullptr) {
        // Only self changes between passes; other keeps the value pushenv gave it.
        exec->self = next;
        exec->position = exec->instructionStart + VM_BranchOffset(word) * 4;
        VM_SetInstructionIndex(exec);
        return sp;
    }
    // The list is gone, so the saved other is on top with the saved self 8 bytes deeper.
    exec->other = ObjectOfWord(VM_Load<uint64_t>(sp));
    exec->self = ObjectOfWord(VM_Load<uint64_t>(sp + 8));
    return sp + VM_VALUE_SLOT;
}
