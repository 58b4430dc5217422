// The debugger protocol at byte level: request and reply headers, the batch, the status reply with its queued
// messages and console text, unknown commands, the value encodings and paged data-structure and buffer
// contents, element writes, and the references that stand in for memory addresses (arrays, breakpoints), which a
// peer cannot forge into a read or a write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "core/RefDynamicArrayOfRValue.h"
#include "datafile/GeneralInfo.h"
#include "debug/DebugLink.h"
#include "debug/DebugLinkState.h"
#include "debug/DebugProtocol.h"
#include "debug/DebugReferences.h"
#include "debug/DebugValues.h"
#include "debug/DebugWire.h"
#include "io/Buffer.h"
#include "io/BufferTable.h"
#include "library/DsGrid.h"
#include "library/DsList.h"
#include "library/DsTables.h"
#include "script/CodeTable.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"
#include "graphics/PrimitiveDrawing.h"
#include "render/TextureTable.h"
#include "render/RenderClear.h"
#include "render/Surfaces.h"
#include "support/BytecodeAssembler.h"
#include "support/GraphicsFixtures.h"

namespace {

// A request as the debugger sends it: the header (its third word the packet's whole length) and the body.
class Request
{
public:
    explicit Request(uint32_t command) : m_out(m_bytes)
    {
        m_out.U32(DEBUG_PACKET_MAGIC);
        m_out.U32(DEBUG_PACKET_HEADER_WORD);
        // The length word at byte offset 8 stays zero until Send patches it, because the body's
        // size is not known yet.
        m_out.U32(0);
        m_out.U32(command);
    }
    // Each writer returns the request itself, so a whole body can be chained in wire order and end
    // in Send().
    Request& U32(uint32_t v) { return m_out.U32(v), *this; }
    Request& S32(int32_t v) { return m_out.S32(v), *this; }
    Request& U64(uint64_t v) { return m_out.U64(v), *this; }
    Request& F64(double v) { return m_out.F64(v), *this; }
    // A byte block goes out as a 32-bit length followed by the raw bytes.
    Request& Bytes(const std::vector<uint8_t>& b)
    {
        m_out.U32(static_cast<uint32_t>(b.size()));
        m_out.Raw(b.data(), b.size());
        return *this;
    }
    // The length counts the characters alone: no NUL is sent with a request's text, unlike the
    // strings in replies, whose length includes one.
    Request& Text(const std::string& s)
    {
        m_out.U32(static_cast<uint32_t>(s.size()));
        m_out.Raw(s.data(), s.size());
        return *this;
    }
    // Patches the length word with the size reached so far, then hands the packet straight to
    // Debug_HandlePacket with no connection in between. The returned vector stays empty when the
    // handler answers nothing.
    std::vector<uint8_t> Send()
    {
        m_out.PatchU32(8, static_cast<uint32_t>(m_bytes.size()));
        std::vector<uint8_t> reply;
        Debug_HandlePacket(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), &reply);
        return reply;
    }

private:
    std::vector<uint8_t> m_bytes;
    DebugWriter m_out;
};

// Reads a reply back.
class Reply
{
public:
    // The reader runs over the member copy, so a temporary from Send() may be passed in. m_bytes
    // has to be declared before m_in, since members are built in declaration order and m_in takes
    // its pointer.
    explicit Reply(const std::vector<uint8_t>& bytes) : m_bytes(bytes), m_in(m_bytes.data(), m_bytes.size()) {}
    uint32_t U32() { return m_in.U32(); }
    int32_t S32() { return m_in.S32(); }
    uint64_t U64() { return m_in.U64(); }
    double F64() { return m_in.F64(); }
    // The float travels as its 32 bits, which memcpy moves over without any conversion of the
    // value.
    float F32()
    {
        const uint32_t w = m_in.U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // Put together low byte first. With fewer than two bytes left it gives 0 and does not read on.
    uint16_t U16()
    {
        const uint8_t* p = m_in.Take(2);
        return p != nullptr ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    // The length on the wire includes the closing NUL, so an empty text has length 1 and comes
    // back as "". A missing or zero-length piece gives "?", which keeps a broken reply from
    // passing as an empty text.
    std::string String()
    {
        uint32_t n = 0;
        const uint8_t* p = m_in.Piece(&n);
        if (p == nullptr || n == 0) return "?";
        EXPECT_EQ(p[n - 1], 0) << "a string ends with its NUL";
        return std::string(reinterpret_cast<const char*>(p), n - 1);
    }
    // The header: magic, the length word (checked against the bytes), and the command.
    uint32_t Header()
    {
        EXPECT_EQ(U32(), DEBUG_PACKET_MAGIC);
        EXPECT_EQ(U32(), m_bytes.size()) << "the length word is the number of bytes sent";
        return U32();
    }
    // Tests end by expecting 0 here, which shows that the reply holds nothing beyond the fields
    // they read.
    size_t Left() const { return m_in.Left(); }
    bool Short() const { return m_in.Short(); }

private:
    std::vector<uint8_t> m_bytes;
    DebugReader m_in;
};

// The console hook is a plain function without a context argument, so the captured lines live in a
// function-local static. They outlast a test, which is why SetUp clears them.
std::vector<std::string>& Captured()
{
    static std::vector<std::string> lines;
    return lines;
}
void CaptureConsole(const char* text)
{
    Captured().emplace_back(text);
}
// Compares whole captured texts, so the expected text must include its newline.
bool CapturedLine(const std::string& text)
{
    for (const std::string& line : Captured())
        if (line == text) return true;
    return false;
}

// Gives each protocol test a fresh link state, reference table and console capture, and helpers
// that fill the data-structure tables. Tests may switch newerTool freely, as the value found at
// the start is put back at the end.
class DebugProtocolTest : public ::testing::Test
{
protected:
    // The global state is cleared before the test as well as after it, so that queued messages,
    // samples or references left by other tests cannot appear in a reply.
    void SetUp() override
    {
        Debug_ResetLinkState();
        Debug_ResetReferences();
        Captured().clear();
        Console_SetDebuggerHook(CaptureConsole);
        m_newer = GeneralInfo_Get().newerTool;
    }
    // Breakpoints are disarmed while the code they patch still exists: disarming writes the
    // original words back into the bytecode. Resetting the code table therefore comes after it.
    void TearDown() override
    {
        Console_SetDebuggerHook(nullptr);
        VM_DisarmBreakpoints();
        Debug_ClearBreakpoints();
        Debug_FreeBreakpointConditions();
        Debug_ResetLinkState();
        Debug_ResetReferences();
        DS_FreeAll();
        Buffer_FreeAll();
        Code_ResetTable();
        GeneralInfo_Mutable().newerTool = m_newer;
    }

    // Element i holds the real number i, so the first value of a page also tells at which position
    // the page starts. The list stays in the table until TearDown empties it.
    static int32_t NewList(int32_t n)
    {
        const int32_t index = DsList_AllocIndex();
        auto* list = new CDS_List();
        for (int32_t i = 0; i < n; ++i) {
            const RValue v = RValue_MakeReal(i);
            list->Add(&v);
        }
        DS_ListTable().Set(index, list);
        return index;
    }
    // The cells are left as the grid's constructor makes them; the grid test reads each one back
    // as the real number 0.
    static int32_t NewGrid(int32_t w, int32_t h)
    {
        const int32_t index = DS_GridTable().AllocIndex();
        DS_GridTable().Set(index, new CDS_Grid(w, h));
        return index;
    }

    // The newerTool setting found by SetUp, restored by TearDown because it belongs to the whole
    // process.
    bool m_newer = false;
};

TEST_F(DebugProtocolTest, ABatchOfNoCommandsIsASixteenByteReply)
{
    const std::vector<uint8_t> reply = Request(DEBUG_CMD_BATCH).S32(0).Send();
    // The reply header has three words where a request has four: magic, total length 16, command
    // 19. The fourth word here is the batch's count, 0.
    const uint32_t expected[4] = {0xBE11C0DEu, 16, 19, 0};
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(std::memcmp(reply.data(), expected, 16), 0);
}

TEST_F(DebugProtocolTest, ABatchAnswersTheSameCommandTwiceInOrder)
{
    // Each command number is followed directly by that command's own arguments. The middle one
    // asks for one data structure, list 77 from element 0, and the picked-instance command around
    // it takes no arguments.
    Reply r(Request(DEBUG_CMD_BATCH)
                .S32(3)
                .S32(DEBUG_CMD_PICKED_INSTANCE)
                .S32(DEBUG_CMD_DATA_STRUCTURES)
                .U32(1)
                .U32(DEBUG_DS_LIST)
                .U32(77)
                .S32(0)
                .S32(DEBUG_CMD_PICKED_INSTANCE)
                .Send());
    EXPECT_EQ(r.Header(), 19u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1) << "no instance picked";
    EXPECT_EQ(r.U32(), 13u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), DEBUG_DS_LIST);
    EXPECT_EQ(r.U32(), 77u);
    EXPECT_EQ(r.U32(), 0u);
    // This word stands where an existing list would give its size, and nothing follows it for the
    // entry. The next word is already the third command's number.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "a list that does not exist";
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugProtocolTest, UnknownCommandsAreReportedAndAnsweredWithNothing)
{
    // Sent on its own, an unknown command gives no reply at all, not even a header. Inside a batch
    // its number is still echoed, so the debugger can match answers to commands.
    EXPECT_TRUE(Request(5).Send().empty());
    EXPECT_TRUE(CapturedLine("ProcessDebugPacket called with unknown command 5\n"));
    Reply r(Request(DEBUG_CMD_BATCH).S32(2).S32(99).S32(DEBUG_CMD_PICKED_INSTANCE).Send());
    EXPECT_EQ(r.Header(), 19u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 99u) << "the unknown command adds no body";
    // The command after the unknown one is still answered. This works here because 99 was sent
    // without arguments, so the next word read is again a command number.
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_TRUE(CapturedLine("Debug_ReadCommand: unknown command 99\n"));
    // A batch inside a batch is not answered (requests cannot nest without bound).
    Reply nested(Request(DEBUG_CMD_BATCH).S32(1).S32(DEBUG_CMD_BATCH).S32(0).Send());
    EXPECT_EQ(nested.Header(), 19u);
    EXPECT_EQ(nested.U32(), 1u);
    // The inner batch's number is echoed like that of an unknown command, with no count or body
    // after it.
    EXPECT_EQ(nested.U32(), 19u);
    EXPECT_EQ(nested.Left(), 0u);
}

TEST_F(DebugProtocolTest, ShortOrForeignPacketsAreIgnored)
{
    std::vector<uint8_t> reply;
    const uint32_t foreign[4] = {0xDEADC0DEu, 12, 16, 1};
    Debug_HandlePacket(reinterpret_cast<const uint8_t*>(foreign), 16, &reply);
    EXPECT_TRUE(reply.empty());
    // Ten bytes cannot hold the four header words, so the packet is dropped whatever it contains.
    Debug_HandlePacket(reinterpret_cast<const uint8_t*>(foreign), 10, &reply);
    EXPECT_TRUE(reply.empty());
    // A status whose body is cut: answered from what is there (zeros for the rest), never read past the end.
    Reply r(Request(DEBUG_CMD_STATUS).Send());
    EXPECT_EQ(r.Header(), 1u);
}

// Fills each queue that the status reports, reads the reply field by field, then asks again to
// show that the first reply emptied them.
TEST_F(DebugProtocolTest, TheStatusCarriesTheQueuedMessagesAndConsoleTextOnce)
{
    // This setting selects the reply layout with the list of frame-rate samples and the message
    // queue. The test for older data files covers the other layout.
    GeneralInfo_Mutable().newerTool = true;
    Debug_AddMessage(DEBUG_MESSAGE_FLOW, "Room %d", 3);
    Debug_AddMessage(DEBUG_MESSAGE_GRAPHICS, "Flushed all textures");
    // Console output gathers into one text: the two pieces come back as a single string, without a
    // separator and with the newline kept.
    Debug_AddConsoleOutput("hello ");
    Debug_AddConsoleOutput("world\n");
    Debug_State().rateSamples = {59.5f, 60.0f};
    // The first word of the body is echoed in the reply, and the second holds the flags, here
    // none.
    Reply r(Request(DEBUG_CMD_STATUS).U32(0x1234).S32(0).Send());
    EXPECT_EQ(r.Header(), 1u);
    EXPECT_EQ(r.U32(), 0u) << "not paused";
    EXPECT_EQ(r.U32(), 0x1234u) << "the echo word";
    EXPECT_EQ(r.U32(), 2u) << "frame-rate samples";
    EXPECT_EQ(r.F32(), 59.5f);
    EXPECT_EQ(r.F32(), 60.0f);
    r.S32(); // fps
    r.U32(); // memory in use
    r.U64(); // pool bytes
    // The message count and each message's kind are 16-bit words, so reading 32 bits here would
    // put all that follows out of step. The two 2s are the count and the kind of the first
    // message.
    EXPECT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.String(), "Room 3");
    EXPECT_EQ(r.U16(), 4u);
    EXPECT_EQ(r.String(), "Flushed all textures");
    EXPECT_EQ(r.String(), "hello world\n");
    EXPECT_EQ(r.S32(), 0) << "the profiler's part: no measured frames";
    EXPECT_EQ(r.Left(), 0u);

    // The second request carries a different echo word. The sample and message counts are now 0,
    // and the console text is an empty string that is still present in the reply.
    Reply again(Request(DEBUG_CMD_STATUS).U32(7).S32(0).Send());
    again.Header();
    again.U32();
    again.U32();
    EXPECT_EQ(again.U32(), 0u) << "the samples were sent";
    again.S32();
    again.U32();
    again.U64();
    EXPECT_EQ(again.U16(), 0u) << "the messages were sent";
    EXPECT_EQ(again.String(), "") << "the console text was sent";
}

TEST_F(DebugProtocolTest, OlderDataFilesGetTheAverageRateAndNoMessages)
{
    // In this layout one whole number replaces the sample list, and there is no message section
    // between the pool bytes and the console text.
    GeneralInfo_Mutable().newerTool = false;
    Debug_AddMessage(DEBUG_MESSAGE_SCRIPT, "not sent to older debuggers");
    Debug_State().rateSum = 90.0;
    Debug_State().rateCount = 2;
    Reply r(Request(DEBUG_CMD_STATUS).U32(1).S32(0).Send());
    r.Header();
    r.U32();
    r.U32();
    // The average is rateSum / rateCount: 90 / 2 = 45.
    EXPECT_EQ(r.S32(), 45);
    r.U32();
    r.U64();
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.S32(), 0);
    EXPECT_EQ(r.Left(), 0u);
    // Sending the average starts a new measurement, so the next status does not count these
    // samples again.
    EXPECT_EQ(Debug_State().rateCount, 0);
}

TEST_F(DebugProtocolTest, TheStatusFlagsSwitchFramePacing)
{
    // Flag value 2 switches the pacing off, and a later status without it switches the pacing on
    // again. The debugger therefore has to repeat the flag in each status it sends.
    Request(DEBUG_CMD_STATUS).U32(0).S32(2).Send();
    EXPECT_TRUE(Debug_State().pacingSwitchedOff);
    Request(DEBUG_CMD_STATUS).U32(0).S32(0).Send();
    EXPECT_FALSE(Debug_State().pacingSwitchedOff);
}

TEST_F(DebugProtocolTest, AnInstanceRecordHasEightyFieldsAndItsVariables)
{
    GeneralInfo_Mutable().newerTool = true;
    auto* inst = new CInstance(12.5f, -3.0f, 104321, 7, false);
    // The command looks instances up by id, so the new one is entered in the id map by hand. It is
    // taken out again as soon as the reply is built, before any check is made.
    CInstance_IdMapAdd(inst);
    inst->m_alarms[2] = 30;
    Reply r(Request(DEBUG_CMD_INSTANCES).U32(2).U32(104321).U32(0xFFFFFFFFu).Send());
    CInstance_IdMapRemove(inst);
    EXPECT_EQ(r.Header(), 7u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 104321u);
    EXPECT_EQ(r.U32(), 1u) << "found";
    EXPECT_EQ(r.U32(), 104321u) << "1: id";
    EXPECT_EQ(r.U32(), 7u) << "2: object_index";
    EXPECT_EQ(r.F32(), 12.5f) << "3: x";
    EXPECT_EQ(r.F32(), -3.0f) << "4: y";
    // The loops step over fields that are not checked, one word each. Their bounds are field
    // numbers, so a field added to the record shifts all the checks after it.
    for (int field = 5; field <= 24; ++field)
        r.U32();
    EXPECT_EQ(r.U32(), 30u) << "25: alarm 2";
    for (int field = 26; field <= 34; ++field)
        r.U32();
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "35: no path";
    for (int field = 36; field <= 74; ++field)
        r.U32();
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "75: no timeline";
    for (int field = 76; field <= 80; ++field)
        r.U32();
    // The 80 fields are followed by the number of instance variables. It is zero here, so the next
    // entry starts right after this word.
    EXPECT_EQ(r.U32(), 0u) << "81: no instance variables";
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "the negative id";
    // A missing instance takes two words, its id and 0. A found one has its id, 1, and then the
    // record.
    EXPECT_EQ(r.U32(), 0u) << "is answered as missing";
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugProtocolTest, StatusDetailsWhileRunningAndWhilePausedWithoutAFrame)
{
    // One list and one grid make sure that the first and the last of the six counts are at least
    // 1. The checks use a lower bound rather than an exact count.
    NewList(2);
    NewGrid(1, 1);
    Reply running(Request(DEBUG_CMD_STATUS_DETAILS).S32(0).Send());
    EXPECT_EQ(running.Header(), 11u);
    EXPECT_EQ(running.U32(), 0u) << "running";
    EXPECT_EQ(running.U32(), 0u) << "no globals asked for";
    // The first of the six structure counts. The loop below skips the next four, which leaves the
    // grids as the sixth.
    const uint32_t lists = running.U32();
    EXPECT_GE(lists, 1u);
    for (int i = 0; i < 4; ++i)
        running.U32();
    EXPECT_GE(running.U32(), 1u) << "grids, last of the six counts";
    EXPECT_EQ(running.U32(), 0u) << "no instances asked for";
    EXPECT_EQ(running.Left(), 0u);

    // The flag is set directly, without going through Debug_SetPaused, so no script frame is
    // paused. The reply gives all ones in that frame's place.
    Debug_State().paused = true;
    Debug_SetLastError("ERROR in action number 1");
    Debug_AddConsoleOutput("paused text");
    Graphics_SetColour(0x3366CCu);
    Graphics_SetAlpha(0.5f);
    // Flag value 2 asks for the render states and nothing else, so the globals, instances,
    // textures and surfaces all report a count of 0.
    Reply paused(Request(DEBUG_CMD_STATUS_DETAILS).S32(2).Send());
    // The draw colour and alpha are global, so they are reset once the reply holds them and before
    // any check runs.
    Graphics_ResetDrawState();
    EXPECT_EQ(paused.Header(), 11u);
    EXPECT_EQ(paused.U32(), 1u);
    paused.U32();
    paused.U64();
    EXPECT_EQ(paused.U64(), 0xFFFFFFFFFFFFFFFFull) << "no paused script frame";
    EXPECT_EQ(paused.U32(), 0u) << "globals";
    EXPECT_EQ(paused.String(), "paused text");
    for (int i = 0; i < 6; ++i)
        paused.U32();
    EXPECT_EQ(paused.U32(), 0u) << "instances";
    // Of the 38 words, 35 are skipped and the last three are checked. The textures' count follows
    // directly.
    EXPECT_EQ(paused.U32(), 38u) << "render states asked for";
    for (int i = 0; i < 35; ++i)
        paused.U32();
    // The alpha takes the top byte above the colour 0x3366CC: 0.5 * 255 = 127.5 is cut to 127,
    // which is 0x7F.
    EXPECT_EQ(paused.U32(), 0x7F3366CCu) << "the draw colour word";
    EXPECT_EQ(paused.U32(), 127u) << "the drawing state's next word, the alpha byte";
    EXPECT_EQ(paused.U32(), 0u);
    EXPECT_EQ(paused.U32(), 0u) << "no textures asked for";
    EXPECT_EQ(paused.U32(), 0u) << "no surfaces asked for";
    EXPECT_EQ(paused.String(), "ERROR in action number 1");
    EXPECT_EQ(paused.Left(), 0u);
    // The error text goes once: the next reply ends with the empty text.
    const std::vector<uint8_t> again = Request(DEBUG_CMD_STATUS_DETAILS).S32(0).Send();
    ASSERT_GE(again.size(), 5u);
    // An empty text is the length 1 and a single NUL, five bytes in all. Comparing the reply's
    // tail avoids reading through the fields before it.
    EXPECT_EQ(std::vector<uint8_t>(again.end() - 5, again.end()), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    Debug_State().paused = false;
}

// Encodes a single value with no packet around it, so that the tests can compare its exact bytes.
std::vector<uint8_t> Encoded(const RValue& v)
{
    std::vector<uint8_t> bytes;
    DebugWriter out(bytes);
    Debug_WriteValue(out, &v);
    return bytes;
}

// Copies the words in the machine's own byte order; the comparisons rely on this being the order
// on the wire, low byte first.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

TEST_F(DebugProtocolTest, ValuesAreTheirKindWordAndPayload)
{
    const double half = 0.5;
    // A real is the kind word 0 and then the eight bytes of the double, 12 bytes in all. The
    // double follows the kind word without padding.
    std::vector<uint8_t> real = Words({0});
    real.resize(12);
    std::memcpy(real.data() + 4, &half, 8);
    EXPECT_EQ(Encoded(RValue_MakeReal(0.5)), real);
    // The negative number appears in two's complement, -3 as 0xFFFFFFFD. The undefined value on
    // the next line is its kind word alone, with no payload.
    EXPECT_EQ(Encoded(RValue_MakeInt32(-3)), Words({7, 0xFFFFFFFDu}));
    EXPECT_EQ(Encoded(RValue_MakeUndefined()), Words({5}));
    RValue noText = RValue_MakeOfKind(KIND_STRING);
    noText.str = nullptr;
    // A string without text is sent as a readable placeholder. Its length 7 is the six characters
    // and the NUL.
    std::vector<uint8_t> null = Words({1, 7});
    for (char c : std::string("<null>"))
        null.push_back(static_cast<uint8_t>(c));
    null.push_back(0);
    EXPECT_EQ(Encoded(noText), null);
    RValue nullObject = RValue_MakeOfKind(KIND_OBJECT);
    nullObject.obj = nullptr;
    // A null object keeps its payload of three words, all zero, so a reader can step over it
    // without a special case.
    EXPECT_EQ(Encoded(nullObject), Words({6, 0, 0, 0}));
    RValue text = RValue_MakeUndefined();
    RValue_SetString(&text, "ab");
    EXPECT_EQ(Encoded(text), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0}));
    // Releases the string that RValue_SetString gave the value; the values above hold no text or
    // object of their own.
    RValue_Free(&text);
}

TEST_F(DebugProtocolTest, ListPagesFollowTheRangeRules)
{
    const int32_t list = NewList(120);
    struct Case
    {
        int32_t start;
        uint32_t sentStart;
        uint32_t count;
        // Start -1 on a list this long gives its size but no elements. From 0 the page is cut at
        // 50 elements, and from 100 the 20 that remain are sent. At 200, past the end, the start
        // is echoed with a count of 0.
        double first;
    } cases[] = {{-1, 0, 0, 0}, {100, 100, 20, 100}, {0, 0, 50, 0}, {119, 119, 1, 119}, {200, 200, 0, 0}};
    for (const Case& c : cases) {
        Reply r(Request(DEBUG_CMD_DATA_STRUCTURES).U32(1).U32(DEBUG_DS_LIST).U32(list).S32(c.start).Send());
        EXPECT_EQ(r.Header(), 13u);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), DEBUG_DS_LIST);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(list));
        EXPECT_EQ(r.U32(), c.sentStart) << "start " << c.start;
        EXPECT_EQ(r.U32(), 120u);
        EXPECT_EQ(r.U32(), c.count) << "start " << c.start;
        // An empty page has no first value, so the last column of the table is not used for it.
        if (c.count > 0) {
            EXPECT_EQ(r.U32(), 0u);
            EXPECT_EQ(r.F64(), c.first);
        }
        // Each real element takes 12 bytes and the first has already been read. A full page of 50
        // therefore leaves 49 * 12 = 588 bytes.
        EXPECT_EQ(r.Left(), c.count > 0 ? (c.count - 1) * 12 : 0u);
    }
    // A short list is sent whole from start -1.
    const int32_t small = NewList(3);
    Reply r(Request(DEBUG_CMD_DATA_STRUCTURES).U32(1).U32(DEBUG_DS_LIST).U32(small).S32(-1).Send());
    r.Header();
    for (int i = 0; i < 4; ++i)
        r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    // Three elements at 12 bytes each. The four words skipped above are the entry count, kind,
    // index and start.
    EXPECT_EQ(r.Left(), 36u);
}

TEST_F(DebugProtocolTest, SmallGridsAreSentWholeAndLargeOnesByColumn)
{
    // The first grid has 300 cells and the second 600. With start -1 the first comes whole and the
    // second gives just its dimensions, while start 29 asks for the last column of the second.
    const int32_t small = NewGrid(30, 10);
    const int32_t large = NewGrid(30, 20);
    Reply r(Request(DEBUG_CMD_DATA_STRUCTURES)
                .U32(3)
                .U32(DEBUG_DS_GRID)
                .U32(small)
                .S32(-1)
                .U32(DEBUG_DS_GRID)
                .U32(large)
                .S32(-1)
                .U32(DEBUG_DS_GRID)
                .U32(large)
                .S32(29)
                .Send());
    r.Header();
    EXPECT_EQ(r.U32(), 3u);
    for (int entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(r.U32(), DEBUG_DS_GRID);
        r.U32();
        r.U32();
        const uint32_t w = r.U32(), h = r.U32(), columns = r.U32();
        EXPECT_EQ(w, 30u);
        const uint32_t wantColumns[3] = {30, 0, 1};
        EXPECT_EQ(columns, wantColumns[entry]) << "entry " << entry;
        // The cell count comes from the columns sent, not from the width: 30 * 10 = 300 cells,
        // then none, then 1 * 20 = 20. Each cell is a kind word and a double.
        for (uint32_t cell = 0; cell < columns * h; ++cell) {
            EXPECT_EQ(r.U32(), 0u);
            r.F64();
        }
    }
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugProtocolTest, BufferPagesAreKilobytesAndTheLastPageIsShort)
{
    const int32_t id = Buffer_Create(3000, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(id);
    for (int32_t i = 0; i < 3000; ++i)
        buffer->Data()[i] = static_cast<uint8_t>(i);
    // Asks for page 5 of the buffer and then for a buffer id that does not exist. The second entry
    // shows that a missing buffer does not end the reply.
    Reply r(Request(DEBUG_CMD_BUFFERS).S32(2).S32(id).U32(5).S32(id + 40).U32(0).Send());
    EXPECT_EQ(r.Header(), 16u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(id));
    EXPECT_EQ(r.U32(), 3000u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(BUFFER_FIXED));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u) << "position";
    // Page 5 would begin at 5 * 1024 = 5120, beyond the 3000 bytes. The last page begins at 2048
    // and holds 3000 - 2048 = 952 bytes.
    EXPECT_EQ(r.U32(), 2048u) << "page 5 lies past the end: the last page";
    EXPECT_EQ(r.U32(), 952u);
    // 952 bytes of the buffer, then the missing buffer's id and 0xFFFFFFFF.
    EXPECT_EQ(r.Left(), 952u + 8u);
}

TEST_F(DebugProtocolTest, BufferPageBytesAreTheBuffersOwn)
{
    const int32_t id = Buffer_Create(1500, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(id);
    for (int32_t i = 0; i < 1500; ++i)
        buffer->Data()[i] = static_cast<uint8_t>(i * 7);
    // Page 1 begins at byte 1024, so 1500 - 1024 = 476 bytes are left to send.
    const std::vector<uint8_t> reply = Request(DEBUG_CMD_BUFFERS).S32(1).S32(id).U32(1).Send();
    // Header 12, count 4, id 4, six words 24: the bytes follow at 44.
    ASSERT_EQ(reply.size(), 44u + 476u);
    for (int32_t i = 0; i < 476; ++i)
        ASSERT_EQ(reply[44 + static_cast<size_t>(i)], static_cast<uint8_t>((1024 + i) * 7)) << i;
    const std::vector<uint8_t> missing = Request(DEBUG_CMD_BUFFERS).S32(1).S32(-5).U32(0).Send();
    // Header, entry count, the id asked for and the 0xFFFFFFFF mark come to 24 bytes. A negative
    // id is answered in the same way as an unused one.
    EXPECT_EQ(missing.size(), 12u + 4 + 4 + 4);
}

// Keeps the reply budget of a test and gives the default back.
class ReplyBudget
{
public:
    // Debug_ReplyBudget() returns a reference to the setting. The old value is saved in the
    // initializer list before the body overwrites it, and the destructor restores it even when an
    // ASSERT leaves the test early.
    explicit ReplyBudget(uint64_t bytes) : m_saved(Debug_ReplyBudget()) { Debug_ReplyBudget() = bytes; }
    ~ReplyBudget() { Debug_ReplyBudget() = m_saved; }

private:
    // The budget in force when this object was made. Nested objects therefore undo their changes
    // in reverse order.
    uint64_t m_saved;
};

// Entries whose answers would pass the reply's budget are answered as missing ones are, in place, and the rest
// of the request is still answered: the reply stays within the budget plus its missing answers.
TEST_F(DebugProtocolTest, EntriesPastTheReplysBudgetAreAnsweredAsMissing)
{
    ReplyBudget budget(4096);
    const int32_t id = Buffer_Create(3000, BUFFER_FIXED, 1);
    Request request(DEBUG_CMD_BUFFERS);
    // Asks for the same page eight times, so a request of a few words would need a reply of over 8
    // KB.
    request.S32(8);
    for (int i = 0; i < 8; ++i)
        request.S32(id).U32(0);
    Reply r(request.Send());
    EXPECT_EQ(r.Header(), 16u);
    EXPECT_EQ(r.U32(), 8u);
    // 16 bytes of header and count, then 1052 bytes a page: three fit in 4096.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(id));
        EXPECT_EQ(r.U32(), 3000u) << "page " << i << " sent whole";
        // Skips the buffer's type, alignment, position and page start. With the id, size and page
        // length that makes seven words, and 28 + 1024 = 1052 bytes a page.
        for (int w = 0; w < 4; ++w)
            r.U32();
        EXPECT_EQ(r.U32(), 1024u);
        for (int b = 0; b < 256; ++b)
            r.U32();
    }
    for (int i = 3; i < 8; ++i) {
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(id));
        // Three pages bring the reply to 16 + 3 * 1052 = 3172 bytes, and a fourth would reach
        // 4224. From there each entry is answered in 8 bytes, so the eight answers still line up
        // with the request.
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "entry " << i << " answered as a missing buffer";
    }
    EXPECT_EQ(r.Left(), 0u);

    // Lists, instances and arrays in the same way: a list's 50 values (9 + 4 bytes each) pass a budget of 400.
    ReplyBudget small(400);
    const int32_t list = NewList(120);
    Reply lists(Request(DEBUG_CMD_DATA_STRUCTURES).U32(2).U32(0).U32(list).S32(0).U32(0).U32(list).S32(0).Send());
    EXPECT_EQ(lists.Header(), 13u);
    EXPECT_EQ(lists.U32(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lists.U32(), 0u);
        EXPECT_EQ(lists.U32(), static_cast<uint32_t>(list));
        EXPECT_EQ(lists.U32(), 0u);
        // Not even the first list fits: its page of 50 reals takes 600 bytes by itself. The entry
        // is given up as a whole instead of being cut to a shorter page.
        EXPECT_EQ(lists.U32(), 0xFFFFFFFFu) << "answered as a list that does not exist";
    }
    EXPECT_EQ(lists.Left(), 0u);
}

// A batch stops at the reply's budget: its count says how many commands were answered, and nothing of the rest
// of the request is read.
TEST_F(DebugProtocolTest, ABatchStopsAtTheReplysBudget)
{
    ReplyBudget budget(64);
    Request request(DEBUG_CMD_BATCH);
    request.S32(10);
    for (int i = 0; i < 10; ++i)
        request.S32(DEBUG_CMD_PICKED_INSTANCE);
    Reply r(request.Send());
    EXPECT_EQ(r.Header(), 19u);
    // 16 bytes of header and count, then 8 a command (its number and the picked id).
    EXPECT_EQ(r.U32(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(DEBUG_CMD_PICKED_INSTANCE));
        r.U32();
    }
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugProtocolTest, ElementWritesStayInsideTheStructure)
{
    const int32_t list = NewList(3);
    const int32_t grid = NewGrid(4, 2);
    // Sends one element write and returns the result word, 1 when the value was set and 0 when it
    // was refused. The word 0 before the double marks the value as a number; lists are given row
    // 0.
    auto set = [](uint32_t kind, int32_t index, uint32_t pos, uint32_t row, double v) {
        Reply r(Request(DEBUG_CMD_SET_DS_ELEMENT).U32(kind).U32(index).U32(pos).U32(row).U32(0).F64(v).Send());
        EXPECT_EQ(r.Header(), 17u);
        return r.U32();
    };
    EXPECT_EQ(set(DEBUG_DS_LIST, list, 2, 0, 9.5), 1u);
    EXPECT_EQ(RValue_ToReal(DS_ListTable().Get(list)->Get(2)), 9.5);
    EXPECT_EQ(set(DEBUG_DS_LIST, list, 3, 0, 1.0), 0u) << "past the end";
    // Read as a signed number this position is -1, so an upper bound check alone would let it
    // through.
    EXPECT_EQ(set(DEBUG_DS_LIST, list, 0xFFFFFFFFu, 0, 1.0), 0u) << "a negative position";
    // A write just past the end is refused and does not append, so the list keeps its three
    // elements.
    EXPECT_EQ(DS_ListTable().Get(list)->Size(), 3);
    EXPECT_EQ(set(DEBUG_DS_GRID, grid, 3, 1, 4.0), 1u);
    EXPECT_EQ(RValue_ToReal(DS_GridTable().Get(grid)->Cell(3, 1)), 4.0);
    // The grid is 4 wide and 2 high, so the last valid cell is (3, 1). Column 4 and row 2 are each
    // one step too far.
    EXPECT_EQ(set(DEBUG_DS_GRID, grid, 4, 0, 4.0), 0u);
    EXPECT_EQ(set(DEBUG_DS_GRID, grid, 0, 2, 4.0), 0u);
    EXPECT_EQ(set(DEBUG_DS_GRID, grid + 9, 0, 0, 4.0), 0u) << "no such grid";
    // A text value.
    Reply r(Request(DEBUG_CMD_SET_DS_ELEMENT).U32(DEBUG_DS_LIST).U32(list).U32(0).U32(0).U32(1).Text("hi").Send());
    r.Header();
    EXPECT_EQ(r.U32(), 1u);
    const RValue* v = DS_ListTable().Get(list)->Get(0);
    ASSERT_EQ(RValue_Kind(v), static_cast<uint32_t>(KIND_STRING));
    EXPECT_STREQ(v->str->Text(), "hi");
    // A text longer than the request: nothing is set.
    Reply cut(Request(DEBUG_CMD_SET_DS_ELEMENT).U32(DEBUG_DS_LIST).U32(list).U32(1).U32(0).U32(1).U32(1000).Send());
    cut.Header();
    EXPECT_EQ(cut.U32(), 0u);
}

TEST_F(DebugProtocolTest, ArraysAreNamedByReferencesNotAddresses)
{
    RValue array = RValue_MakeUndefined();
    RValue_MakeNewArray(&array);
    // Element 0 is left as Resize made it and is read back below as the real number 0.
    array.arr->Resize(2);
    array.arr->m_elements[1] = RValue_MakeReal(8.0);
    const std::vector<uint8_t> encoded = Encoded(array);
    uint64_t reference = 0;
    // The reference is the eight bytes after the kind word.
    std::memcpy(&reference, encoded.data() + 4, 8);
    EXPECT_NE(reference, reinterpret_cast<uint64_t>(array.arr)) << "no memory address goes on the wire";

    // Asks twice, first with the reference the encoding gave out and then with the array's real
    // address as if it were one.
    Reply r(Request(DEBUG_CMD_ARRAYS).U32(2).U64(reference).S32(0).U64(reinterpret_cast<uint64_t>(array.arr)).S32(0).Send());
    EXPECT_EQ(r.Header(), 12u);
    EXPECT_EQ(r.U64(), reference);
    // For a known array the reply gives its size, the start, the number of elements sent and then
    // the elements. For an unknown one the same three words are all 0.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.F64(), 0.0);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.F64(), 8.0);
    // The address itself names nothing: answered as an empty array, nothing read from it.
    EXPECT_EQ(r.U64(), reinterpret_cast<uint64_t>(array.arr));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Left(), 0u);
    // Once the game runs on, references are forgotten.
    Debug_State().paused = true;
    Debug_SetPaused(false);
    EXPECT_EQ(Debug_ResolveArray(reference), nullptr);
    // The array is released after the last lookup, so a null result above comes from the dropped
    // reference and not from a freed array.
    RValue_Free(&array);
}

// Adds one code entry of known bytecode to the table, so that the tests can name an instruction by
// its byte offset and look at the words that arming changes.
class DebugBreakpointTest : public DebugProtocolTest
{
protected:
    void SetUp() override
    {
        DebugProtocolTest::SetUp();
        GeneralInfo_Mutable().newerTool = false;
        using A = BytecodeAssembler;
        BytecodeAssembler a;
        a.PushD(1.0).PushI(2).Popz(A::T_I).Ret(A::T_D);
        // The code entry is given a bare pointer into this vector, and armed breakpoints are
        // written through it. The vector must not be resized or destroyed while the entry is in
        // use.
        m_code = a.Finish();
        m_position = Code_AddEntry(0, CODE_KIND_CODE);
        CCode* code = Code_GetEntry(m_position);
        code->m_bytecode = m_code.data();
        code->m_bytecodeLength = static_cast<int32_t>(m_code.size());
        code->m_name = "qil_Object_test_Step_0";
    }

    // Reads the bytecode as it is now, with any breakpoint word that arming has put there.
    uint32_t WordAt(int32_t offset) const
    {
        uint32_t w;
        std::memcpy(&w, m_code.data() + offset, 4);
        return w;
    }
    // Sends a breakpoint command with one entry, where on is 1 to set and 0 to remove. The reply
    // is dropped, as the tests look at the interpreter's state instead.
    void Set(uint64_t reference, uint32_t on)
    {
        Request(DEBUG_CMD_BREAKPOINTS).U32(1).U64(reference).U32(on).Send();
    }

    std::vector<uint8_t> m_code;
    int32_t m_position = -1;
};

TEST_F(DebugBreakpointTest, ABreakpointNamesAnInstructionByItsCodeReference)
{
    // A position on the wire is the code entry's reference plus a byte offset into its bytecode.
    const uint64_t base = Debug_CodeReference(m_position);
    ASSERT_NE(base, 0u);
    const uint32_t original = WordAt(12);
    Set(base + 12, 1); // the push.i after the 12-byte push.d
    EXPECT_EQ(VM_BreakpointCount(), 1);
    EXPECT_TRUE(Debug_State().firstBreakpointPacket);
    // Setting a breakpoint just records it. The instruction word is replaced when breakpoints are
    // armed and comes back when they are disarmed.
    VM_ArmBreakpoints();
    EXPECT_EQ(WordAt(12), VM_BREAK_WORD);
    VM_DisarmBreakpoints();
    EXPECT_EQ(WordAt(12), original);
    // Sending the same position with 0 removes the entry from the count.
    Set(base + 12, 0);
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(DebugBreakpointTest, PositionsOutsideTheCodeOrInsideAnOperandWriteNothing)
{
    const uint64_t base = Debug_CodeReference(m_position);
    const std::vector<uint8_t> before = m_code;
    // Offsets 4 and 8 lie in the operand of the first push, and 2 is not on a word boundary. The
    // next two are the end of the code and a point far past it. The last three are a raw address,
    // zero, and a reference with higher bits changed.
    for (uint64_t bad : {base + 4, base + 8, base + 2, base + m_code.size(), base + 0x100000,
                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_code.data())), uint64_t{0},
                         Debug_CodeReference(m_position) + (uint64_t{7} << 24)}) {
        Set(bad, 1);
        EXPECT_EQ(VM_BreakpointCount(), 0) << std::hex << bad;
    }
    // Arming is run although the count is 0, to show that no refused position was kept and written
    // into the code.
    VM_ArmBreakpoints();
    EXPECT_EQ(m_code, before);
    EXPECT_TRUE(CapturedLine("Debugger: breakpoint at an unknown code position ignored\n"));
}

TEST_F(DebugBreakpointTest, WatchPatchesOutsideTheCodeMakeItUnevaluable)
{
    using A = BytecodeAssembler;
    BytecodeAssembler ok;
    // Computes 6 * 7 = 42 and returns it, the one watch of the three that gives a value.
    ok.PushI(6).PushI(7).Binary(VM_OP_MUL, A::T_I, A::T_I).Ret(A::T_I);
    BytecodeAssembler failing;
    // Takes 5 modulo 0, so this watch passes as code and fails while it runs.
    failing.PushI(5).PushI(0).Binary(VM_OP_MOD, A::T_I, A::T_I).Ret(A::T_I);
    // Writes one watch entry: id, name, bytecode, three zero words, then the number of pushes to
    // patch and their offsets. An offset of 0 here means that the entry has no patches.
    auto watch = [](Request& r, uint32_t id, const std::vector<uint8_t>& code, uint32_t pushOffset) {
        r.U32(id).Text("watch").Bytes(code).U32(0).U32(0).U32(0);
        if (pushOffset == 0)
            r.U32(0);
        else
            r.U32(1).U32(pushOffset);
    };
    Request request(DEBUG_CMD_WATCHES);
    request.U32(3);
    watch(request, 11, ok.Finish(), 0);
    watch(request, 12, failing.Finish(), 0);
    watch(request, 13, ok.Finish(), 0x7FFFFFF0u); // a string push patched far past the code
    Reply r(request.Send());
    EXPECT_EQ(r.Header(), 10u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 11u);
    const uint32_t kind = r.U32();
    // Either number kind is accepted, and the payload is then read at that kind's width, 4 or 8
    // bytes.
    EXPECT_TRUE(kind == KIND_INT32 || kind == KIND_REAL) << kind;
    if (kind == KIND_INT32)
        EXPECT_EQ(r.S32(), 42);
    else
        EXPECT_EQ(r.F64(), 42.0);
    // Both failures give the same text in place of a value. Each watch is answered under its own
    // id, so one that fails does not disturb the others.
    for (uint32_t id : {12u, 13u}) {
        EXPECT_EQ(r.U32(), id);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_STRING));
        EXPECT_EQ(r.String(), "Unable to evaluate");
    }
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugBreakpointTest, WatchCodeThatFailsTheVerificationWalkIsNotRun)
{
    // A fuzzed request: one watch whose code is the single word 0, which the interpreter would have run as a
    // push reading an 8-byte operand past the 4-byte code.
    const std::vector<uint8_t> found = {
        0xde, 0xc0, 0x11, 0xbe, 0x2c, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00,
        0xc9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> bytes;
    // The packet is passed as it stands, without Request, which would write a new length word over
    // the one it carries.
    Debug_HandlePacket(found.data(), static_cast<int32_t>(found.size()), &bytes);
    Reply r(bytes);
    EXPECT_EQ(r.Header(), 10u);
    EXPECT_EQ(r.U32(), 1u) << "the second of the 201 watches is cut short";
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_STRING));
    EXPECT_EQ(r.String(), "Unable to evaluate");
    EXPECT_EQ(r.Left(), 0u);

    // Another: a watch whose code branches to itself, which would have held the game for ever.
    const std::vector<uint8_t> loops = {
        0xde, 0xc0, 0x11, 0xbe, 0x2c, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x80, 0x00, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00,
        0x20, 0x00, 0x00, 0xc0, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xb6,
        0x00, 0x00, 0x00, 0x00, 0xfb, 0xff, 0x00, 0x00, 0x00, 0xc5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x09, 0x00};
    // The same vector is used for both replies and is emptied first, so the checks below see the
    // second reply alone.
    bytes.clear();
    Debug_HandlePacket(loops.data(), static_cast<int32_t>(loops.size()), &bytes);
    Reply l(bytes);
    EXPECT_EQ(l.Header(), 10u);
    // Checks just the first watch of this reply, so the exact count and the bytes after it are
    // left open.
    EXPECT_GE(l.U32(), 1u);
    EXPECT_EQ(l.U32(), 0x7C00u);
    EXPECT_EQ(l.U32(), static_cast<uint32_t>(KIND_STRING));
    EXPECT_EQ(l.String(), "Unable to evaluate");
}

TEST_F(DebugBreakpointTest, TheCodeListsNameEachBufferByItsReference)
{
    Reply r(Request(DEBUG_CMD_CODE_LISTS).Send());
    EXPECT_EQ(r.Header(), 2u);
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0x434F4445u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);
    // The list gives the name that SetUp stored in the entry. The test stops at the start of the
    // next section and does not check that the reply ends there.
    EXPECT_EQ(r.String(), "qil_Object_test_Step_0");
    EXPECT_EQ(r.U32(), 0x4F424A5Fu);
}

// Runs the surface and texture commands on a headless device. It does not derive from
// DebugProtocolTest, so its tests put back by hand the budget or pause flag they change.
class DebugSurfaceTest : public graphicstest::HeadlessGraphicsTest
{
protected:
    void TearDown() override
    {
        // The surface pass and the texture records go before the device they were made on, so the
        // base class's TearDown comes last.
        Surface_ResetPass();
        Texture_FreeAll(); // the table's records, which graphics start-up does not free
        HeadlessGraphicsTest::TearDown();
    }
};

TEST_F(DebugSurfaceTest, ASurfaceIsSentWholeAndAMissingOneAsMinusOne)
{
    ASSERT_TRUE(Start_Frame());
    const int32_t surface = Surface_Create(4, 2, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    // The clear fills the surface because it is the current target, giving each pixel a known
    // colour. The target is reset before the surface is read back.
    GR_D3D_Clear(0xFF3366CCu, 1.0f, 0, GRClear_Colour);
    ASSERT_TRUE(Surface_ResetTarget());
    Reply r(Request(DEBUG_CMD_SURFACES).S32(2).U32(static_cast<uint32_t>(surface)).U32(0).U32(surface + 50).U32(0).Send());
    EXPECT_EQ(r.Header(), 18u);
    EXPECT_EQ(r.U32(), 2u);
    // An entry is the texture, the surface id, the width and height, and the byte count 4 * 2 * 4
    // = 32, followed by the pixels.
    EXPECT_EQ(r.S32(), Surface_GetTexture(surface));
    EXPECT_EQ(r.S32(), surface);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 32u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.U32(), 0xFF3366CCu) << "pixel " << i;
    // A missing surface takes this single word, without an id or size after it.
    EXPECT_EQ(r.S32(), -1) << "no such surface";
    EXPECT_EQ(r.Left(), 0u);
}

// Each entry of the surfaces command answers a whole texture page: entries past the reply's budget are
// answered as missing pages (-1), so a short request cannot ask for more than the budget.
TEST_F(DebugSurfaceTest, SurfacesPastTheReplysBudgetAreAnsweredAsMissing)
{
    ASSERT_TRUE(Start_Frame());
    const int32_t surface = Surface_Create(64, 64, -1);
    ASSERT_GE(surface, 0);
    const uint64_t saved = Debug_ReplyBudget();
    Debug_ReplyBudget() = 100000;
    Request request(DEBUG_CMD_SURFACES);
    request.S32(10);
    for (int i = 0; i < 10; ++i)
        request.U32(static_cast<uint32_t>(surface)).U32(0);
    const std::vector<uint8_t> bytes = request.Send();
    // Restored before the first check on the reply, so a failing check cannot leave the small
    // budget to later tests.
    Debug_ReplyBudget() = saved;
    Reply r(bytes);
    EXPECT_EQ(r.Header(), 18u);
    EXPECT_EQ(r.U32(), 10u);
    // 16 bytes of header and count, then 20 + 16384 a page: six fit in 100000.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.S32(), Surface_GetTexture(surface)) << "page " << i << " sent whole";
        EXPECT_EQ(r.S32(), surface);
        EXPECT_EQ(r.U32(), 64u);
        EXPECT_EQ(r.U32(), 64u);
        EXPECT_EQ(r.U32(), 16384u);
        for (int p = 0; p < 64 * 64; ++p)
            r.U32();
    }
    // Six pages take 16 + 6 * 16404 = 98440 bytes, and a seventh would reach 114844. The four
    // remaining entries add one word each, 98456 bytes in all.
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ(r.S32(), -1) << "entry " << i << " answered as a missing page";
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_LE(bytes.size(), 100000u + 4 * 4);
}

TEST_F(DebugSurfaceTest, StatusDetailsListTheTexturesInUseAndEachSurfacesTexture)
{
    ASSERT_TRUE(Start_Frame());
    const int32_t first = Surface_Create(4, 4, -1);
    const int32_t second = Surface_Create(8, 2, -1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    Debug_State().paused = true;
    // Flag value 4 asks for the textures and surfaces. The pause flag is set just around the
    // request, because these parts belong to the paused reply.
    Reply r(Request(DEBUG_CMD_STATUS_DETAILS).S32(4).Send());
    Debug_State().paused = false;
    EXPECT_EQ(r.Header(), 11u);
    EXPECT_EQ(r.U32(), 1u);
    r.U32();
    r.U64();
    EXPECT_EQ(r.U64(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(r.U32(), 0u) << "globals";
    r.String();
    for (int i = 0; i < 6; ++i)
        r.U32();
    EXPECT_EQ(r.U32(), 0u) << "instances";
    EXPECT_EQ(r.U32(), 0u) << "no render states asked for";
    std::vector<int32_t> inUse;
    // Builds the expected list from the texture table in index order, the order in which the reply
    // must name them. Unused slots are left out.
    for (int32_t i = 0; i < Texture_Count(); ++i)
        if (Texture_IsValid(i)) inUse.push_back(i);
    ASSERT_GE(inUse.size(), 2u);
    EXPECT_EQ(r.U32(), inUse.size());
    // Both counts come first and then both lists: the texture indices, followed by a pair of
    // surface id and texture for each surface.
    EXPECT_EQ(r.U32(), 2u) << "surfaces";
    for (int32_t t : inUse)
        EXPECT_EQ(r.S32(), t);
    EXPECT_EQ(r.S32(), first);
    EXPECT_EQ(r.S32(), Surface_GetTexture(first));
    EXPECT_EQ(r.S32(), second);
    EXPECT_EQ(r.S32(), Surface_GetTexture(second));
    EXPECT_NE(Surface_GetTexture(first), Surface_GetTexture(second));
    // The closing error text is present even when there is no error, as an empty string.
    EXPECT_EQ(r.String(), "");
    EXPECT_EQ(r.Left(), 0u);
}

} // namespace
