// The timer library: frame timers, millisecond timers and triggers that call a callback with stored arguments in
// the scope of the instance that made them. Every timer is a record in the global list __timer_list, kept in
// creation order (and so in increasing id order); scripts refer to a timer by the id its constructor returns.
#include "GameFunctions.h"
#include "GameScript.h"

#include "core/RunTimeError.h"
#include "room/InstanceOperations.h"
#include "script/VariableAccess.h"

using game::Value;

namespace {

// A built-in variable of a timer's owner: an instance id names that instance while it is not destroyed (a
// deactivated owner is read); no instance is the run-time error of the read.
Value OwnerRead(const Value& owner, const game::Var& name)
{
    Value out = Value::Unset();
    Variable_GetOfTargetSimple(owner.ptr(), name.Id(), ARRAY_INDEX_NONE, out.ptr());
    return out;
}

// A timer record's members, in the order the record literal assigns them.
Value TimerRecord(CompiledScriptRoutine literal, CInstance* self, CInstance* other, const Value& callback,
                  const Value& initialDuration, const Value& value, const Value& rep, const Value& arguments,
                  const Value& type)
{
    return game::New(literal, self, other, GLOBAL_VAR(__timer_index).Get(), SELF_VAR(id).Get(), callback,
                     initialDuration, value, rep, arguments, Value(0), Value(false), Value(false), Value(1), type);
}

// The constructor of every timer record literal: members from the arguments, in order.
void AssignTimerRecord(CInstance* self, int32_t argc, RValue** args)
{
    SELF_VAR(index) = ARG(0);
    SELF_VAR(instance) = ARG(1);
    SELF_VAR(callback) = ARG(2);
    SELF_VAR(initial_duration) = ARG(3);
    SELF_VAR(value) = ARG(4);
    SELF_VAR(rep) = ARG(5);
    SELF_VAR(arguments) = ARG(6);
    SELF_VAR(extra_time) = ARG(7);
    SELF_VAR(paused) = ARG(8);
    SELF_VAR(deactivated) = ARG(9);
    SELF_VAR(multiplier) = ARG(10);
    SELF_VAR(type) = ARG(11);
}

// The steps the three constructors share: the repeat default, the extra arguments gathered into an array, the
// record appended to the list, and the id handed out.
Value AddTimer(CompiledScriptRoutine literal, CInstance* self, CInstance* other, int32_t argc, RValue** args,
               const Value& initialDuration, const Value& value, int64_t type)
{
    Value rep = ARG(2);
    if (rep == Value()) rep = false;
    Value extra;
    if (argc > 3)
        for (int32_t i = 3; i < argc; ++i)
            extra.SetAt(i - 3, ARG(i));
    Value record =
        TimerRecord(literal, self, other, ARG(0), initialDuration, value, rep, extra, Value::Int64(type));
    CALL_BUILTIN(ds_list_add)(GLOBAL_VAR(__timer_list), record);
    return GLOBAL_VAR(__timer_index).PostIncrement();
}

// The record of the timer with this id and its position, or undefined.
Value FindTimer(CInstance* self, CInstance* other, const Value& id, int32_t* position)
{
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)); ++i) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (t.Get(VAR_NAME(index)) == id) {
            if (position != nullptr) *position = i;
            return t;
        }
    }
    return Value();
}

// Whether a target selects a timer: its own owner, all, or the object of an existing owner.
bool OwnerSelected(CInstance* self, CInstance* other, const Value& timer, const Value& target)
{
    Value owner = timer.Get(VAR_NAME(instance));
    if (target == owner) return true;
    if (target == Value(game::kAll)) return true;
    if (Compiled_InstanceExists(self, other, owner.I32()))
        return OwnerRead(owner, VAR_NAME(object_index)) == target;
    return false;
}

// A pause change of one record: the new state, then the deadline moved by the time it stays paused. The
// deadline moves only when the pause state really changes, so setting the state a timer already has leaves it
// due when it was.
void SetPaused(CInstance* self, const Value& t, int32_t argc, const Value& state)
{
    bool was = t.Get(VAR_NAME(paused)).Bool();
    if (argc > 1)
        t.Set(VAR_NAME(paused), state);
    else
        t.Set(VAR_NAME(paused), Value(was ? 0 : 1));
    bool now = t.Get(VAR_NAME(paused)).Bool();
    if (now == was) return;
    if (now)
        t.Set(VAR_NAME(extra_time), t.Get(VAR_NAME(extra_time)) - SELF_VAR(current_time).Get());
    else
        t.Set(VAR_NAME(extra_time), t.Get(VAR_NAME(extra_time)) + SELF_VAR(current_time).Get());
}

// The position of the record after `record` once list operations of a callback may have moved it: the same
// position when the record still stands there, else the first position holding a later timer (ids grow along the
// list). `removed` tells whether the record itself has left the list.
int32_t PositionAfter(CInstance* self, CInstance* other, const Value& record, int32_t position, bool* stillAt)
{
    Value at = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), position);
    if (at.IsStruct() && at.raw().obj == record.raw().obj) {
        *stillAt = true;
        return position;
    }
    *stillAt = false;
    Value id = record.Get(VAR_NAME(index));
    int32_t size = CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)).I32();
    for (int32_t i = 0; i < size; ++i) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (t.IsStruct() && t.raw().obj == record.raw().obj) {
            *stillAt = true;
            return i;
        }
        if (t.IsStruct() && t.Get(VAR_NAME(index)) > id) return i;
    }
    return size;
}

} // namespace

RValue* qil_Script____struct___3_timer_qil_GlobalScript_scr_wtimer(CInstance* self, CInstance* other, RValue* result,
                                                                   int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___3_timer_qil_GlobalScript_scr_wtimer");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___3_timer_qil_GlobalScript_scr_wtimer",
                              qil_Script____struct___3_timer_qil_GlobalScript_scr_wtimer);
    AssignTimerRecord(self, argc, args);
    return result;
}

RValue* qil_Script____struct___4_timer_ms_qil_GlobalScript_scr_wtimer(CInstance* self, CInstance* other,
                                                                      RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___4_timer_ms_qil_GlobalScript_scr_wtimer");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___4_timer_ms_qil_GlobalScript_scr_wtimer",
                              qil_Script____struct___4_timer_ms_qil_GlobalScript_scr_wtimer);
    AssignTimerRecord(self, argc, args);
    return result;
}

RValue* qil_Script____struct___5_timer_trigger_qil_GlobalScript_scr_wtimer(CInstance* self, CInstance* other,
                                                                           RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___5_timer_trigger_qil_GlobalScript_scr_wtimer");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___5_timer_trigger_qil_GlobalScript_scr_wtimer",
                              qil_Script____struct___5_timer_trigger_qil_GlobalScript_scr_wtimer);
    AssignTimerRecord(self, argc, args);
    return result;
}

// timer(callback, steps, repeat = false, ...): a frame timer.
RValue* qil_Script_timer(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer");
    return game::Return(result, AddTimer(qil_Script____struct___3_timer_qil_GlobalScript_scr_wtimer, self, other,
                                         argc, args, ARG(1), ARG(1), 0));
}

// timer_ms(callback, milliseconds, repeat = false, ...): a millisecond timer started now.
RValue* qil_Script_timer_ms(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_ms");
    return game::Return(result, AddTimer(qil_Script____struct___4_timer_ms_qil_GlobalScript_scr_wtimer, self, other,
                                         argc, args, ARG(1), SELF_VAR(current_time).Get(), 1));
}

// timer_trigger(callback, condition, repeat = false, ...): fires when the condition returns true.
RValue* qil_Script_timer_trigger(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_trigger");
    return game::Return(result, AddTimer(qil_Script____struct___5_timer_trigger_qil_GlobalScript_scr_wtimer, self,
                                         other, argc, args, Value(-1), ARG(1), 2));
}

RValue* qil_Script_timer_destroy(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_destroy");
    int32_t position = -1;
    if (FindTimer(self, other, ARG(0), &position).IsUndefined()) return game::Return(result, Value(false));
    CALL_BUILTIN(ds_list_delete)(GLOBAL_VAR(__timer_list), position);
    return game::Return(result, Value(true));
}

RValue* qil_Script_timer_destroy_object(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                        RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_destroy_object");
    Value target = ARG(0);
    int32_t count = 0;
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list));) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (OwnerSelected(self, other, t, target)) {
            CALL_BUILTIN(ds_list_delete)(GLOBAL_VAR(__timer_list), i);
            ++count;
        } else {
            ++i;
        }
    }
    return game::Return(result, Value(count));
}

// The time left: milliseconds for a millisecond timer (frozen while paused), else the value as stored.
RValue* qil_Script_timer_get(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_get");
    Value t = FindTimer(self, other, ARG(0), nullptr);
    if (t.IsUndefined()) return game::Return(result, Value(-1));
    if (t.Get(VAR_NAME(type)) == Value(1)) {
        if (t.Get(VAR_NAME(paused)).Bool())
            return game::Return(result, t.Get(VAR_NAME(initial_duration)) + t.Get(VAR_NAME(extra_time)) +
                                            t.Get(VAR_NAME(value)));
        return game::Return(
            result, (t.Get(VAR_NAME(initial_duration)) + t.Get(VAR_NAME(extra_time)) - SELF_VAR(current_time).Get()) +
                        t.Get(VAR_NAME(value)));
    }
    return game::Return(result, t.Get(VAR_NAME(value)));
}

namespace {
// The readers: one member of the timer as stored, or -1.
RValue* ReadMember(CInstance* self, CInstance* other, RValue* result, const Value& id, const game::Var& member)
{
    Value t = FindTimer(self, other, id, nullptr);
    return game::Return(result, t.IsUndefined() ? Value(-1) : t.Get(member));
}
} // namespace

RValue* qil_Script_timer_get_time(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_get_time");
    return ReadMember(self, other, result, ARG(0), VAR_NAME(initial_duration));
}

RValue* qil_Script_timer_get_type(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_get_type");
    return ReadMember(self, other, result, ARG(0), VAR_NAME(type));
}

RValue* qil_Script_timer_set_paused(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_set_paused");
    Value t = FindTimer(self, other, ARG(0), nullptr);
    if (t.IsUndefined()) return game::Return(result, Value(false));
    SetPaused(self, t, argc, ARG(1));
    return game::Return(result, Value(true));
}

RValue* qil_Script_timer_set_paused_object(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                           RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_set_paused_object");
    Value target = ARG(0);
    int32_t count = 0;
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)); ++i) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (!OwnerSelected(self, other, t, target)) continue;
        SetPaused(self, t, argc, ARG(1));
        ++count;
    }
    return game::Return(result, Value(count));
}

RValue* qil_Script_timer_get_paused(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_get_paused");
    return ReadMember(self, other, result, ARG(0), VAR_NAME(paused));
}

RValue* qil_Script_timer_set_multiplier(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                        RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_set_multiplier");
    Value t = FindTimer(self, other, ARG(0), nullptr);
    if (t.IsUndefined()) return game::Return(result, Value(false));
    t.Set(VAR_NAME(multiplier), ARG(1));
    return game::Return(result, Value(true));
}

RValue* qil_Script_timer_set_multiplier_object(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                               RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_set_multiplier_object");
    Value target = ARG(0);
    int32_t count = 0;
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)); ++i) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (!OwnerSelected(self, other, t, target)) continue;
        t.Set(VAR_NAME(multiplier), ARG(1));
        ++count;
    }
    return game::Return(result, Value(count));
}

RValue* qil_Script_timer_get_multiplier(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                        RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_get_multiplier");
    return ReadMember(self, other, result, ARG(0), VAR_NAME(multiplier));
}

// timer_change(id, time, duration = false): the count (or start) of the current period, or the duration.
RValue* qil_Script_timer_change(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_change");
    Value duration = ARG(2);
    if (duration == Value()) duration = false;
    Value t = FindTimer(self, other, ARG(0), nullptr);
    if (t.IsUndefined()) return game::Return(result, Value(false));
    if (duration.Bool())
        t.Set(VAR_NAME(initial_duration), ARG(1));
    else
        t.Set(VAR_NAME(value), ARG(1));
    return game::Return(result, Value(true));
}

namespace {

// The walk's position after a callback or condition ran: the record's own position when it is still listed
// (true), else the position just before the timer that took its place, so the walk's next step visits that one.
bool TimerUpdate_Refind(CInstance* self, CInstance* other, const Value& t, int32_t* i)
{
    bool stillAt = false;
    *i = PositionAfter(self, other, t, *i, &stillAt);
    if (!stillAt) --*i;
    return stillAt;
}

// The owner's state: a timer whose owner was deactivated stays frozen (its deadline moves by the time it stays
// so) until the owner is back, and goes once the owner can no longer be read at all. True when the timer runs
// this step; a removal steps the walk back onto the timer that took its place.
bool TimerUpdate_FollowOwner(CInstance* self, CInstance* other, const Value& t, const Value& owner, int32_t* i)
{
    bool present = Compiled_InstanceExists(self, other, owner.I32());
    bool readable = false;
    try {
        readable = OwnerRead(owner, VAR_NAME(id)) >= Value(0);
    } catch (const ZBQILException&) {
        readable = false;
    }
    if (t.Get(VAR_NAME(deactivated)).Bool()) {
        if (!present) {
            if (!readable) {
                CALL_BUILTIN(ds_list_delete)(GLOBAL_VAR(__timer_list), *i);
                --*i;
            }
            return false;
        }
        t.Set(VAR_NAME(deactivated), false);
        t.Set(VAR_NAME(extra_time), t.Get(VAR_NAME(extra_time)) + SELF_VAR(current_time).Get());
    } else if (!present && readable) {
        t.Set(VAR_NAME(deactivated), true);
        t.Set(VAR_NAME(extra_time), t.Get(VAR_NAME(extra_time)) - SELF_VAR(current_time).Get());
        return false;
    }
    return true;
}

// A millisecond timer's multiplier: its deadline moves by the part of the step's time that does not count.
void TimerUpdate_ScaleTime(CInstance* self, CInstance* other, const Value& t, const Value& type)
{
    if (type == Value(1) && t.Get(VAR_NAME(multiplier)) != Value(1))
        t.Set(VAR_NAME(extra_time), t.Get(VAR_NAME(extra_time)) + (SELF_VAR(delta_time).Get() / Value(1000)) *
                                                                      (Value(1) - t.Get(VAR_NAME(multiplier))));
}

// Whether the timer is due: a frame timer counted down to 0, a millisecond timer past its deadline, a trigger
// whose condition (called on the record) is true. False in *goesOn when the condition removed its own timer:
// the walk then goes on with the timer that took its place.
bool TimerUpdate_Expired(CInstance* self, CInstance* other, const Value& t, const Value& type, int32_t* i,
                         bool* goesOn)
{
    *goesOn = true;
    if (type == Value(0)) return t.Get(VAR_NAME(value)) <= Value(0);
    if (type == Value(1))
        return SELF_VAR(current_time).Get() >=
               (t.Get(VAR_NAME(initial_duration)) + t.Get(VAR_NAME(value))) + t.Get(VAR_NAME(extra_time));
    if (type == Value(2)) {
        bool expired = game::MethodCall(t.Get(VAR_NAME(value)), AsInstanceArg(t.raw().obj), other)().Bool();
        *goesOn = TimerUpdate_Refind(self, other, t, i);
        return expired;
    }
    return false;
}

// A frame timer not yet due counts down by the tick rate times its multiplier.
void TimerUpdate_CountDown(CInstance* self, CInstance* other, const Value& t, const Value& type)
{
    if (type == Value(0))
        t.Set(VAR_NAME(value), t.Get(VAR_NAME(value)) - GLOBAL_VAR(__tick_rate).Get() * t.Get(VAR_NAME(multiplier)));
}

// The callback, in the scope of an owner that still exists, with the stored arguments spread (1 to 16 of them;
// any other number gives none).
void TimerUpdate_Fire(CInstance* self, CInstance* other, const Value& t, const Value& owner)
{
    if (!Compiled_InstanceExists(self, other, owner.I32())) return;
    Value arguments = t.Get(VAR_NAME(arguments));
    Value callback = t.Get(VAR_NAME(callback));
    int32_t n = CALL_BUILTIN(is_array)(arguments).Bool() ? CALL_BUILTIN(array_length)(arguments).I32() : -1;
    WITH(owner)
    {
        Value values[17];
        if (n >= 1 && n <= 16)
            for (int32_t k = 0; k < n; ++k)
                values[k] = arguments.At(k);
        else
            n = 0;
        game::MethodCall(callback, self, other).Call(values, n);
    }
}

// After the callback: a repeating timer of an owner that still exists starts its next period (a millisecond
// timer from now, a frame timer at its duration; a trigger waits for its condition again); any other leaves the
// list, the walk stepping back onto the timer that took its place.
void TimerUpdate_RepeatOrRemove(CInstance* self, CInstance* other, const Value& t, const Value& owner,
                                const Value& type, int32_t* i)
{
    if (Compiled_InstanceExists(self, other, owner.I32()) && t.Get(VAR_NAME(rep)).Bool()) {
        if (type == Value(1))
            t.Set(VAR_NAME(value), SELF_VAR(current_time).Get());
        else if (type == Value(0))
            t.Set(VAR_NAME(value), t.Get(VAR_NAME(initial_duration)));
    } else {
        CALL_BUILTIN(ds_list_delete)(GLOBAL_VAR(__timer_list), *i);
        --*i;
    }
}

} // namespace

// Once per step: pauses, owner deactivation, countdown, expiry, callbacks, repeats and removals; then the step
// count. A callback or a trigger's condition may create, change or destroy timers: the walk then goes on from
// the first timer after the one it was at, so no timer is skipped or visited twice, and a repeat or removal acts
// on the fired timer's own record wherever it now stands (nothing when it has left the list).
RValue* qil_Script_timer_system_update(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                       RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_system_update");
    (void)argc;
    (void)args;
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)); ++i) {
        Value t = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i);
        if (t.Get(VAR_NAME(paused)).Bool()) continue;
        Value owner = t.Get(VAR_NAME(instance));
        if (!TimerUpdate_FollowOwner(self, other, t, owner, &i)) continue;
        Value type = t.Get(VAR_NAME(type));
        TimerUpdate_ScaleTime(self, other, t, type);
        bool goesOn = true;
        bool expired = TimerUpdate_Expired(self, other, t, type, &i, &goesOn);
        if (!goesOn) continue;
        if (!expired) {
            TimerUpdate_CountDown(self, other, t, type);
            continue;
        }
        TimerUpdate_Fire(self, other, t, owner);
        if (!TimerUpdate_Refind(self, other, t, &i)) continue;
        TimerUpdate_RepeatOrRemove(self, other, t, owner, type, &i);
    }
    GLOBAL_VAR(current_frames) += Value(1);
    return result;
}

// At a room's end: the timers of existing, non-persistent owners go.
RValue* qil_Script_timer_system_room_end(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                         RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_system_room_end");
    (void)argc;
    (void)args;
    for (int32_t i = 0; Value(i) < CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list));) {
        Value owner = CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), i).Get(VAR_NAME(instance));
        if (Compiled_InstanceExists(self, other, owner.I32()) && !OwnerRead(owner, VAR_NAME(persistent)).Bool())
            CALL_BUILTIN(ds_list_delete)(GLOBAL_VAR(__timer_list), i);
        else
            ++i;
    }
    return result;
}

RValue* qil_Script_timer_system_set_tickrate(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_system_set_tickrate");
    (void)other;
    GLOBAL_VAR(__tick_rate) = ARG(0);
    return result;
}

RValue* qil_Script_timer_system_get_tickrate(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             RValue** args)
{
    GAME_SCRIPT("qil_Script_timer_system_get_tickrate");
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, GLOBAL_VAR(__tick_rate).Get());
}

// wait(steps, offset = 0): 1 in the steps whose count (plus the offset) leaves a remainder below 1.
RValue* qil_Script_wait(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_wait");
    (void)other;
    Value offset = argc > 1 ? ARG(1) : Value(0);
    Value x = GLOBAL_VAR(current_frames).Get() + offset;
    Value r = x % ARG(0);
    return game::Return(result, Value(r < Value(1) ? 1.0 : 0.0));
}

// The file body: the library's globals, then every function bound to the global of its name.
RValue* qil_GlobalScript_scr_wtimer(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_wtimer");
    (void)argc;
    (void)args;
    GLOBAL_VAR(__timer_list) = CALL_BUILTIN(ds_list_create)();
    GLOBAL_VAR(__timer_index) = 0;
    GLOBAL_VAR(__tick_rate) = 1;
    GLOBAL_VAR(current_frames) = 0;
    GLOBAL_VAR(timer) = game::Method(qil_Script_timer, self);
    GLOBAL_VAR(timer_ms) = game::Method(qil_Script_timer_ms, self);
    GLOBAL_VAR(timer_trigger) = game::Method(qil_Script_timer_trigger, self);
    GLOBAL_VAR(timer_destroy) = game::Method(qil_Script_timer_destroy, self);
    GLOBAL_VAR(timer_destroy_object) = game::Method(qil_Script_timer_destroy_object, self);
    GLOBAL_VAR(timer_get) = game::Method(qil_Script_timer_get, self);
    GLOBAL_VAR(timer_get_time) = game::Method(qil_Script_timer_get_time, self);
    GLOBAL_VAR(timer_get_type) = game::Method(qil_Script_timer_get_type, self);
    GLOBAL_VAR(timer_set_paused) = game::Method(qil_Script_timer_set_paused, self);
    GLOBAL_VAR(timer_set_paused_object) = game::Method(qil_Script_timer_set_paused_object, self);
    GLOBAL_VAR(timer_get_paused) = game::Method(qil_Script_timer_get_paused, self);
    GLOBAL_VAR(timer_set_multiplier) = game::Method(qil_Script_timer_set_multiplier, self);
    GLOBAL_VAR(timer_set_multiplier_object) = game::Method(qil_Script_timer_set_multiplier_object, self);
    GLOBAL_VAR(timer_get_multiplier) = game::Method(qil_Script_timer_get_multiplier, self);
    GLOBAL_VAR(timer_change) = game::Method(qil_Script_timer_change, self);
    GLOBAL_VAR(timer_system_update) = game::Method(qil_Script_timer_system_update, self);
    GLOBAL_VAR(timer_system_room_end) = game::Method(qil_Script_timer_system_room_end, self);
    GLOBAL_VAR(timer_system_set_tickrate) = game::Method(qil_Script_timer_system_set_tickrate, self);
    GLOBAL_VAR(timer_system_get_tickrate) = game::Method(qil_Script_timer_system_get_tickrate, self);
    GLOBAL_VAR(wait) = game::Method(qil_Script_wait, self);
    return result;
}
