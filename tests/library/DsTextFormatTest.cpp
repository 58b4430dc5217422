/*
 * Checks the hex text that the containers write and read, against texts assembled by small
 * encoders that share no code with the writer. Except for the colon form of maps, a text is a
 * version word that tells container kind and layout, then counts or sizes, then values, each a
 * kind word with its payload. The tests compare written text, read it back and compare contents or
 * the text written again, and feed in older layouts, wrong versions and damaged input. ReadText
 * returns false for a refused text; lists, grids and queues then keep their old content, while a
 * map ends up empty.
 */
#include <cstring>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsPriority.h"
#include "library/DsQueue.h"
#include "library/DsStack.h"
#include "library/DsTextFormat.h"
#include "library/Stream.h"

using dstest::Describe;
using dstest::Take;
using dstest::Val;

namespace {

// Independent little-endian hex encoders for building texts by hand.
std::string I32(uint32_t v)
{
    // Eight digits and the terminator. The lowest byte comes first: 303 is 0x12F and gives
    // 2F010000.
    char b[9];
    std::snprintf(b, sizeof b, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
    return b;
}
std::string I64(uint64_t v)
{
    // The low half goes first, so all eight bytes are in little-endian order: 1 gives
    // 0100000000000000.
    return I32(static_cast<uint32_t>(v)) + I32(static_cast<uint32_t>(v >> 32));
}
std::string D(double d)
{
    uint64_t bits;
    // Copies the raw bits without converting the number: 1.0 is 0x3FF0000000000000 and becomes
    // 000000000000F03F.
    std::memcpy(&bits, &d, 8);
    return I64(bits);
}
std::string S(const std::string& text)
{
    // The length counts bytes, not characters, and no terminator is written after the text.
    std::string out = I32(static_cast<uint32_t>(text.size()));
    char b[3];
    // The unsigned type matters for bytes from 0x80 up: where char is signed, C3 would widen to
    // FFFFFFC3 and be cut to FF by the small buffer.
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}
// A current-layout real: kind word 0, then the eight bytes of the double.
std::string Real(double d)
{
    return I32(0) + D(d);
}
// A current-layout string: kind word 1, then length and bytes.
std::string Text(const std::string& t)
{
    return I32(1) + S(t);
}

// Puts a semicolon after each described element, so that one comparison covers count, order, kinds
// and values. An empty list gives an empty text.
std::string ListText(const CDS_List& list)
{
    std::string s;
    for (int i = 0; i < list.Size(); ++i)
        s += Describe(list.Get(i)) + ";";
    return s;
}

class DsTextFormatTest : public DsFixture
{
};

TEST_F(DsTextFormatTest, ListFixtures)
{
    CDS_List list;
    EXPECT_EQ(Take(list.WriteText()), "2F01000000000000");
    Val one(1.0);
    list.Add(&one);
    // Version 303, count 1, kind 0, then the bits of 1.0.
    EXPECT_EQ(Take(list.WriteText()), "2F0100000100000000000000000000000000F03F");

    CDS_List back;
    // Lower-case digits must read the same as the upper-case ones the writer produces.
    EXPECT_TRUE(back.ReadText("2f0100000100000000000000000000000000f03f", false));
    EXPECT_EQ(ListText(back), "real 1.000000;");
    // Reading replaces the content and does not append, so a count of 0 removes the element read
    // just before.
    EXPECT_TRUE(back.ReadText("2F01000000000000", false));
    EXPECT_EQ(back.Size(), 0);
}

TEST_F(DsTextFormatTest, EveryKindWritesItsCurrentVersionAndHeader)
{
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Map map;
    CDS_Priority priority;
    CDS_Grid grid(0, 0);
    // The hundreds of the version word tell the container and 03 is the layout written now. A
    // queue has three words after it (tail, head, slot count), a grid two (width, height), the
    // others just a count.
    EXPECT_EQ(Take(stack.WriteText()), I32(103) + I32(0));
    EXPECT_EQ(Take(queue.WriteText()), I32(203) + I32(0) + I32(0) + I32(0));
    EXPECT_EQ(Take(map.WriteText()), I32(403) + I32(0));
    EXPECT_EQ(Take(priority.WriteText()), I32(503) + I32(0));
    EXPECT_EQ(Take(grid.WriteText()), I32(603) + I32(0) + I32(0));
}

TEST_F(DsTextFormatTest, ValueKindsOfTheCurrentLayout)
{
    CDS_List list;
    Val t("hé");
    RValue values[] = {RValue_MakeBool(true), RValue_MakeInt32(-2), RValue_MakeInt64(0x123456789ALL),
                       RValue_MakeUndefined()};
    list.Add(&t);
    for (const RValue& v : values)
        list.Add(&v);
    RValue flagged = RValue_MakeReal(3);
    flagged.kind |= DS_VALUE_FLAG_MAP; // the nested flags are not stored
    list.Add(&flagged);
    // Kind 13 (bool) stores its value as a double, 7 (int32) as four bytes with -2 as FFFFFFFE,
    // and 10 (int64) as eight bytes. Kind 5 (undefined) has no payload, so the next kind word
    // follows at once.
    std::string expected = I32(303) + I32(6) + I32(1) + S("hé") + I32(13) + D(1.0) + I32(7) + I32(0xFFFFFFFE) +
                           I32(10) + I64(0x123456789AULL) + I32(5) + Real(3);
    EXPECT_EQ(Take(list.WriteText()), expected);
    CDS_List back;
    ASSERT_TRUE(back.ReadText(expected.c_str(), false));
    EXPECT_EQ(ListText(back), "\"hé\";bool true;int32 -2;int64 78187493530;undefined;real 3.000000;");
}

TEST_F(DsTextFormatTest, NestedArraysRoundTrip)
{
    Val inner(RValue_MakeUndefined());
    RValue_MakeNewArray(&inner);
    inner.v.arr->Resize(2);
    // Only element 1 is set. Element 0 stays as Resize made it, and the text below shows it as
    // real 0.
    RValue_SetString(&inner.v.arr->m_elements[1], "x");
    Val outer(RValue_MakeUndefined());
    RValue_MakeNewArray(&outer);
    outer.v.arr->Resize(1);
    {
        // The braces end this owner scope right after the store, before the list takes the outer
        // array.
        GCOwnerScope owner(outer.v.arr);
        RValue_Copy(&outer.v.arr->m_elements[0], &inner);
    }
    CDS_List list;
    list.Add(&outer);
    std::string text = Take(list.WriteText());
    // Read from the left: version, one list value, kind 2 (array) of length 1, and in it another
    // kind 2 of length 2 with a real and a string.
    EXPECT_EQ(text, I32(303) + I32(1) + I32(2) + I32(1) + I32(2) + I32(2) + Real(0) + Text("x"));
    CDS_List back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    // Describe shows an array only as a kind number, so the text written again is what compares
    // the nested elements.
    EXPECT_EQ(Take(back.WriteText()), text);
}

TEST_F(DsTextFormatTest, GridCellsGoColumnByColumn)
{
    CDS_Grid wide(2, 1), tall(1, 2);
    Val a("a"), b("b");
    wide.StoreCell(0, 0, &a);
    wide.StoreCell(1, 0, &b);
    tall.StoreCell(0, 0, &a);
    tall.StoreCell(0, 1, &b);
    // Both grids hold a and then b, so their texts differ only in the two size words.
    EXPECT_EQ(Take(wide.WriteText()), I32(603) + I32(2) + I32(1) + Text("a") + Text("b"));
    EXPECT_EQ(Take(tall.WriteText()), I32(603) + I32(1) + I32(2) + Text("a") + Text("b"));
    CDS_Grid g(3, 3);
    // The grid starts as 3 by 3, so the read must also resize it. The values fill x = 0 first: 1
    // and 2 go to (0,0) and (0,1), 3 and 4 to (1,0) and (1,1).
    ASSERT_TRUE(g.ReadText((I32(603) + I32(2) + I32(2) + Real(1) + Real(2) + Real(3) + Real(4)).c_str(), false));
    EXPECT_EQ(g.m_width, 2);
    EXPECT_EQ(Describe(g.Cell(0, 1)), "real 2.000000");
    EXPECT_EQ(Describe(g.Cell(1, 0)), "real 3.000000");
}

TEST_F(DsTextFormatTest, QueueTextCarriesEverySlotAndRestoresHeadAndTail)
{
    CDS_Queue q;
    Val a("a"), b("b");
    q.Enqueue(&a);
    q.Enqueue(&b);
    q.Dequeue();
    std::string text = Take(q.WriteText());
    // The header holds tail 2, head 1 and 16 slots. The slot count is the allocated capacity, not
    // the one live value, and the dequeued a in slot 0 is written as well.
    std::string expected = I32(203) + I32(2) + I32(1) + I32(16) + Text("a") + Text("b");
    // The 14 slots that were never filled are written as real 0.
    for (int i = 2; i < 16; ++i)
        expected += Real(0);
    EXPECT_EQ(text, expected);
    CDS_Queue back;
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    EXPECT_EQ(back.m_head, 1);
    EXPECT_EQ(back.m_tail, 2);
    EXPECT_EQ(back.m_capacity, 16);
    EXPECT_EQ(Describe(back.Head()), "\"b\"");
    EXPECT_EQ(Take(back.WriteText()), text);
}

TEST_F(DsTextFormatTest, EveryAcceptedVersionWordReads)
{
    struct Case
    {
        int32_t base;
        std::string header; // after the version word, for an empty container
    } cases[] = {
        {100, I32(0)}, {200, I32(0) + I32(0) + I32(0)}, {300, I32(0)}, {400, I32(0)},
        {500, I32(0)}, {600, I32(0) + I32(0)},
    };
    for (const Case& c : cases) {
        // Goes one word below and one above the accepted range: for base 300 it tries 300 to 304,
        // and only 301, 302 and 303 may read.
        for (int32_t version = c.base; version <= c.base + 4; ++version) {
            std::string text = I32(static_cast<uint32_t>(version)) + c.header;
            bool expected = version >= c.base + 1 && version <= c.base + 3;
            bool got = false;
            switch (c.base) {
            case 100: {
                CDS_Stack s;
                got = s.ReadText(text.c_str(), false);
                break;
            }
            case 200: {
                CDS_Queue q;
                got = q.ReadText(text.c_str(), false);
                break;
            }
            case 300: {
                CDS_List l;
                got = l.ReadText(text.c_str(), false);
                break;
            }
            case 400: {
                CDS_Map m;
                // The map's ReadText takes no legacy flag, unlike that of the other containers.
                got = m.ReadText(text.c_str());
                break;
            }
            case 500: {
                CDS_Priority p;
                got = p.ReadText(text.c_str(), false);
                break;
            }
            default: {
                CDS_Grid g(1, 1);
                got = g.ReadText(text.c_str(), false);
                break;
            }
            }
            EXPECT_EQ(got, expected) << "version " << version;
        }
    }
    // A list text is no stack text.
    CDS_Stack s;
    EXPECT_FALSE(s.ReadText("2F01000000000000", false));
}

TEST_F(DsTextFormatTest, UnacceptedVersionLeavesTheContainerUntouched)
{
    CDS_List list;
    Val keep("keep");
    list.Add(&keep);
    // 304 is one past the newest list layout. The rest is a valid empty list, so accepting it
    // would have removed the kept element.
    EXPECT_FALSE(list.ReadText((I32(304) + I32(0)).c_str(), false));
    EXPECT_EQ(ListText(list), "\"keep\";");
}

TEST_F(DsTextFormatTest, OlderLayoutsOfArraysAndValues)
{
    // Each row is read and written back, so the expected text shows how an old layout converts. In
    // x02 an array is a row count, then each row's length and elements: one row becomes a flat
    // array, while rows of length 1 and 0 become an array of two arrays. The x01 row stays nested,
    // and an x01 int32 has no payload and becomes 0. With the legacy flag each value carries both
    // a real and a string, and the kind picks which one counts.
    struct Case
    {
        const char* name;
        std::string text;
        bool legacy;
        std::string expected; // the list written back in the current layout
    } cases[] = {
        {"x02 one row", I32(302) + I32(1) + I32(2) + I32(1) + I32(3) + Real(1) + Real(2) + Real(3), false,
         I32(303) + I32(1) + I32(2) + I32(3) + Real(1) + Real(2) + Real(3)},
        {"x02 two rows", I32(302) + I32(1) + I32(2) + I32(2) + I32(1) + Real(1) + I32(0), false,
         I32(303) + I32(1) + I32(2) + I32(2) + I32(2) + I32(1) + Real(1) + I32(2) + I32(0)},
        {"x01 rows", I32(301) + I32(1) + I32(2) + I32(1) + I32(1) + Text("a"), false,
         I32(303) + I32(1) + I32(2) + I32(1) + I32(2) + I32(1) + Text("a")},
        {"x01 int32 keeps its kind", I32(301) + I32(1) + I32(7), false, I32(303) + I32(1) + I32(7) + I32(0)},
        {"legacy real and text", I32(303) + I32(2) + I32(0) + D(2.5) + S("") + I32(1) + D(0) + S("t"), true,
         I32(303) + I32(2) + Real(2.5) + Text("t")},
    };
    for (const Case& c : cases) {
        CDS_List list;
        ASSERT_TRUE(list.ReadText(c.text.c_str(), c.legacy)) << c.name;
        EXPECT_EQ(Take(list.WriteText()), c.expected) << c.name;
    }
}

TEST_F(DsTextFormatTest, MapTextAndColonText)
{
    CDS_Map map;
    Val k("k"), v(2.0);
    map.Add(&k, &v);
    std::string text = Take(map.WriteText());
    EXPECT_EQ(text, I32(403) + I32(1) + Text("k") + Real(2));
    CDS_Map back;
    ASSERT_TRUE(back.ReadText(text.c_str()));
    EXPECT_EQ(Describe(&back.Find(&k)->value), "real 2.000000");

    // In the colon form a record is type, key and value. Type 1 has a string key, here hex 61 for
    // "a", and a real value given as hex digits from the high end, so 4142 stands for the bits
    // 0x4142000000000000.
    ASSERT_TRUE(back.ReadText("1:61:4142"));
    // Just one entry: the earlier key k was dropped by the read.
    ASSERT_EQ(back.Size(), 1);
    Val a("a");
    DsMapEntry* e = back.Find(&a);
    ASSERT_NE(e, nullptr);
    uint64_t bits;
    std::memcpy(&bits, &e->value.real, 8);
    EXPECT_EQ(bits, 0x4142000000000000ULL);

    // Two records, a string value, a repeated key giving two entries.
    ASSERT_TRUE(back.ReadText("3:61:62,3:61:63"));
    EXPECT_EQ(back.Size(), 2);
    // Both records use the key a, and the lookup finds the first of them.
    EXPECT_EQ(Describe(&back.Find(&a)->value), "\"b\"");

    EXPECT_FALSE(back.ReadText("7"));
    EXPECT_EQ(back.Size(), 0); // a map is cleared whatever the text
}

// The game keeps each score table as the text of a priority queue of JSON records.
TEST_F(DsTextFormatTest, ScoreTableRoundTripsByteForByte)
{
    // The records include non-ASCII bytes, an empty name and two equal scores, so byte lengths,
    // ties and a zero priority all pass through the text.
    const char* records[] = {
        R"({"name":"ANN","score":12000,"sector":4,"mode":"arcade"})",
        R"({"name":"BOB","score":9500,"sector":3,"mode":"arcade"})",
        R"({"name":"ÇA","score":9500,"sector":3,"mode":"co-op"})",
        R"({"name":"","score":0,"sector":1,"mode":"endless"})",
    };
    double scores[] = {12000, 9500, 9500, 0};
    CDS_Priority table;
    for (int i = 0; i < 4; ++i) {
        Val record(records[i]), score(scores[i]);
        table.Add(&record, &score);
    }
    std::string text = Take(table.WriteText());
    std::string expected = I32(503) + I32(4);
    // All priorities are written first and then all values, both in the order they were added, so
    // a pair is matched by its position.
    for (double s : scores)
        expected += Real(s);
    for (const char* r : records)
        expected += Text(r);
    EXPECT_EQ(text, expected);

    CDS_Priority loaded;
    ASSERT_TRUE(loaded.ReadText(text.c_str(), false));
    EXPECT_EQ(Take(loaded.WriteText()), text);
    Val best;
    loaded.DeleteMax(&best);
    EXPECT_EQ(Describe(&best), std::string("\"") + records[0] + "\"");

    // A small table written by hand reads and writes back unchanged.
    std::string fixture = "F701000001000000"
                          "00000000000000000000F03F"
                          "01000000020000007B7D";
    CDS_Priority small;
    // F7010000 is 503. One pair follows: the priority 1.0, then a string of two bytes.
    ASSERT_TRUE(small.ReadText(fixture.c_str(), false));
    EXPECT_EQ(Take(small.WriteText()), fixture);
}

TEST_F(DsTextFormatTest, StoredPointersAndObjectsNeverBecomePointers)
{
    // A pointer payload is skipped; a struct kind has no payload: both read as undefined.
    std::string text = I32(303) + I32(3) + I32(3) + I64(0xDEADBEEFULL) + I32(6) + Real(7);
    CDS_List list;
    // Whatever the read prints is captured and dropped, which keeps it out of the test output.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(list.ReadText(text.c_str(), false));
    testing::internal::GetCapturedStdout();
    // The closing real 7 shows that the reader stayed aligned: skipping a wrong number of bytes
    // for kind 3 or 6 would spoil the third value.
    EXPECT_EQ(ListText(list), "undefined;undefined;real 7.000000;");
    EXPECT_EQ(list.m_proxy, nullptr);

    // The older layout keeps plain kinds with a zero payload and drops objects and pointers.
    CDS_List old;
    // The three kind words 6, 3 and 11 stand directly behind each other, with no payload between
    // them.
    ASSERT_TRUE(old.ReadText((I32(301) + I32(3) + I32(6) + I32(3) + I32(11)).c_str(), false));
    EXPECT_EQ(ListText(old), "undefined;undefined;undefined;");
    CDS_Stack legacy;
    // A legacy value carries a real and a string even for kind 6; both are present here and
    // neither ends up in the result.
    ASSERT_TRUE(legacy.ReadText((I32(103) + I32(1) + I32(6) + D(1) + S("")).c_str(), true));
    EXPECT_EQ(Describe(legacy.Top()), "undefined");
}

TEST_F(DsTextFormatTest, DamagedTextsAreRefusedAndTheContainerStaysUsable)
{
    std::string deep = I32(303) + I32(1);
    // Each pass opens an array of length 1, so the final real sits 5000 arrays deep. The text is
    // well formed; the depth alone must cause the refusal, since a reader that recursed without a
    // limit could run out of stack.
    for (int i = 0; i < 5000; ++i)
        deep += I32(2) + I32(1);
    deep += Real(0);
    struct Case
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"huge count", I32(303) + I32(0x7FFFFFFF)},
        {"negative count", I32(303) + I32(0xFFFFFFFF) + Real(1)},
        {"count beyond the values", I32(303) + I32(3) + Real(1)},
        {"truncated value", I32(303) + I32(1) + I32(0) + "000000"},
        {"truncated string", I32(303) + I32(1) + I32(1) + I32(50) + "4142"},
        {"negative string length", I32(303) + I32(1) + I32(1) + I32(0xFFFFFFFF) + "41"},
        {"huge array count", I32(303) + I32(1) + I32(2) + I32(0x10000000)},
        {"deeply nested arrays", deep},
        {"odd length", I32(303) + I32(0) + "0"},
        {"non-hex", I32(303) + "0G000000"},
        {"non-hex after the data", I32(303) + I32(0) + "zz"},
        {"empty", ""},
        {"truncated version", "2F01"},
    };
    for (const Case& c : cases) {
        CDS_List list;
        Val keep("keep");
        list.Add(&keep);
        EXPECT_FALSE(list.ReadText(c.text.c_str(), false)) << c.name;
        // Some texts go wrong only after good words, such as the zz behind a complete empty list.
        // The old element must survive those too, so a partly read result may not replace the
        // content.
        EXPECT_EQ(ListText(list), "\"keep\";") << c.name;
        // A further add shows that the refused read left the list in working order.
        list.Add(&keep);
        EXPECT_EQ(list.Size(), 2) << c.name;
    }
    // Trailing white space (a text read from a file) is accepted.
    CDS_List list;
    // Carriage return and line feed are not hex digits either, but at the end they must not fail
    // the way zz does.
    EXPECT_TRUE(list.ReadText("2F01000000000000\r\n", false));
}

TEST_F(DsTextFormatTest, DamagedHeadersOfOtherKindsAreRefused)
{
    CDS_Grid grid(1, 1);
    Val keep("keep");
    grid.StoreCell(0, 0, &keep);
    EXPECT_FALSE(grid.ReadText((I32(603) + I32(100000) + I32(100000) + Real(1)).c_str(), false));
    // In 32 bits this product would wrap to 1, and the 100000 by 100000 above does not fit either,
    // so a cell count taken in 32 bits would be wrong for both.
    EXPECT_FALSE(grid.ReadText((I32(603) + I32(0x7FFFFFFF) + I32(0x7FFFFFFF)).c_str(), false));
    EXPECT_FALSE(grid.ReadText((I32(603) + I32(2) + I32(2) + Real(1)).c_str(), false));
    // A damaged width or height word: negative sizes are damage like any other.
    for (std::string size : {I32(0x80000000u) + I32(1), I32(1) + I32(0xFFFFFFFEu), I32(0xFFFFFFFFu) + I32(0xFFFFFFFFu)})
        EXPECT_FALSE(grid.ReadText((I32(603) + size).c_str(), false));
    // The last size tried, -1 by -1, has the positive product 1, so looking for a negative product
    // would miss it. After all the refusals size and cell must be as before.
    EXPECT_EQ(grid.m_width, 1);
    EXPECT_EQ(grid.m_height, 1);
    EXPECT_EQ(Describe(grid.Cell(0, 0)), "\"keep\"");

    CDS_Queue queue;
    queue.Enqueue(&keep);
    // The words are tail, head and slot count, with one value behind them: first a tail of 5 with
    // one slot, then head 2 past tail 1, then a head of -1.
    for (std::string header : {I32(5) + I32(0) + I32(1), I32(1) + I32(2) + I32(1), I32(1) + I32(0xFFFFFFFF) + I32(1)}) {
        EXPECT_FALSE(queue.ReadText((I32(203) + header + Real(0)).c_str(), false)) << header;
        EXPECT_EQ(Describe(queue.Head()), "\"keep\"");
    }

    CDS_Priority priority;
    // Two pairs need two priorities and two values, but only three values follow the count.
    EXPECT_FALSE(priority.ReadText((I32(503) + I32(2) + Real(1) + Real(2) + Real(3)).c_str(), false));
    CDS_Map map;
    EXPECT_FALSE(map.ReadText((I32(403) + I32(0x40000000)).c_str()));
    EXPECT_FALSE(map.ReadText("1:6:41"));                   // odd string field
    EXPECT_FALSE(map.ReadText("1:6Z:41"));                  // non-hex string field
    EXPECT_FALSE(map.ReadText("0:41424344454647484950:0")); // more than 16 digits of a real
    EXPECT_FALSE(map.ReadText("1:61"));                     // record without a value
    // Empty fields: a real without digits would otherwise shift by 64 bits.
    for (const char* empty : {"1:,", "0:,41", "0:41,", "3::62", "3:61:", "2:41:,3:61:62", "3:61:62,0::41"})
        EXPECT_FALSE(map.ReadText(empty)) << empty;
    // Even texts whose first record was complete, such as 3:61:62,0::41, leave no entry behind.
    EXPECT_EQ(map.Size(), 0);
    Val k("k");
    // One value serves as both key and value; the add only has to show that the map still works.
    EXPECT_TRUE(map.Add(&k, &k));
}

TEST_F(DsTextFormatTest, HexToTextStopsAtTheSeparator)
{
    const char* text = "414243:rest";
    const char* cursor = text;
    // The cursor is passed by address and moved to the character that ended the digits, so a
    // caller can go on from there. The result is a memory-manager block that the caller frees.
    char* decoded = DS_HexToText(&cursor);
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(decoded, "ABC");
    EXPECT_EQ(*cursor, ':');
    MM_FREE(decoded);
}

} // namespace
