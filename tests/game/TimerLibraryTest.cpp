// The timer library on the running game: records and ids, the per-step update on the fake clock, the operations
// by id and by owner, the room-end clean-up and wait. The library is driven from the test with the persistent game
// object as self, the way that object's Begin Step drives it.
#include <gtest/gtest.h>

#include <vector>

#include "GameFunctions.h"
#include "LibraryCalls.h"
#include "core/CInstance.h"
#include "script/VariableAccess.h"
#include "support/GameDriver.h"

using game::Value;
using librarytest::Call;
using librarytest::ErrorOf;
using librarytest::Fn;

namespace {

// Drives the timer library by direct calls and checks what it stores, when it fires and which
// timers survive. The callbacks and conditions are plain script functions that write to file-level
// variables, so a test reads the outcome of an update from g_fired, from g_conditionSelf and from
// the records in the global timer list. The fixture starts a game, takes the persistent object as
// self, empties that list and notes the next id. Tests then move the fake clock and call the
// update by hand, so the order of those two steps decides the expected numbers; the multiplier
// test runs whole game frames instead.
CInstance* g_conditionSelf = nullptr;

// One callback call. The order of these entries in g_fired is the order in which the callbacks
// ran, which the tests on destroyed timers compare as a list of tags.
struct Fired
{
    CInstance* self;
    std::vector<double> args;
    int32_t tag;
};
std::vector<Fired> g_fired;

// A callback that notes its self and its (numeric) arguments; the tag tells callbacks apart.
template <int Tag> RValue* Note(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)other;
    Fired f{self, {}, Tag};
    for (int32_t i = 0; i < argc; ++i)
        f.args.push_back(Value(*args[i]).Real());
    g_fired.push_back(f);
    return result;
}

// A callback that destroys the timers whose ids the global test_victims holds.
RValue* DestroyVictims(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)argc;
    (void)args;
    // Logged before anything is destroyed and with an argument count of 0, so the entry has tag 9
    // and no arguments whatever the timer stored.
    Note<9>(self, other, result, 0, nullptr);
    // Has to be an array here, because it is walked by length; DestroyVictimCondition reads the
    // same global as a single id.
    Value victims = GLOBAL_VAR(test_victims).Get();
    for (int32_t i = 0; i < victims.Length(); ++i)
        Call(qil_Script_timer_destroy, self, {victims.At(i)});
    return result;
}

// A callback that makes a frame timer of 5 steps.
RValue* MakeTimer(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)argc;
    (void)args;
    Note<7>(self, other, result, 0, nullptr);
    // The new timer is made while the update is still walking the list. Its own callback has tag
    // 8, so it can be told from the maker's tag 7.
    GLOBAL_VAR(test_made) = Call(qil_Script_timer, self, {Fn(&Note<8>), 5});
    return result;
}

// A condition that is true and notes what it was called on.
RValue* Condition(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)other;
    (void)argc;
    (void)args;
    // The caller's self is kept as a raw pointer, so a test can find out whether the condition ran
    // on an instance or on the timer's record.
    g_conditionSelf = self;
    return game::Return(result, Value(true));
}

// A condition that is false.
RValue* FalseCondition(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)self;
    (void)other;
    (void)argc;
    (void)args;
    return game::Return(result, Value(false));
}

// A condition that destroys the timer whose id the global test_victims holds, and is true.
RValue* DestroyVictimCondition(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    (void)other;
    (void)argc;
    (void)args;
    Call(qil_Script_timer_destroy, self, {GLOBAL_VAR(test_victims).Get()});
    return game::Return(result, Value(true));
}

class TimerLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables live at file level and outlast a fixture, so what an earlier test in the
        // same process left in them has to go first.
        g_fired.clear();
        g_conditionSelf = nullptr;
        ASSERT_TRUE(d.Start()) << d.Error();
        self = d.First(obj_persistent);
        ASSERT_NE(self, nullptr);
        other = self;
        // Whatever the game scheduled at its start is not part of these scenarios.
        CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
        // Ids are compared relative to this. Clearing the list does not reset the index, so timers
        // made during the game's start may have used up some ids; the first timer of a test gets
        // exactly base.
        base = GLOBAL_VAR(__timer_index).Get().Real();
    }

    // Looks up by position in the list, not by id: when a timer goes, the ones after it move down
    // by one. The result refers to the library's own record, so a Set on it changes what the next
    // update sees.
    Value Record(int32_t position) { return CALL_BUILTIN(ds_list_find_value)(GLOBAL_VAR(__timer_list), position); }
    int32_t Size() { return CALL_BUILTIN(ds_list_size)(GLOBAL_VAR(__timer_list)).I32(); }
    // Runs one pass over the timers without a game frame, so the clock stays where AdvanceMs left
    // it and frame timers can be stepped with no time passing.
    Value Update() { return Call(qil_Script_timer_system_update, self); }
    double Now() { return SELF_VAR(current_time).Get().Real(); }
    // The fake clock counts in microseconds, hence the factor: AdvanceMs(150) advances it by
    // 150000.
    void AdvanceMs(int64_t ms) { d.Clock().Advance(ms * 1000); }
    CInstance* NewOwner()
    {
        Value id = CALL_BUILTIN(instance_create_depth)(0, 0, 0, obj_3dparent);
        return Instance_FindById(id.I32());
    }
    Value IdOf(CInstance* instance) { return d.Variable(instance, "id"); }
    // Any tag other than 0 gives Note<1>, so Cb(5) would log tag 1. Tests that need more tags pass
    // Fn(&Note<N>) themselves.
    Value Cb(int tag = 0) { return tag == 0 ? Fn(&Note<0>) : Fn(&Note<1>); }

    GameDriver d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    double base = 0;
};

TEST_F(TimerLibrary, RecordsHoldTheirKindsMembers)
{
    Value a = Call(qil_Script_timer, self, {Cb(), 10});
    Value b = Call(qil_Script_timer_ms, self, {Cb(), 3000, false, 3});
    // What follows the repeat flag is collected into the record's arguments array, so 11 and 12
    // end up at indexes 0 and 1. With nothing after the flag, as for the first timer, arguments
    // stays undefined.
    Value c = Call(qil_Script_timer, self, {Cb(), 5, true, 11, 12});
    Value cond = Fn(&Condition);
    Value e = Call(qil_Script_timer_trigger, self, {Cb(), cond});
    EXPECT_EQ(a.Real(), base);
    EXPECT_EQ(b.Real(), base + 1);
    EXPECT_EQ(c.Real(), base + 2);
    EXPECT_EQ(e.Real(), base + 3);

    Value r = Record(0);
    EXPECT_EQ(r.Get(VAR_NAME(index)).Real(), base);
    EXPECT_EQ(r.Get(VAR_NAME(instance)).Real(), IdOf(self).Real());
    EXPECT_EQ(r.Get(VAR_NAME(initial_duration)).Real(), 10);
    EXPECT_EQ(r.Get(VAR_NAME(value)).Real(), 10);
    EXPECT_EQ(r.Get(VAR_NAME(rep)).Kind(), static_cast<uint32_t>(KIND_BOOL));
    EXPECT_FALSE(r.Get(VAR_NAME(rep)).Bool());
    EXPECT_TRUE(r.Get(VAR_NAME(arguments)).IsUndefined());
    EXPECT_EQ(r.Get(VAR_NAME(extra_time)).Real(), 0);
    EXPECT_FALSE(r.Get(VAR_NAME(paused)).Bool());
    EXPECT_FALSE(r.Get(VAR_NAME(deactivated)).Bool());
    EXPECT_EQ(r.Get(VAR_NAME(multiplier)).Real(), 1);
    EXPECT_EQ(r.Get(VAR_NAME(type)).Kind(), static_cast<uint32_t>(KIND_INT64));
    EXPECT_EQ(r.Get(VAR_NAME(type)).I64(), 0);

    r = Record(1);
    EXPECT_EQ(r.Get(VAR_NAME(initial_duration)).Real(), 3000);
    // A millisecond timer keeps its start time here, not the time left. The clock has not moved
    // since creation, so the stored value still equals the current time.
    EXPECT_EQ(r.Get(VAR_NAME(value)).Real(), Now());
    ASSERT_EQ(r.Get(VAR_NAME(arguments)).Length(), 1);
    EXPECT_EQ(r.Get(VAR_NAME(arguments)).At(0).Real(), 3);
    EXPECT_EQ(r.Get(VAR_NAME(type)).I64(), 1);

    r = Record(2);
    EXPECT_EQ(r.Get(VAR_NAME(rep)).Kind(), static_cast<uint32_t>(KIND_BOOL));
    EXPECT_TRUE(r.Get(VAR_NAME(rep)).Bool());
    ASSERT_EQ(r.Get(VAR_NAME(arguments)).Length(), 2);
    EXPECT_EQ(r.Get(VAR_NAME(arguments)).At(0).Real(), 11);
    EXPECT_EQ(r.Get(VAR_NAME(arguments)).At(1).Real(), 12);

    r = Record(3);
    // A trigger has no duration, so -1 stands there, and value holds the condition method where
    // the other kinds hold a number.
    EXPECT_EQ(r.Get(VAR_NAME(initial_duration)).Real(), -1);
    EXPECT_TRUE(r.Get(VAR_NAME(value)).IsMethod());
    EXPECT_EQ(r.Get(VAR_NAME(type)).I64(), 2);
    EXPECT_EQ(g_conditionSelf, nullptr); // the condition is not called at creation

    // A removed id is never handed out again; the repeat flag is stored as given.
    EXPECT_TRUE(Call(qil_Script_timer_destroy, self, {base + 1}).Bool());
    // The second removal finds nothing and answers false. Four ids were used, base to base + 3, so
    // the next timer gets base + 4 although base + 1 is free again.
    EXPECT_FALSE(Call(qil_Script_timer_destroy, self, {base + 1}).Bool());
    EXPECT_EQ(Call(qil_Script_timer, self, {Cb(), 10, 1}).Real(), base + 4);
    EXPECT_EQ(Record(Size() - 1).Get(VAR_NAME(rep)).Real(), 1);
    EXPECT_EQ(Call(qil_Script_timer, self, {Cb(), 10, Value()}).Real(), base + 5);
    EXPECT_FALSE(Record(Size() - 1).Get(VAR_NAME(rep)).Bool());
}

// The update tests the count before it subtracts. A count of 3 goes 3, 2, 1, 0 over three updates
// and fires in the fourth; at tick rate 0.5 a count of 1 goes 1, 0.5, 0 and fires in the third.
TEST_F(TimerLibrary, FrameTimersCountDownBeforeTheyFire)
{
    Call(qil_Script_timer, self, {Cb(), 3});
    for (int i = 0; i < 3; ++i) {
        Update();
        EXPECT_TRUE(g_fired.empty()) << "update " << i + 1;
    }
    EXPECT_EQ(Record(0).Get(VAR_NAME(value)).Real(), 0);
    Update();
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].self, self);
    EXPECT_EQ(Size(), 0);

    // Half the tick rate: a count of 1 fires in the third update.
    g_fired.clear();
    Call(qil_Script_timer_system_set_tickrate, self, {0.5});
    EXPECT_EQ(Call(qil_Script_timer_system_get_tickrate, self).Real(), 0.5);
    Call(qil_Script_timer, self, {Cb(), 1});
    Update();
    Update();
    EXPECT_TRUE(g_fired.empty());
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerLibrary, RepeatingTimersRestartAndStepsAreCounted)
{
    double frames = GLOBAL_VAR(current_frames).Get().Real();
    Value id = Call(qil_Script_timer, self, {Cb(), 2, true});
    // Puts the count below zero to make an overshoot. The next update fires at -0.5 and restarts
    // from the full 2, where carrying the overshoot over would give 1.5.
    Call(qil_Script_timer_change, self, {id, -0.5});
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(Record(0).Get(VAR_NAME(value)).Real(), 2); // the overshoot is dropped
    for (int i = 0; i < 3; ++i)
        Update();
    // After the restart at 2 the three updates go to 1, to 0, and then fire, which makes the
    // second call. With the first update that is four passes, each adding one to current_frames.
    EXPECT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(GLOBAL_VAR(current_frames).Get().Real(), frames + 4);

    // A multiplier of 0 stops a frame timer.
    Call(qil_Script_timer_set_multiplier, self, {id, 0});
    // The count stood at 2 after the last firing. Without the multiplier of 0, five updates would
    // bring it to 0 in the second and fire in the third.
    for (int i = 0; i < 5; ++i)
        Update();
    EXPECT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(Call(qil_Script_timer_get_multiplier, self, {id}).Real(), 0);
}

// The deadline itself counts as reached: with 1000 ms the timer still waits at 999 and fires at
// exactly 1000.
TEST_F(TimerLibrary, MillisecondTimersFireWhenTheirDeadlineIsReached)
{
    Call(qil_Script_timer_ms, self, {Cb(), 1000});
    AdvanceMs(999);
    Update();
    EXPECT_TRUE(g_fired.empty());
    AdvanceMs(1);
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
}

// A repeating millisecond timer's next period starts when it fired, however late that was.
TEST_F(TimerLibrary, RepeatingMillisecondTimersRestartWhenTheyFire)
{
    Call(qil_Script_timer_ms, self, {Cb(), 100, true});
    AdvanceMs(130);
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
    // The timer fired at 130 ms, 30 late, so the next period runs from 130 to 230. This update
    // comes at 229 and must stay silent; a period counted from the missed deadline at 100 would
    // have ended at 200 and fired here.
    AdvanceMs(99);
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
    AdvanceMs(1);
    Update();
    EXPECT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(Size(), 1);
}

// A millisecond timer's multiplier scales the time that counts towards its deadline, step by step (the game runs
// here at 60 steps a second, so a second of a 0.5 timer takes about 120 steps).
TEST_F(TimerLibrary, MultipliersScaleAMillisecondTimersPace)
{
    struct Case
    {
        double multiplier;
        int32_t stepsBefore, stepsBy; // still waiting after the first, fired after the second
    };
    // At 60 steps a second, 55 steps are about 917 ms and 65 about 1083, on either side of the
    // 1000 ms deadline. At 0.5 the same sums need 110 and 130 steps; at 2, 25 and 35 steps count
    // as about 833 and 1167 ms. The margins keep the test from resting on the exact step of
    // firing.
    for (Case c : {Case{1, 55, 65}, Case{0.5, 110, 130}, Case{2, 25, 35}}) {
        CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
        g_fired.clear();
        Value id = Call(qil_Script_timer_ms, self, {Cb(), 1000});
        Call(qil_Script_timer_set_multiplier, self, {id, c.multiplier});
        d.RunFrames(c.stepsBefore); // the persistent object's Begin Step updates the timers
        EXPECT_TRUE(g_fired.empty()) << c.multiplier;
        // The second run continues from the first, so just the difference is added: for multiplier
        // 1, 55 steps and then 10 more make 65.
        d.RunFrames(c.stepsBy - c.stepsBefore);
        EXPECT_EQ(g_fired.size(), 1u) << c.multiplier;
    }
}

TEST_F(TimerLibrary, PausingFreezesTheTimeLeftOfAMillisecondTimer)
{
    double t0 = Now();
    Value id = Call(qil_Script_timer_ms, self, {Cb(), 300});
    AdvanceMs(150);
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 150);
    EXPECT_TRUE(Call(qil_Script_timer_set_paused, self, {id, true}).Bool());
    // While paused, extra_time holds the negated clock time of the pause. The pause lasts 200 +
    // 150 = 350 ms, and adding the clock at the resume, t0 + 500, to -(t0 + 150) gives just that
    // 350, by which the deadline moves.
    EXPECT_EQ(Record(0).Get(VAR_NAME(extra_time)).Real(), -(t0 + 150));
    AdvanceMs(200);
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 150);
    Update();
    EXPECT_TRUE(g_fired.empty());
    // Setting the state the timer already has moves nothing.
    EXPECT_TRUE(Call(qil_Script_timer_set_paused, self, {id, true}).Bool());
    // The clock is now at t0 + 350. Had the second call taken this as a new pause time, 300 - 350
    // = -50 would be left instead of 150.
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 150);
    AdvanceMs(150);
    EXPECT_TRUE(Call(qil_Script_timer_set_paused, self, {id, false}).Bool());
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 150);
    EXPECT_TRUE(Call(qil_Script_timer_set_paused, self, {id, false}).Bool());
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 150);
    AdvanceMs(149);
    // 149 of the 150 ms left have passed, so 1 ms remains; the next advance brings the moved
    // deadline at t0 + 650.
    Update();
    EXPECT_TRUE(g_fired.empty());
    AdvanceMs(1);
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerLibrary, PauseToggleStoresNumbers)
{
    Value id = Call(qil_Script_timer, self, {Cb(), 30});
    // Leaving out the state flips the current one. The result is stored as a real 1 or 0, not as
    // the bool a new record starts with, so code that reads the flag has to accept both kinds.
    Call(qil_Script_timer_set_paused, self, {id});
    EXPECT_EQ(Call(qil_Script_timer_get_paused, self, {id}).Real(), 1);
    // 40 updates are more than the 31 a running timer of 30 would need to fire, so the silence
    // proves the pause.
    for (int i = 0; i < 40; ++i)
        Update();
    EXPECT_TRUE(g_fired.empty());
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 30);
    Call(qil_Script_timer_set_paused, self, {id});
    Value paused = Call(qil_Script_timer_get_paused, self, {id});
    EXPECT_EQ(paused.Kind(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(paused.Real(), 0);
    EXPECT_EQ(Record(0).Get(VAR_NAME(extra_time)).Real(), 0);
}

TEST_F(TimerLibrary, ReadersAnswerMinusOneForUnknownIds)
{
    Value id = Call(qil_Script_timer, self, {Cb(), 30});
    Value cond = Fn(&Condition);
    Value trig = Call(qil_Script_timer_trigger, self, {Cb(), cond});
    EXPECT_EQ(Call(qil_Script_timer_get_time, self, {id}).Real(), 30);
    EXPECT_EQ(Call(qil_Script_timer_get_type, self, {trig}).I64(), 2);
    EXPECT_TRUE(Call(qil_Script_timer_get, self, {trig}).IsMethod());
    for (CompiledScriptRoutine reader : {qil_Script_timer_get, qil_Script_timer_get_time, qil_Script_timer_get_type,
                                         qil_Script_timer_get_paused, qil_Script_timer_get_multiplier}) {
        // This test hands out two ids, base and base + 1, so base + 77 belongs to no timer. A
        // reader called without an id gives the same -1, while the three setters below answer
        // false.
        EXPECT_EQ(Call(reader, self, {base + 77}).Real(), -1);
        EXPECT_EQ(Call(reader, self, {}).Real(), -1);
    }
    EXPECT_FALSE(Call(qil_Script_timer_set_paused, self, {base + 77, true}).Bool());
    EXPECT_FALSE(Call(qil_Script_timer_set_multiplier, self, {base + 77, 2}).Bool());
    EXPECT_FALSE(Call(qil_Script_timer_change, self, {base + 77, 2}).Bool());

    // timer_change: the count, or with its flag the duration alone.
    EXPECT_TRUE(Call(qil_Script_timer_change, self, {id, 10}).Bool());
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 10);
    EXPECT_TRUE(Call(qil_Script_timer_change, self, {id, 60, true}).Bool());
    // With the flag set the running count keeps its 10 and the stored duration becomes 60, the
    // number a repeating timer would restart from.
    EXPECT_EQ(Call(qil_Script_timer_get, self, {id}).Real(), 10);
    EXPECT_EQ(Call(qil_Script_timer_get_time, self, {id}).Real(), 60);
}

TEST_F(TimerLibrary, CallbacksGetTheStoredArgumentsSpread)
{
    std::vector<Value> seventeen;
    Call(qil_Script_timer, self, {Cb(), 0});
    Call(qil_Script_timer, self, {Cb(), 0, false, 10, 20, 30});
    Value id = Call(qil_Script_timer, self, {Cb(), 0, false, 1});
    Value many;
    for (int32_t i = 0; i < 17; ++i)
        many.SetAt(i, Value(i));
    // Replaces the stored array directly in the record. 17 values are not spread and not cut
    // short: the callback still runs, but gets no arguments. An undefined array, set on the next
    // timer, has the same result.
    Record(2).Set(VAR_NAME(arguments), many);
    Call(qil_Script_timer, self, {Cb(), 0, false, 1});
    Record(3).Set(VAR_NAME(arguments), Value::Undefined());
    Update();
    ASSERT_EQ(g_fired.size(), 4u);
    EXPECT_TRUE(g_fired[0].args.empty());
    EXPECT_EQ(g_fired[1].args, (std::vector<double>{10, 20, 30}));
    EXPECT_TRUE(g_fired[2].args.empty());
    EXPECT_TRUE(g_fired[3].args.empty());
    EXPECT_EQ(Size(), 0);
    (void)id;
}

TEST_F(TimerLibrary, CallbacksRunInTheOwnersScope)
{
    CInstance* owner = NewOwner();
    ASSERT_NE(owner, nullptr);
    // The owner is whatever self the library is called with, so this timer belongs to the new
    // instance although the update later runs on the persistent object.
    Call(qil_Script_timer, owner, {Cb(), 0});
    // A method bound to another instance keeps its own self.
    Call(qil_Script_timer, owner, {game::Method(&Note<1>, self), 0});
    Update();
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].self, owner);
    EXPECT_EQ(g_fired[1].self, self);
}

TEST_F(TimerLibrary, TriggersCallTheirConditionOnTheRecord)
{
    Call(qil_Script_timer_trigger, self, {Cb(), Fn(&Condition), true});
    Update();
    Update();
    EXPECT_EQ(g_fired.size(), 2u);
    // The condition's self is the timer's struct, not its owner, so the object pointers are
    // compared. The trigger repeats, so its record is still in the list after two firings.
    EXPECT_EQ(game::AsObject(g_conditionSelf), Record(0).raw().obj); // called on the record
    EXPECT_EQ(Size(), 1);
}

// A trigger whose condition is false neither fires nor changes; one whose condition destroys its own timer ends
// without its callback, and the walk goes on with the timer after it.
TEST_F(TimerLibrary, TriggersFireOnATrueConditionAndMayEndThemselves)
{
    Value waiting = Call(qil_Script_timer_trigger, self, {Fn(&Note<1>), Fn(&FalseCondition), true});
    Value ending = Call(qil_Script_timer_trigger, self, {Fn(&Note<2>), Fn(&DestroyVictimCondition), true});
    Call(qil_Script_timer, self, {Fn(&Note<3>), 0});
    // Set before the update because the condition reads it during the walk. It is the plain id,
    // not an array.
    GLOBAL_VAR(test_victims) = ending;
    Update();
    std::vector<int32_t> tags;
    for (const Fired& x : g_fired)
        tags.push_back(x.tag);
    // The first trigger's condition is false, and the second removes its own timer, so its true
    // result must not lead to tag 2. The third timer is still reached after that removal and
    // leaves the one entry.
    EXPECT_EQ(tags, (std::vector<int32_t>{3}));
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(Record(0).Get(VAR_NAME(index)).Real(), waiting.Real());
    EXPECT_TRUE(Record(0).Get(VAR_NAME(value)).IsMethod());
    Update();
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerLibrary, ACallbackThatMakesATimerSeesItVisitedInTheSameUpdate)
{
    Call(qil_Script_timer, self, {Fn(&MakeTimer), 0});
    Update();
    ASSERT_EQ(Size(), 1);
    // The maker fires and goes, and the new timer, added at the end of the list, is reached by the
    // same walk and drops from 5 to 4. Four more updates bring it to 0 and the fifth fires it.
    EXPECT_EQ(Record(0).Get(VAR_NAME(value)).Real(), 4);
    for (int i = 0; i < 4; ++i)
        Update();
    EXPECT_EQ(g_fired.size(), 1u);
    Update();
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[1].tag, 8);
}

// A callback that removes timers before and after its own: every remaining timer is visited once, the removed
// ones never, and the timer that fired is the one removed after its callback.
TEST_F(TimerLibrary, CallbacksThatDestroyOtherTimersSkipNoneAndRunNoneTwice)
{
    Value a = Call(qil_Script_timer, self, {Fn(&Note<1>), 0});
    Value b = Call(qil_Script_timer, self, {Fn(&DestroyVictims), 0});
    Value c = Call(qil_Script_timer, self, {Fn(&Note<3>), 0});
    Value e = Call(qil_Script_timer, self, {Fn(&Note<4>), 0});
    Value f = Call(qil_Script_timer, self, {Fn(&Note<5>), 10});
    GLOBAL_VAR(test_victims) = game::Array({a, c});
    Update();
    std::vector<int32_t> tags;
    for (const Fired& x : g_fired)
        tags.push_back(x.tag);
    // Timer a fires before b's callback runs, so destroying it there cannot undo its entry. Timer
    // c is gone before its turn, and e must still be reached although the list has become shorter.
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 9, 4}));
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(Record(0).Get(VAR_NAME(index)).Real(), f.Real());
    EXPECT_EQ(Record(0).Get(VAR_NAME(value)).Real(), 9); // counted down once
    (void)b;
    (void)e;

    // A repeating timer whose callback destroys it and the one after it: nothing else is touched.
    g_fired.clear();
    CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
    // This timer removes itself and its neighbour in its callback, which moves k from position 2
    // to 0. The update must then neither restart nor remove anything at the old position, or k
    // would be lost or passed over.
    Value g = Call(qil_Script_timer, self, {Fn(&DestroyVictims), 0, true});
    Value h = Call(qil_Script_timer, self, {Fn(&Note<3>), 0});
    Value k = Call(qil_Script_timer, self, {Fn(&Note<4>), 0, true});
    GLOBAL_VAR(test_victims) = game::Array({g, h});
    Update();
    tags.clear();
    for (const Fired& x : g_fired)
        tags.push_back(x.tag);
    EXPECT_EQ(tags, (std::vector<int32_t>{9, 4}));
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(Record(0).Get(VAR_NAME(index)).Real(), k.Real());
}

TEST_F(TimerLibrary, DeactivatedOwnersFreezeTheirTimers)
{
    CInstance* owner = NewOwner();
    ASSERT_NE(owner, nullptr);
    Value ownerId = IdOf(owner);
    Call(qil_Script_timer_ms, owner, {Cb(), 1000});
    Call(qil_Script_timer, owner, {Cb(), 2});
    AdvanceMs(200);
    CALL_BUILTIN(instance_deactivate_object)(ownerId);
    // The update is what notices that the owner is deactivated, and the frozen time counts from
    // there. Without this call at 200 ms the 500 ms that follow would not be measured in full.
    Update();
    EXPECT_TRUE(Record(0).Get(VAR_NAME(deactivated)).Bool());
    AdvanceMs(500);
    Update();
    EXPECT_EQ(Record(1).Get(VAR_NAME(value)).Real(), 2);
    CALL_BUILTIN(instance_activate_object)(ownerId);
    Update();
    EXPECT_FALSE(Record(0).Get(VAR_NAME(deactivated)).Bool());
    // Frozen at 200 ms and resumed at 700, so 500 ms are added and the deadline moves from 1000 to
    // 1500. The frame timer loses nothing while frozen and counts from 2 to 1 in the resuming
    // update.
    EXPECT_EQ(Record(0).Get(VAR_NAME(extra_time)).Real(), 500);
    EXPECT_EQ(Record(1).Get(VAR_NAME(value)).Real(), 1);
    AdvanceMs(799); // past the first deadline, 1 ms before the one moved by the time spent deactivated
    Update();
    EXPECT_TRUE(g_fired.empty());
    AdvanceMs(1);
    Update();
    // Both fire in this pass: the clock has reached 1500 ms, and the frame timer was brought to 0
    // by the update before.
    EXPECT_EQ(g_fired.size(), 2u);
}

TEST_F(TimerLibrary, TimersOfDestroyedOwnersGoWithoutTheirCallback)
{
    CInstance* frozen = NewOwner();
    CInstance* running = NewOwner();
    Value frozenId = IdOf(frozen), runningId = IdOf(running);
    Call(qil_Script_timer, frozen, {Cb(), 5});
    Call(qil_Script_timer, running, {Cb(), 1});
    Value paused = Call(qil_Script_timer, running, {Cb(), 0});
    Call(qil_Script_timer_set_paused, self, {paused, true});
    CALL_BUILTIN(instance_deactivate_object)(frozenId);
    // Marks the frozen owner's timer as deactivated and brings the running owner's from 1 to 0, so
    // that one would fire in the next update if its owner still existed.
    Update();
    // WITH does not reach deactivated instances, so the owner is activated for its destruction. No
    // update runs in between, so the record still carries the deactivated mark when its owner is
    // gone.
    CALL_BUILTIN(instance_activate_object)(frozenId);
    WITH(frozenId) { CALL_BUILTIN(instance_destroy)(); }
    CALL_BUILTIN(instance_deactivate_object)(frozenId);
    WITH(runningId) { CALL_BUILTIN(instance_destroy)(); }
    Update();
    Update();
    EXPECT_TRUE(g_fired.empty());
    // A paused timer stays in the list even though its owner is gone; the other two are dropped
    // without a call.
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(Record(0).Get(VAR_NAME(index)).Real(), paused.Real());
}

TEST_F(TimerLibrary, OwnerOperationsSelectByInstanceObjectOrAll)
{
    CInstance* one = NewOwner();
    CInstance* two = NewOwner();
    Call(qil_Script_timer, self, {Cb(), 9});
    Call(qil_Script_timer, one, {Cb(), 9});
    Call(qil_Script_timer, one, {Cb(), 9});
    Call(qil_Script_timer, two, {Cb(), 9});
    // The return value is the number of timers touched: two of the first owner and one of the
    // second. The persistent object's timer at position 0 is not selected and keeps its multiplier
    // of 1.
    EXPECT_EQ(Call(qil_Script_timer_set_multiplier_object, self, {obj_3dparent, 2}).Real(), 3);
    EXPECT_EQ(Record(0).Get(VAR_NAME(multiplier)).Real(), 1);
    EXPECT_EQ(Call(qil_Script_timer_set_paused_object, self, {IdOf(two), true}).Real(), 1);
    EXPECT_TRUE(Record(3).Get(VAR_NAME(paused)).Bool());
    EXPECT_EQ(Call(qil_Script_timer_set_paused_object, self, {game::kNoone}).Real(), 0);
    EXPECT_EQ(Call(qil_Script_timer_destroy_object, self, {IdOf(one)}).Real(), 2);
    ASSERT_EQ(Size(), 2);
    EXPECT_EQ(Record(1).Get(VAR_NAME(instance)).Real(), IdOf(two).Real());
    // A destroyed owner's timers: its object no longer selects them, its id still does.
    Value twoId = IdOf(two);
    WITH(twoId) { CALL_BUILTIN(instance_destroy)(); }
    EXPECT_EQ(Call(qil_Script_timer_destroy_object, self, {obj_3dparent}).Real(), 0);
    EXPECT_EQ(Call(qil_Script_timer_destroy_object, self, {twoId}).Real(), 1);
    Call(qil_Script_timer, self, {Cb(), 9});
    // The persistent object has two timers by now, the one from the start and the one just made,
    // and nothing else is left.
    EXPECT_EQ(Call(qil_Script_timer_destroy_object, self, {game::kAll}).Real(), 2);
    EXPECT_EQ(Size(), 0);
}

TEST_F(TimerLibrary, RoomEndKeepsPersistentAndMissingOwners)
{
    CInstance* a = NewOwner();
    CInstance* p = NewOwner();
    CInstance* b = NewOwner();
    CInstance* gone = NewOwner();
    d.SetVariable(p, "persistent", true);
    Value goneId = IdOf(gone);
    for (CInstance* owner : {a, p, b, gone})
        Call(qil_Script_timer, owner, {Cb(), 9});
    WITH(goneId) { CALL_BUILTIN(instance_destroy)(); }
    Call(qil_Script_timer_system_room_end, self);
    // The timers of a and b go, as their owners exist and are not persistent. The timer of the
    // destroyed owner stays, since room end leaves it to a later update, and the kept records keep
    // their order.
    ASSERT_EQ(Size(), 2);
    EXPECT_EQ(Record(0).Get(VAR_NAME(instance)).Real(), IdOf(p).Real());
    EXPECT_EQ(Record(1).Get(VAR_NAME(instance)).Real(), goneId.Real());
}

TEST_F(TimerLibrary, WaitPacesByTheStepCount)
{
    struct Case
    {
        double frames, steps;
        Value offset;
        double expected;
    };
    // The answer is 1 when frames plus offset leaves no remainder: 5 + 3 = 8 gives 1, 6 + 3 = 9
    // gives 0. The remainder keeps its sign and a negative one also counts as reached, so with
    // offset -3 the frames 0, 1 and 2 (-3, -2, -1) give 1 as well as frame 3, while 4 leaves 1 and
    // gives 0.
    const Case cases[] = {
        {0, 8, Value::Unset(), 1}, {8, 8, Value::Unset(), 1}, {16, 8, Value::Unset(), 1}, {3, 8, Value::Unset(), 0},
        {5, 8, 3, 1},  {13, 8, 3, 1},  {6, 8, 3, 0},  {0, 8, -3, 1}, {1, 8, -3, 1},
        {2, 8, -3, 1}, {3, 8, -3, 1},  {4, 8, -3, 0}, {11, 8, -3, 1}, {10, 8, -3, 0},
    };
    for (const Case& c : cases) {
        GLOBAL_VAR(current_frames) = c.frames;
        // An unset offset marks a case that calls wait with one argument, so the default is tested
        // by leaving the argument out, not by passing an empty value.
        Value r = c.offset.IsUnset() ? Call(qil_Script_wait, self, {c.steps})
                                     : Call(qil_Script_wait, self, {c.steps, c.offset});
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(r.Real(), c.expected) << c.frames << " " << c.steps;
    }
    EXPECT_EQ(ErrorOf([&] { Call(qil_Script_wait, self, {0}); }), "unable to mod by 0");
}

TEST_F(TimerLibrary, TheFileBodyPublishesEveryFunction)
{
    for (const char* name : {"timer", "timer_ms", "timer_trigger", "timer_destroy", "timer_destroy_object",
                             "timer_get", "timer_get_time", "timer_get_type", "timer_set_paused",
                             "timer_set_paused_object", "timer_get_paused", "timer_set_multiplier",
                             "timer_set_multiplier_object", "timer_get_multiplier", "timer_change",
                             "timer_system_update", "timer_system_room_end", "timer_system_set_tickrate",
                             "timer_system_get_tickrate", "wait"})
        EXPECT_TRUE(d.Global(name).IsMethod()) << name;
    // Called through the global, the library works like a direct call.
    Value id = CALL_METHOD(GLOBAL_VAR(timer))(Cb(), 4);
    // No update has run since the timer was made, so its count is still the full 4.
    EXPECT_EQ(CALL_METHOD(GLOBAL_VAR(timer_get))(id).Real(), 4);
    // The timer's owner is the global struct, not an instance: it goes before the room ends.
    CALL_METHOD(GLOBAL_VAR(timer_destroy))(id);
}

} // namespace
