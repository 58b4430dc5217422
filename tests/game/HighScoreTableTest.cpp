// The high-score tables: the eight defaults, the stored text round trip and damaged texts.
#include <gtest/gtest.h>

#include "GameFunctions.h"
#include "GameScript.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

// Each test starts its own game, builds tables through the game's create_high_score_table script
// and compares them as lists of priority and text pairs, highest priority first. Reading a table
// drains a copy of its queue, so the same table can be read again later in a test. The null self
// and other are there for the game-call macros, as no instance is involved.
class HighScoreTableTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(driver.Start()) << driver.Error(); }

    Value Create(const Value& text) { return CALL_SCRIPT(create_high_score_table)(text); }
    // The queue's priorities and values in stored order, read back through its text form.
    std::vector<std::pair<double, std::string>> Contents(const Value& table)
    {
        Value copy = CALL_BUILTIN(ds_priority_create)();
        CALL_BUILTIN(ds_priority_copy)(copy, table);
        std::vector<std::pair<double, std::string>> out;
        // delete_max takes the highest first; equal priorities in stored order.
        while (CALL_BUILTIN(ds_priority_size)(copy).Real() > 0) {
            // The priority is looked up by value, so it has to be read before delete_max takes the
            // entry out of the copy.
            Value priority = CALL_BUILTIN(ds_priority_find_priority)(copy, CALL_BUILTIN(ds_priority_find_max)(copy));
            Value text = CALL_BUILTIN(ds_priority_delete_max)(copy);
            out.emplace_back(priority.Real(), text.IsString() ? text.Text() : "?");
        }
        // The queue is held by id, so the local Value going out of scope would not free it.
        CALL_BUILTIN(ds_priority_destroy)(copy);
        return out;
    }

    GameDriver driver;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(HighScoreTableTest, TheEmptyTextGivesTheEightDefaults)
{
    Value table = Create("");
    std::vector<std::pair<double, std::string>> rows = Contents(table);
    ASSERT_EQ(rows.size(), 8u);
    const std::pair<double, const char*> expected[] = {{50000, "ZEPH"}, {10000, "KLON"}, {5000, "BRIO"},
                                                       {1000, "HALO"},  {500, "NOVA"},   {100, "JADE"},
                                                       {50, "ONYX"},    {10, "QUIX"}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].first, expected[i].first);
        Value entry = CALL_BUILTIN(json_parse)(rows[i].second.c_str());
        EXPECT_STREQ(entry.Get(VAR_NAME(name)).Text(), expected[i].second);
        EXPECT_EQ(entry.Get(VAR_NAME(points)).Real(), expected[i].first);
        // The defaults were never played, so these four members hold -1 in place of a result.
        for (const game::Var* member :
             {&VAR_NAME(starting_sector), &VAR_NAME(ending_sector), &VAR_NAME(time), &VAR_NAME(chains)})
            EXPECT_EQ(entry.Get(*member).Real(), -1.0) << member->name;
    }
    // A second table is a queue of its own with the same contents.
    Value again = Create("");
    // Real() here is the queue's id, so differing numbers show two queues and not one shared
    // table.
    EXPECT_NE(again.Real(), table.Real());
    EXPECT_EQ(Contents(again), rows);
}

TEST_F(HighScoreTableTest, TheStoredTextRebuildsTheSameTableEqualPointsIncluded)
{
    Value table = Create("");
    // 500 ties with the default NOVA, so the round trip must also keep the order of equal
    // priorities; eight defaults plus this entry make nine.
    CALL_BUILTIN(ds_priority_add)(table, "{\"name\":\"ABCD\",\"points\":500.0}", 500);
    Value text = CALL_BUILTIN(ds_priority_write)(table);
    Value rebuilt = Create(text);
    EXPECT_EQ(Contents(rebuilt), Contents(table));
    EXPECT_EQ(Contents(rebuilt).size(), 9u);
}

TEST_F(HighScoreTableTest, TextThatIsNoTableGivesAnEmptyTable)
{
    // Only the empty text brings the defaults: a single space already counts as stored text and
    // yields no rows.
    for (const char* damaged : {"not a table", " ", "FFFF"}) {
        Value table = Create(damaged);
        EXPECT_TRUE(Contents(table).empty()) << damaged;
    }
}

TEST_F(HighScoreTableTest, TheBodyBindsTheScriptToTheGlobalStruct)
{
    Value method = driver.Global("create_high_score_table");
    ASSERT_TRUE(method.IsMethod());
    Value table = CALL_METHOD(method)("");
    EXPECT_EQ(Contents(table).size(), 8u);
}

} // namespace
