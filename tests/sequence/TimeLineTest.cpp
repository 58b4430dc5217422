// Timelines: the TMLN chunk read back, the table's lookups, moment editing and searching, and the timeline
// members of the resource group.
#include <gtest/gtest.h>

#include "SequenceFixture.h"
#include "datapack/SequenceChunks.h"
#include "room/ObjectEvent.h"
#include "sequence/TimeLine.h"

namespace {

// Gives the tests one reader of a timeline's moments; loading and calling come from the fixture.
class TimeLineTest : public SequenceFixture
{
protected:
    // Copies the times out in index order, so that one comparison checks count, order and values
    // together.
    static std::vector<int32_t> Times(const CTimeLine* t)
    {
        std::vector<int32_t> times;
        for (int32_t i = 0; i < t->GetMomentCount(); ++i)
            times.push_back(t->GetMomentTime(i));
        return times;
    }
};

TEST_F(TimeLineTest, TheChunkWithAnEmptySlot)
{
    // Each pair is a time and a code index, and -1 stands for a moment without code: index 1 (time
    // 15) must come back with code 7, index 2 (time 30) with none.
    datapack::TimelineRecord a{true, "tl_a", {{0, 4}, {15, 7}, {30, -1}}};
    datapack::TimelineRecord hole;
    hole.present = false;
    datapack::TimelineRecord b{true, "tl_b", {}};
    ASSERT_TRUE(Load(Build([&](datapack::FormWriter& f) { datapack::WriteTMLN(f, {a, hole, b}); })))
        << GameData_LastError();
    // The number counts places, the empty one included (3), while the count takes only the
    // timelines present (2).
    EXPECT_EQ(TimeLine_Number(), 3);
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_b"), 2);
    // Names are compared with their case.
    EXPECT_EQ(TimeLine_Find("TL_B"), -1);
    const CTimeLine* t = TimeLine_Data(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Times(t), (std::vector<int32_t>{0, 15, 30}));
    ASSERT_NE(t->MomentObjectEvent(1), nullptr);
    EXPECT_EQ(t->MomentObjectEvent(1)->m_codeIndex, 7);
    EXPECT_EQ(t->MomentObjectEvent(2)->m_code, nullptr) << "an action list without actions runs nothing";
    // A moment read from the chunk holds an object event, not a script, so its script reads as -1.
    EXPECT_EQ(t->MomentScript(0), -1);
    EXPECT_EQ(TimeLine_Data(2)->GetMomentCount(), 0);
    EXPECT_TRUE(TimeLine_PrepareAll());

    // A new timeline goes to the end of the table, whatever the empty slots.
    EXPECT_EQ(TimeLine_Add(), 3);
    // The name is made from the new timeline's own index.
    EXPECT_STREQ(TimeLine_Name(3), "__newtimeline3");
    EXPECT_TRUE(TimeLine_Delete(0));
    // The second deletion finds the place already empty; -1 and 4 lie outside the places 0 to 3.
    EXPECT_FALSE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_FALSE(TimeLine_Delete(4));
    EXPECT_EQ(TimeLine_Number(), 4) << "a deleted timeline's place stays";
    EXPECT_EQ(TimeLine_Find("tl_a"), -1);
    // Place 0 is free by now, yet the new index is 4: an index once given out is not handed to
    // another timeline.
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_Name(-1), "<undefined>");
}

TEST_F(TimeLineTest, MomentsStaySortedAndSearchWithRealPositions)
{
    CTimeLine t;
    // The times come out of order, and each script number carries its time, so a script shows
    // which moment it belongs to after sorting.
    for (int32_t time : {10, 5, 7})
        t.AddMoment(time, 100000 + time);
    t.AddMoment(7, 100099);
    EXPECT_EQ(Times(&t), (std::vector<int32_t>{5, 7, 10}));
    EXPECT_EQ(t.MomentScript(1), 100007) << "adding at a held time changes nothing";
    // Setting goes by time but reading by index: time 7 sits at index 1.
    t.SetMomentScript(7, 100099);
    EXPECT_EQ(t.MomentScript(1), 100099);
    EXPECT_EQ(t.GetMomentEvent(1), TimeLine_ScriptWord(100099));

    struct Case
    {
        double position;
        int32_t atOrAfter, atOrBefore;
    };
    // The held times are 5, 7, 10. Position 6.5 falls between the first two, so the search upwards
    // gives index 1 and the one downwards index 0; past the end they give 3 (the count) and 2,
    // before the start 0 and -1.
    const Case cases[] = {{10.5, 3, 2}, {4, 0, -1}, {7, 1, 1}, {2.5, 0, -1}, {6.5, 1, 0}, {5, 0, 0}, {100, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.FirstMomentAtOrAfter(c.position), c.atOrAfter) << c.position;
        EXPECT_EQ(t.LastMomentAtOrBefore(c.position), c.atOrBefore) << c.position;
    }
    CTimeLine none;
    EXPECT_EQ(none.FirstMomentAtOrAfter(3), 0);
    EXPECT_EQ(none.LastMomentAtOrBefore(3), -1);
    // An index outside the moments reads as 0.
    EXPECT_EQ(none.GetMomentTime(0), 0);
    EXPECT_EQ(none.GetMomentEvent(-1), 0u);

    t.ClearMoment(6);
    EXPECT_EQ(Times(&t), (std::vector<int32_t>{5, 7, 10})) << "no moment at 6: nothing changes";
    // Time 11 lies past the last moment, where a search upwards gives the count, 3, which is no
    // moment's index.
    t.ClearMoment(11);
    EXPECT_EQ(t.GetMomentCount(), 3);
    t.ClearMoment(7);
    EXPECT_EQ(Times(&t), (std::vector<int32_t>{5, 10}));
    EXPECT_EQ(t.FindMoment(7), -1);
    t.Clear();
    EXPECT_EQ(t.GetMomentCount(), 0);
}

TEST_F(TimeLineTest, TheTimelineMembers)
{
    ASSERT_TRUE(Load(Build([](datapack::FormWriter&) {}, {"scr_moment"})));
    const int32_t t = static_cast<int32_t>(Real("timeline_add", {}));
    EXPECT_EQ(Text("timeline_get_name", {N(t)}), "__newtimeline" + std::to_string(t));
    EXPECT_EQ(Real("timeline_exists", {N(t)}), 1.0);
    EXPECT_EQ(Real("timeline_max_moment", {N(t)}), 0.0);
    EXPECT_EQ(Real("timeline_size", {N(t)}), 0.0);
    Call("timeline_moment_add_script", {N(t), N(10), N(100000)});
    Call("timeline_moment_add_script", {N(t), N(10), N(100000)});
    // Time 4 is added last but sorts first, so index 1 below is the moment at 10; the repeated add
    // at 10 leaves the size at 2.
    Call("timeline_moment_add_script", {N(t), N(4), N(100000)});
    EXPECT_EQ(Real("timeline_size", {N(t)}), 2.0);
    EXPECT_EQ(Real("timeline_max_moment", {N(t)}), 10.0);
    EXPECT_EQ(TimeLine_Data(t)->MomentScript(1), 100000);
    Call("timeline_moment_clear", {N(t), N(4)});
    EXPECT_EQ(Real("timeline_size", {N(t)}), 1.0);
    Call("timeline_clear", {N(t)});
    EXPECT_EQ(Real("timeline_size", {N(t)}), 0.0);
    Call("timeline_moment_add", {N(t), N(1), N(2)});
    EXPECT_NE(DebugLog().find("timeline_moment_add :: deprecated function\n"), std::string::npos);

    // A missing timeline answers -1, which keeps it apart from an empty one, whose answer is 0.
    EXPECT_EQ(Real("timeline_size", {N(99)}), -1.0);
    EXPECT_EQ(Real("timeline_max_moment", {N(-1)}), -1.0);
    Call("timeline_moment_add_script", {N(99), N(1), N(100000)}); // no timeline: nothing
    std::string error;
    EXPECT_EQ(Real("timeline_delete", {N(t)}, &error), 1.0);
    EXPECT_EQ(error, "");
    // Only this second deletion, of a timeline already gone, reports an error.
    Real("timeline_delete", {N(t)}, &error);
    EXPECT_EQ(error, "Trying to delete non-existing timeline.");
    EXPECT_EQ(Real("timeline_exists", {N(t)}), 0.0);
}

} // namespace
