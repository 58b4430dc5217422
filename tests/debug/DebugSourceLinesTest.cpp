// Source lines and the instruction listing: line records found by offset, positions mapped to lines with and
// without "#line " directives, the text of a line, and the listing's operand forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/DebugSourceLines.h"
#include "script/Interpreter.h"

namespace {

std::vector<uint8_t> Table(std::initializer_list<DebugLineEntry> entries)
{
    std::vector<uint8_t> bytes(entries.size() * sizeof(DebugLineEntry));
    std::memcpy(bytes.data(), entries.begin(), bytes.size());
    return bytes;
}

TEST(DebugSourceLinesTest, TheLineRecordIsTheLastNotAboveTheOffset)
{
    const std::vector<uint8_t> table = Table({{0, 0}, {8, 5}, {20, 9}});
    const int32_t size = static_cast<int32_t>(table.size());
    EXPECT_EQ(Debug_FindLineEntry(table.data(), size, 0)->position, 0);
    EXPECT_EQ(Debug_FindLineEntry(table.data(), size, 12)->position, 5);
    EXPECT_EQ(Debug_FindLineEntry(table.data(), size, 400)->position, 9);
    const std::vector<uint8_t> late = Table({{4, 1}});
    EXPECT_EQ(Debug_FindLineEntry(late.data(), static_cast<int32_t>(late.size()), 0), nullptr);
    EXPECT_EQ(Debug_FindLineEntry(nullptr, 0, 0), nullptr);
}

TEST(DebugSourceLinesTest, PositionsMapToLinesByTheNewlinesBeforeThem)
{
    static const char source[] = "a = 1;\nb = 2;\n\nc = 3;";
    struct Case
    {
        int32_t position;
        int32_t line;
    } cases[] = {{0, 1}, {5, 1}, {6, 2}, {7, 2}, {12, 2}, {13, 3}, {14, 4}, {15, 4}, {20, 4}, {21, -1}};
    // (A newline's own position belongs to the line after it.)
    for (const Case& c : cases) {
        const DebugLineEntry entry{0, c.position};
        EXPECT_EQ(Debug_GetSourceLine(&entry, source, nullptr), c.line) << "position " << c.position;
    }
    EXPECT_EQ(Debug_GetSourceLine(nullptr, source, nullptr), -1);
}

TEST(DebugSourceLinesTest, ALineDirectiveRenumbersAndNamesTheFile)
{
    // Three lines: "x", then a space and the directive (read from the line's second byte), then "y".
    static const char source[] = "x\n #line main.qil 40\ny";
    std::string file;
    DebugLineEntry entry{0, 3};
    EXPECT_EQ(Debug_GetSourceLine(&entry, source, &file), 40);
    EXPECT_EQ(file, "main.qil");
    entry.position = 21;
    EXPECT_EQ(Debug_GetSourceLine(&entry, source, &file), 41);
    EXPECT_EQ(file, "main.qil");
    entry.position = 22; // the end of the text
    EXPECT_EQ(Debug_GetSourceLine(&entry, source, &file), -1);
    entry.position = 0;
    EXPECT_EQ(Debug_GetSourceLine(&entry, source, &file), 1);
    EXPECT_EQ(file, "") << "before the directive there is no file";
}

TEST(DebugSourceLinesTest, CodePointsCountAsOnePosition)
{
    static const char source[] = "\xC3\xA9\xC3\xA9\nzz"; // two two-byte code points, a newline, two letters
    const DebugLineEntry onSecond{0, 3};
    EXPECT_EQ(Debug_GetSourceLine(&onSecond, source, nullptr), 2);
    EXPECT_EQ(Debug_GetSourceLineText(&onSecond, source), "zz");
    const DebugLineEntry onFirst{0, 1};
    EXPECT_EQ(Debug_GetSourceLineText(&onFirst, source), "\xC3\xA9\xC3\xA9");
}

TEST(DebugSourceLinesTest, TheTextOfALineIsCutAt255Bytes)
{
    const std::string source = "first\n" + std::string(300, 'q') + "\nlast";
    const DebugLineEntry entry{0, 10};
    EXPECT_EQ(Debug_GetSourceLineText(&entry, source.c_str()), std::string(255, 'q'));
    const DebugLineEntry last{0, 307};
    EXPECT_EQ(Debug_GetSourceLineText(&last, source.c_str()), "last");
    EXPECT_EQ(Debug_GetSourceLineText(nullptr, source.c_str()), "<unknown source line>");
}

struct Code
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w) { Raw(&w, 4); }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

// A listed line without its address, offset and bytes: the mnemonic, the padding to column 46 and the operand.
std::string Listed(const Code& code, int32_t offset, int32_t* next = nullptr)
{
    std::string line;
    const int32_t n = Debug_DisassembleLine(DebugCodeContext{}, code.bytes.data(),
                                            static_cast<int32_t>(code.bytes.size()), offset, &line);
    if (next != nullptr) *next = n;
    const size_t bytes = 2 * static_cast<size_t>(n - offset);
    const size_t head = 22 + bytes; // "[%08x] %08x : " and the bytes
    if (line.size() <= head) return line;
    std::string tail = line.substr(head);
    tail.erase(0, tail.find_first_not_of(' '));
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    return tail;
}

TEST(DebugSourceLinesTest, TheListingPrintsOperandsByType)
{
    Code c;
    c.Word(0x840F0000u | 0xFFFFu);     // 0: push.i with the field 0xFFFF
    c.Word(0xC0040000u);               // 4: push.b 1
    c.Word(1);
    c.Word(0xC0000000u);               // 12: push.d 2.5
    const double d = 2.5;
    c.Raw(&d, 8);
    c.Word(0xB6000000u | 0x7FFFFFu);   // 24: b back one word
    c.Word(0x0C220000u);               // 28: add.i.i
    c.Word(0xC0030000u);               // 32: push.l -7
    const int64_t l = -7;
    c.Raw(&l, 8);
    int32_t next = 0;
    EXPECT_EQ(Listed(c, 0, &next), "push.i.e  -1");
    EXPECT_EQ(next, 4);
    EXPECT_EQ(Listed(c, 4, &next), "push.b  true") << "eight bytes: the mnemonic starts at column 38";
    EXPECT_EQ(next, 12);
    EXPECT_EQ(Listed(c, 12, &next), "push.d2.500000") << "past column 46 the operand follows at once";
    EXPECT_EQ(next, 24);
    EXPECT_EQ(Listed(c, 24, &next), "b         0x00000014");
    EXPECT_EQ(Listed(c, 28), "add.i.i   ") << "padded to column 46, no operand";
    EXPECT_EQ(Listed(c, 32), "push.l-7");
    // The line starts with the address and offset, then the instruction's bytes, and ends with a newline.
    std::string line;
    Debug_DisassembleLine(DebugCodeContext{}, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 4, &line);
    EXPECT_EQ(line.substr(9, 29), "] 00000004 : 000004c001000000") << line;
    EXPECT_EQ(line.back(), '\n');
}

TEST(DebugSourceLinesTest, ABranchTargetIsPrintedAsAnOffset)
{
    Code c;
    for (int i = 0; i < 4; ++i)
        c.Word(0x9C000000u); // ret
    c.Word(0xB6000000u | 0x7FFFFFu); // 16: b back one word
    EXPECT_EQ(Listed(c, 16), "b         0x0000000c");
}

TEST(DebugSourceLinesTest, AFalseBoolAndTheWatchStrings)
{
    Code c;
    c.Word(0xC0040000u);
    c.Word(0);
    c.Word(0xC0070000u);
    c.Word(1);
    EXPECT_EQ(Listed(c, 0), "push.b  false");
    const char* strings[] = {"zero", "one"};
    std::string line;
    Debug_DisassembleLine(DebugCodeContext{strings, 2}, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 8, &line);
    EXPECT_EQ(line.substr(38), "push.ds \"one\"\n") << "eight bytes: the mnemonic starts at column 38";
}

TEST(DebugSourceLinesTest, AnInstructionCutByTheEndIsNotListed)
{
    Code c;
    c.Word(0xC0000000u); // push.d needs 8 more bytes
    c.Word(0);
    std::string line = "x";
    EXPECT_EQ(Debug_DisassembleLine(DebugCodeContext{}, c.bytes.data(), 8, 0, &line), 8);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(VM_GetOperandSize(VM_TYPE_DOUBLE), 8);
    EXPECT_EQ(VM_GetOperandSize(VM_TYPE_LONG), 8);
    EXPECT_EQ(VM_GetOperandSize(VM_TYPE_INT), 4);
    EXPECT_EQ(VM_GetOperandSize(VM_TYPE_UNDEFINED), 0);
}

} // namespace
