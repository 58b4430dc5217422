// The assembly text of bytecode games: instruction encodings, labels, variable and function references (linked
// into chains by the CODE writer), the faults reported with their line, the ordering by a code table and the
// debug information the entries give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datapack/CodeAssembly.h"

namespace {

std::vector<uint32_t> Words(const std::string& body, std::string* error = nullptr)
{
    datapack::FormWriter form;
    datapack::AssembledCode code;
    std::string why;
    if (!datapack::AssembleCode("code c\n" + body + "\nend\n", form, &code, &why)) {
        if (error != nullptr) *error = why;
        return {};
    }
    return code.set.entries.at(0).words;
}

// Copies the bytes out because a position in the file need not be aligned for a uint32_t. The four
// bytes from at must lie inside the vector, and they are taken in the host's byte order.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(CodeAssembly, InstructionsHaveTheInterpretersEncoding)
{
    struct Case
    {
        const char* line;
        std::vector<uint32_t> words;
    };
    // The top byte is the operation, the next byte holds the types with the first one in the low
    // nibble, and the low 16 bits hold a small operand. So conv.i.v is 0x07, then 0x52 for i = 2
    // and v = 5. Operands of 64 bits follow low word first: 4294967296 becomes 0, 1. pop is 0x45
    // when a variable word follows and 0x05 when none does; its two numbers then share the low
    // half, so 5 and -1 give 0xFF05. An index from the stack, written [], clears the top bit of
    // the variable word: 0xA0000000 becomes 0x20000000.
    const Case cases[] = {
        {"push.d 1.5", {0xC0000000u, 0x00000000u, 0x3FF80000u}},
        {"push.i -2", {0xC0020000u, 0xFFFFFFFEu}},
        {"push.l 4294967296", {0xC0030000u, 0u, 1u}},
        {"pushi.e -3", {0x8402FFFDu}},
        {"push.v local.n", {0xC005FFF9u, 0xA0000000u}},
        {"push.v arg.2", {0xC005FFF3u, 0xA0000002u}},
        {"pop.v.d local.n[]", {0x4505FFF9u, 0x20000000u}},
        {"pop.e.i 1 0", {0x052F0001u}},
        {"pop.e.v 5 -1", {0x055FFF05u}},
        {"delete local.n", {0x4585FFF9u, 0xA0000000u}},
        {"conv.i.v", {0x07520000u}},
        {"add.d.v", {0x0C500000u}},
        {"sub.i.i", {0x0D220000u}},
        {"cmp.le.d.v", {0x15500200u}},
        {"neg.v", {0x11050000u}},
        {"dup.v 1", {0x86050001u}},
        {"callv 2", {0x99050002u}},
        {"popenv.leave", {0xBBF00000u}},
        {"ret.v", {0x9C050000u}},
        {"exit", {0x9D020000u}},
        {"popz.s", {0x9E060000u}},
        {"popaf", {0xFF0FFFFDu}},
        {"isnullish", {0xFF0FFFF6u}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Words(c.line, &error), c.words) << c.line << " " << error;
    }
}

TEST(CodeAssembly, LabelsBranchInWordsAndPositionsInBytes)
{
    // 0: b fwd, 4: push.i (pos of top), 12: top: bt top, 16: fwd: pushenv top
    const std::vector<uint32_t> w = Words("    b fwd\n    pushpos top\ntop:\n    bt top\nfwd:\n    pushenv top");
    // Four instructions make five words because pushpos carries its position in a word of its own,
    // w[2]. That puts top at word 3 and fwd at word 4.
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], 0xB6000004u) << "four words forward";
    EXPECT_EQ(w[2], 12u) << "the byte position of top";
    EXPECT_EQ(w[3], 0xB7000000u) << "a branch to itself";
    // Distances count from the branch itself: top at word 3 minus pushenv at word 4 is -1. Only
    // its low 23 bits are stored, so the word is 0xBA7FFFFF and the operation byte stays intact.
    EXPECT_EQ(w[4], 0xBA000000u | (0x7FFFFFu & static_cast<uint32_t>(-1))) << "one word back";
}

TEST(CodeAssembly, StringsAndReferencesGoToTheirTables)
{
    datapack::FormWriter form;
    datapack::AssembledCode code;
    std::string why;
    // Each of these instructions takes two words, the second being its operand. In a the text is
    // at word 1, self.speed at 3, floor at 5 and global.speed at 7; in b the function is at word 1
    // and lives at 3.
    ASSERT_TRUE(datapack::AssembleCode("code a locals t\n push.s \"hi\\\"there\"\n push.v self.speed\n"
                                       " call floor 1\n push.v global.speed\nend\n"
                                       "code b\n pushfn qil_Script_a\n push.v other.lives[]\nend\n",
                                       form, &code, &why))
        << why;
    // The operand is an index into the string table of the same writer, and the text is stored
    // with its escape resolved.
    EXPECT_EQ(code.set.entries[0].words[1], form.StringIndex("hi\"there"));
    EXPECT_EQ(code.set.entries[0].locals, 1);
    ASSERT_EQ(code.set.variables.size(), 2u);
    EXPECT_EQ(code.set.variables[0].name, "speed");
    // The id stays -1 here, so nothing may use it as a number before loading.
    EXPECT_EQ(code.set.variables[0].id, -1) << "the loader gives it the runner's id";
    // Both scopes of speed (the operands at words 3 and 7), lives once (in b, word 3).
    EXPECT_EQ(code.set.variables[0].uses, (std::vector<std::pair<int, int>>{{0, 3}, {0, 7}}));
    EXPECT_EQ(code.set.variables[1].uses, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(code.set.entries[1].words[3] & 0x80000000u, 0u) << "an index from the stack";
    ASSERT_EQ(code.set.functions.size(), 2u);
    EXPECT_EQ(code.set.functions[0].name, "floor");
    EXPECT_EQ(code.set.functions[0].uses, (std::vector<std::pair<int, int>>{{0, 5}}));
    // A function named by pushfn lands in the same table as one that is called, after floor
    // because it is met later.
    EXPECT_EQ(code.set.functions[1].uses, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST(CodeAssembly, FaultsNameTheirLine)
{
    struct Case
    {
        const char* text;
        const char* fault;
    };
    // Most faults carry the line they stand on. An undefined label is reported at the end line, 3
    // rather than 2, because a label may still follow its branch until the entry closes. A missing
    // end has no line to point at, so that message names the entry instead.
    const Case cases[] = {
        {"code a\n  frobnicate\nend\n", "line 2: unknown instruction \"frobnicate\""},
        {"code a\n  b nowhere\nend\n", "line 3: label nowhere is not defined"},
        {"code a\n  push.q 1\nend\n", "line 2: unknown type \"q\""},
        {"code a\n  push.v nothing\nend\n", "line 2: \"nothing\" is not scope.name"},
        {"code a\n  push.s \"open\nend\n", "line 2: a text is not closed"},
        {"  exit\n", "line 1: expected \"code <name>\""},
        {"code a\n  exit\n", "the code of a has no end"},
        {"code a\nx:\nx:\nend\n", "line 3: label x is defined twice"},
    };
    for (const Case& c : cases) {
        // A fresh writer and result for each row keep one failed text from influencing the next.
        datapack::FormWriter form;
        datapack::AssembledCode code;
        std::string why;
        EXPECT_FALSE(datapack::AssembleCode(c.text, form, &code, &why)) << c.text;
        EXPECT_EQ(why, c.fault) << c.text;
    }
}

TEST(CodeAssembly, EntriesTakeTheCodeTablesOrderAndGiveTheirDebugInformation)
{
    datapack::FormWriter form;
    datapack::AssembledCode code;
    std::string why;
    ASSERT_TRUE(datapack::AssembleCode("code second\n  exit\nend\ncode first args 1\n  push.v arg.0\n  ret.v\nend\n",
                                       form, &code, &why));
    std::string error;
    // The table must name every entry of the text. The successful call further down works on this
    // same object, so a refusal has to leave both entries in it.
    EXPECT_FALSE(datapack::OrderCodeEntries(&code, {"first"}, &error));
    EXPECT_EQ(error, "the code of second belongs to nothing of the game");
    // The opposite mismatch, a table name without code, is tried on a copy so that code itself
    // goes unchanged into the last call.
    datapack::AssembledCode missing = code;
    EXPECT_FALSE(datapack::OrderCodeEntries(&missing, {"first", "second", "third"}, &error));
    EXPECT_EQ(error, "no code is given for third");
    ASSERT_TRUE(datapack::OrderCodeEntries(&code, {"first", "second"}, &error)) << error;
    EXPECT_EQ(code.set.entries[0].name, "first");
    EXPECT_EQ(code.set.entries[0].arguments, 1);

    // The file begins with FORM and a length that leaves out the first 8 bytes, then DBGI with its
    // own length at 12. The payload from 16 on holds the count of codes, one number for each code,
    // the count of entries and their file offsets.
    const std::vector<uint8_t> d = datapack::BuildDebugInformation(code);
    ASSERT_EQ(std::string(d.begin(), d.begin() + 4), "FORM");
    EXPECT_EQ(U32At(d, 4) + 8, d.size());
    ASSERT_EQ(std::string(d.begin() + 8, d.begin() + 12), "DBGI");
    EXPECT_EQ(U32At(d, 16), 2u) << "two codes";
    EXPECT_EQ(U32At(d, 20), 0u);
    EXPECT_EQ(U32At(d, 24), 1u);
    EXPECT_EQ(U32At(d, 28), 2u) << "two entries";
    // An entry starts with the file offset of its text, followed by the count of numbers in its
    // table and the table itself at entry + 8.
    const uint32_t entry = U32At(d, 32);
    const uint32_t text = U32At(d, entry);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + text)),
              "code first args 1\n  push.v arg.0\n  ret.v\nend\n");
    ASSERT_EQ(U32At(d, entry + 4), 4u) << "two instructions, one {offset, position} pair each";
    // push.v takes two words, so ret.v starts at byte 8. It is the second pair, hence the extra 8
    // bytes past the first.
    EXPECT_EQ(U32At(d, entry + 8 + 8), 8u) << "ret.v at byte 8";
    // The position counts from the start of the entry's text: 18 characters for the first line and
    // 15 for the second put ret.v at 33.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + text + U32At(d, entry + 8 + 12)), 7), "  ret.v");
}

// Each instruction's record points at the line it is written on, whatever the line above it holds; positions
// count code points, so a comment in another script does not shift the lines after it.
TEST(CodeAssembly, EachInstructionPointsAtItsOwnLine)
{
    datapack::FormWriter form;
    datapack::AssembledCode code;
    std::string why;
    const std::string text = "code a\n"         // 1
                             "  push.d 1\n"     // 2
                             "  ; größe\n"      // 3: a comment (two code points of two bytes)
                             "  popz.d\n"       // 4
                             "\n"               // 5
                             "  push.d 2\n"     // 6
                             "there:\n"         // 7
                             "  popz.d\n"       // 8
                             "  exit\n"         // 9
                             "end\n";
    ASSERT_TRUE(datapack::AssembleCode(text, form, &code, &why)) << why;
    const datapack::AssembledEntry& e = code.debug.at(0);
    const std::vector<const char*> lines = {"  push.d 1", "  popz.d", "  push.d 2", "  popz.d", "  exit"};
    ASSERT_EQ(e.lineTable.size(), 2 * lines.size());
    EXPECT_EQ(e.instructionLines, (std::vector<int>{2, 4, 6, 8, 9}));
    // The source's code points, each line's first found by counting them.
    std::vector<std::string> points;
    for (size_t i = 0; i < e.source.size();) {
        size_t n = 1;
        while (i + n < e.source.size() && (static_cast<unsigned char>(e.source[i + n]) & 0xC0u) == 0x80u)
            ++n;
        points.push_back(e.source.substr(i, n));
        i += n;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string from;
        // The odd elements of the table are positions, the even ones byte offsets. Reading from
        // the position to the line's end must give the whole line, indentation included.
        for (size_t i = e.lineTable[2 * k + 1]; i < points.size() && points[i] != "\n"; ++i)
            from += points[i];
        EXPECT_EQ(from, lines[k]) << "instruction " << k;
    }
    EXPECT_EQ(datapack::AssemblyLineAt(e, 12), 4) << "popz.d at byte 12";
    // push.d takes 12 bytes and popz.d 4, so the instructions start at 0, 12, 16, 28 and 32. An
    // offset between two starts belongs to the instruction before it: 30 falls to the one at 28.
    EXPECT_EQ(datapack::AssemblyLineAt(e, 30), 8) << "inside the popz.d at 28";
}

// With a text name each entry's source has a second line that renumbers the rest to the text's lines.
TEST(CodeAssembly, ANamedTextGivesEachEntryALineDirective)
{
    datapack::FormWriter form;
    datapack::AssembledCode code;
    std::string why;
    ASSERT_TRUE(datapack::AssembleCode("code a\n  exit\nend\n\ncode b args 1\n  push.v arg.0\n  ret.v\nend\n", form,
                                       &code, &why, "code.asm"))
        << why;
    EXPECT_EQ(code.debug.at(0).source, "code a\n;#line code.asm 1\n  exit\nend\n");
    // The directive gives the line of the entry's own header, 5 for b, so the line after the
    // directive counts as 6.
    EXPECT_EQ(code.debug.at(1).source, "code b args 1\n;#line code.asm 5\n  push.v arg.0\n  ret.v\nend\n");
    // The header takes 14 characters and the directive 18, both with their line ends, which puts
    // push.v at 32.
    EXPECT_EQ(code.debug.at(1).lineTable.at(1), 32u) << "push.v's line starts after the directive";
    EXPECT_EQ(code.debug.at(1).instructionLines, (std::vector<int>{6, 7}));
}

} // namespace
