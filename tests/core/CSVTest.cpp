/*
 * Tests the CSV reader in its two passes: one measures width and height, the other calls back for
 * each field it keeps. Read runs both and collects the fields in a map keyed by column and row, so
 * a cell that was not reported is simply absent. Row turns one line of that map into a list for
 * comparison.
 */
#include "core/CSV.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cells = std::map<std::pair<int, int>, std::string>; // (column, row) -> field

Cells Read(const std::string& text, CSVShape* shape)
{
    *shape = Support_CSVShape(text.data(), text.size());
    Cells cells;
    // The measured width goes into the second pass, which uses it to drop fields beyond the last
    // column. The callback captures nothing, so the map reaches it through the user pointer.
    Support_CSVForEachField(
        text.data(), text.size(), shape->width,
        [](void* user, int column, int row, const char* field, size_t length) {
            auto& out = *static_cast<Cells*>(user);
            // No cell may be reported twice; the assignment below would otherwise hide it by
            // overwriting the first value.
            EXPECT_EQ(out.count({column, row}), 0u);
            out[{column, row}] = std::string(field, length);
        },
        &cells);
    return cells;
}

std::vector<std::string> Row(const Cells& cells, int row, int width)
{
    std::vector<std::string> fields;
    for (int c = 0; c < width; ++c) {
        auto it = cells.find({c, row});
        // The marker tells a cell that was never reported from one reported as an empty field.
        fields.push_back(it == cells.end() ? "<none>" : it->second);
    }
    return fields;
}

TEST(CSV, FieldSplitting)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,\"b,c\",d", {"a", "b,c", "d"}},               // a quoted comma stays in its field
        {"\"x\"\"y\"\"z\"", {"x\"y\"z"}},                 // two doubled quotes give two literal ones
        {"\"quoted at end\"", {"quoted at end"}},
        {",,", {"", "", ""}},                              // commas outside quotes, plus one
        {"say \"hi\" there,b", {"say hi\" there", "b"}},  // stray quotes: dropped, then literal
        {"\"a,b\",\"c,d\"", {"a,b", "c,d"}},
        {"\"open, never closed", {"open, never closed"}},
    };
    for (const Case& c : cases) {
        CSVShape shape;
        Cells cells = Read(c.line, &shape);
        EXPECT_EQ(shape.height, 1) << c.line;
        EXPECT_EQ(shape.width, static_cast<int>(c.fields.size())) << c.line;
        EXPECT_EQ(Row(cells, 0, shape.width), c.fields) << c.line;
    }
}

TEST(CSV, ShapeComesFromTheFirstLineAndExtraFieldsAreDropped)
{
    CSVShape shape;
    Cells cells = Read("a,b\r\nc,d,e\n", &shape);
    EXPECT_EQ(shape.width, 2);
    EXPECT_EQ(shape.height, 2);
    EXPECT_EQ(Row(cells, 0, 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Row(cells, 1, 2), (std::vector<std::string>{"c", "d"}));
    // Two rows of two: "e" has no column, and Row would not notice it because it looks no further
    // than the width.
    EXPECT_EQ(cells.size(), 4u);
}

TEST(CSV, ShortLinesLeaveCellsUntouchedAndBlankLinesAreSkipped)
{
    CSVShape shape;
    // Blank lines take no row number, so "h1,h2,h3" is row 0, "only" is row 1 and "x,y" is row 2.
    // The last line counts although no line break ends it.
    Cells cells = Read("\r\n\r\nh1,h2,h3\n\n\r\nonly\r\r\nx,y", &shape);
    EXPECT_EQ(shape.width, 3);
    EXPECT_EQ(shape.height, 3);
    EXPECT_EQ(Row(cells, 1, 3), (std::vector<std::string>{"only", "<none>", "<none>"}));
    EXPECT_EQ(Row(cells, 2, 3), (std::vector<std::string>{"x", "y", "<none>"}));
}

TEST(CSV, EmptyTextHasNoShape)
{
    for (const char* text : {"", "\r\n\n\r"}) {
        CSVShape shape;
        Cells cells = Read(text, &shape);
        EXPECT_EQ(shape.width, 0);
        EXPECT_EQ(shape.height, 0);
        EXPECT_TRUE(cells.empty());
    }
    // Null text has no rows even when the length passed with it is not zero.
    CSVShape none = Support_CSVShape(nullptr, 10);
    EXPECT_EQ(none.height, 0);
}

} // namespace
