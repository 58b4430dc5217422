/*
 * Runs the script file functions by name and compares their results with the real files in the
 * fixture's save and bundle folders. A test usually opens a file, passes the returned handle to
 * later calls as a double, closes it, then reads the folder directly to see what was stored.
 * Numbers come back through Real and other values through Text, both of which also require an
 * empty error string; expected errors are compared with Call's return value. Open files and the
 * current search live outside the fixture, so call order matters and TearDown clears both.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "core/StringValues.h"
#include "io/FileBuiltins.h"
#include "io/FileOperations.h"
#include "io/LoadSaveFile.h"
#include "io/OpenFiles.h"
#include "script/BuiltinFunctions.h"

using dstest::ErrorOf;
using dstest::Val;

namespace {

class OpenFilesTest : public IoFixture
{
protected:
    void SetUp() override
    {
        IoFixture::SetUp();
        Code_Function_Free();
        InitFileFunctions();
    }
    void TearDown() override
    {
        // Handles must not carry over between tests: HandleErrors expects its first open to get
        // handle 1 and to find all 31 slots free.
        OpenFiles_Reset();
        File_FindClose();
        Code_Function_Free();
        IoFixture::TearDown();
    }

    // A result of another kind becomes -999, which no test expects, so it fails the comparison. It
    // can't be -1, which is a genuine result for a failed open.
    static double Real(const char* name, std::vector<Arg> args)
    {
        Val out;
        EXPECT_EQ(Call(name, std::move(args), std::addressof(out)), "") << name;
        return RValue_Kind(&out.v) == KIND_REAL ? out.v.real : -999;
    }
    // Describe puts quotes round strings without escaping inner ones, and gives undefined as a
    // bare word, so "undefined" and "\"undefined\"" are different results.
    static std::string Text(const char* name, std::vector<Arg> args)
    {
        Val out;
        EXPECT_EQ(Call(name, std::move(args), std::addressof(out)), "") << name;
        return dstest::Describe(&out.v);
    }
};

TEST_F(OpenFilesTest, DataJsonWrittenThenReadBack)
{
    double w = Real("file_text_open_write", {"data.json"});
    ASSERT_GE(w, 1);
    EXPECT_EQ(Call("file_text_write_string", {w, "{ \"best\": 3.0 }"}), "");
    EXPECT_EQ(Call("file_text_close", {w}), "");
    // The file is compared only after the close, because text still held by an open handle may not
    // be on disk yet; HandleErrors shows it being dropped on a reset.
    EXPECT_EQ(ReadFile(m_save + "data.json"), "{ \"best\": 3.0 }");
    double r = Real("file_text_open_read", {"data.json"});
    ASSERT_GE(r, 1);
    EXPECT_EQ(Text("file_text_read_string", {r}), "\"{ \"best\": 3.0 }\"");
    EXPECT_EQ(Real("file_text_eof", {r}), 1);
    EXPECT_EQ(Call("file_text_close", {r}), "");
}

TEST_F(OpenFilesTest, LinesEndInCrLfAndReadBackLineByLine)
{
    double w = Real("file_text_open_write", {"lines.txt"});
    Call("file_text_write_string", {w, "a\nb"});
    Call("file_text_writeln", {w});
    Call("file_text_write_real", {w, 1.5});
    Call("file_text_close", {w});
    // The \n inside the string and the writeln both become \r\n, and the real is followed by a
    // space.
    EXPECT_EQ(ReadFile(m_save + "lines.txt"), "a\r\nb\r\n1.5 ");

    double r = Real("file_text_open_read", {"lines.txt"});
    EXPECT_EQ(Text("file_text_read_string", {r}), "\"a\"");
    // Reading a string stops before the line end without consuming it, so a second read is empty
    // and eoln holds. Only readln moves on: it returns the bare "\r\n" left of line one, then
    // "b\r\n".
    EXPECT_EQ(Text("file_text_read_string", {r}), "\"\"");
    EXPECT_EQ(Real("file_text_eoln", {r}), 1);
    EXPECT_EQ(Text("file_text_readln", {r}), "\"\r\n\"");
    EXPECT_EQ(Text("file_text_readln", {r}), "\"b\r\n\"");
    EXPECT_EQ(Real("file_text_read_real", {r}), 1.5);
    // Reading the real takes "1.5" and leaves the space written after it; past the end, readln
    // gives an empty string rather than an error.
    EXPECT_EQ(Text("file_text_readln", {r}), "\" \"");
    EXPECT_EQ(Text("file_text_readln", {r}), "\"\"");
    Call("file_text_close", {r});
}

TEST_F(OpenFilesTest, ReadingPrefersTheSaveAreaAndSkipsTheMark)
{
    PutBundleFile("both.txt", "bundle");
    // The two contents differ so that the result shows which copy was read; the three leading
    // bytes are the UTF-8 byte order mark.
    PutSaveFile("both.txt", "\xEF\xBB\xBFsaved");
    double r = Real("file_text_open_read", {"both.txt"});
    EXPECT_EQ(Text("file_text_read_string", {r}), "\"saved\"");
    Call("file_text_close", {r});
    EXPECT_EQ(Real("file_text_open_read", {"missing.txt"}), -1);
    double s = Real("file_text_open_from_string", {"x,y\nz"});
    EXPECT_EQ(Text("file_text_read_string", {s}), "\"x,y\"");
    Call("file_text_close", {s});
    Val wrong;
    // An argument that is not a string gives -1 without an error text.
    EXPECT_EQ(Call("file_text_open_from_string", {3.0}, std::addressof(wrong)), "");
    EXPECT_EQ(wrong.v.real, -1);
}

TEST_F(OpenFilesTest, AppendingToAShippedFileCopiesItIntoTheSaveArea)
{
    PutBundleFile("log.txt", "first\r\n");
    double a = Real("file_text_open_append", {"log.txt"});
    Call("file_text_write_string", {a, "second"});
    Call("file_text_close", {a});
    EXPECT_EQ(ReadFile(m_save + "log.txt"), "first\r\nsecond");
    EXPECT_EQ(ReadFile(m_bundle + "log.txt"), "first\r\n");
}

TEST_F(OpenFilesTest, HandleErrors)
{
    std::vector<double> handles;
    // Valid text handles are 1 to 31, so these opens fill the table. The temporary name lives
    // until the whole push_back expression ends, which covers the call that uses its c_str().
    for (int i = 0; i < 31; ++i)
        handles.push_back(Real("file_text_open_write", {("f" + std::to_string(i)).c_str()}));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 31);
    Val out;
    // The failed open reports an error and still sets its result to -1.
    EXPECT_EQ(Call("file_text_open_write", {"one-more"}, std::addressof(out)), "Cannot open another file (maximum exceeded).");
    EXPECT_EQ(out.v.real, -1);
    EXPECT_EQ(Call("file_text_read_string", {1.0}), "File is not opened for reading.");
    // 0 and 32 lie just outside the valid range on either side.
    EXPECT_EQ(Call("file_text_close", {0.0}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(Call("file_text_close", {32.0}), "Trying to close text file that has not been opened.");
    // Text handle 3 is open here, yet binary handle 3 is not: the two kinds are numbered
    // separately.
    EXPECT_EQ(Call("file_bin_close", {3.0}), "Trying to close unopened file.");
    EXPECT_EQ(Call("file_bin_read_byte", {3.0}), "File is not opened.");
    // Text files still open when the game ends are dropped unwritten.
    OpenFiles_Reset();
    EXPECT_FALSE(platform::FileExists(m_save + "f0"));
    EXPECT_EQ(Call("file_text_write_string", {1.0, "x"}), "File not opened for writing.");
}

TEST_F(OpenFilesTest, BinaryFiles)
{
    PutSaveFile("data.bin", std::string("\x01\x02\x03\x04", 4));
    double h = Real("file_bin_open", {"data.bin", 2.0});
    ASSERT_GE(h, 1);
    EXPECT_EQ(Real("file_bin_size", {h}), 4);
    Call("file_bin_seek", {h, 2.0});
    // Only the low byte is kept: 0x1FF is stored as 0xFF at offset 2. The position moves to 3, the
    // next read returns the final 4, and the one after that fails at the end of the file.
    Call("file_bin_write_byte", {h, 0x1FF});
    EXPECT_EQ(Real("file_bin_position", {h}), 3);
    EXPECT_EQ(Real("file_bin_read_byte", {h}), 4);
    Val out;
    EXPECT_EQ(Call("file_bin_read_byte", {h}, std::addressof(out)), "Error reading byte.");
    Call("file_bin_close", {h});
    EXPECT_EQ(ReadFile(m_save + "data.bin"), std::string("\x01\x02\xFF\x04", 4));

    double w = Real("file_bin_open", {"new/out.bin", 1.0});
    Call("file_bin_write_byte", {w, 65});
    // Rewriting empties the file and returns to its start, so the 65 ('A') is lost and only 66
    // ('B') remains.
    Call("file_bin_rewrite", {w});
    Call("file_bin_write_byte", {w, 66});
    EXPECT_EQ(Call("file_bin_read_byte", {w}), "Error reading byte.");
    Call("file_bin_close", {w});
    EXPECT_EQ(ReadFile(m_save + "new/out.bin"), "B");
    EXPECT_EQ(Real("file_bin_open", {"absent.bin", 0.0}), -1);
}

TEST_F(OpenFilesTest, FileSystemOperations)
{
    PutBundleFile("shipped.txt", "ship");
    EXPECT_EQ(Real("file_exists", {"shipped.txt"}), 1);
    // A shipped file is visible to file_exists but can't be deleted: the call returns 0 and the
    // bundle keeps it.
    EXPECT_EQ(Real("file_delete", {"shipped.txt"}), 0);
    EXPECT_EQ(ReadFile(m_bundle + "shipped.txt"), "ship");
    EXPECT_EQ(Text("file_rename", {"shipped.txt", "other.txt"}), "undefined");
    // Success is 0 for file_copy and -1 means failure, whereas file_rename and file_delete return
    // 1 on success.
    EXPECT_EQ(Real("file_copy", {"shipped.txt", "copies/copy.txt"}), 0);
    EXPECT_EQ(ReadFile(m_save + "copies/copy.txt"), "ship");
    EXPECT_EQ(Real("file_copy", {"nothing.txt", "x.txt"}), -1);
    EXPECT_EQ(Real("file_rename", {"copies/copy.txt", "moved.txt"}), 1);
    EXPECT_EQ(ReadFile(m_save + "moved.txt"), "ship");
    EXPECT_EQ(Real("file_delete", {"moved.txt"}), 1);
    EXPECT_EQ(Real("file_exists", {"moved.txt"}), 0);

    EXPECT_EQ(Real("directory_create", {"saves/slot1"}), 1);
    EXPECT_EQ(Real("directory_exists", {"saves/slot1"}), 1);
    EXPECT_EQ(Real("file_attributes", {"saves"}), 0); // folders are not files
    EXPECT_EQ(Real("file_attributes", {"shipped.txt"}), 0x20);
    // filename_path looks up where the file really is and keeps the trailing separator;
    // filename_dir just cuts the given text and drops it.
    EXPECT_EQ(Text("filename_path", {"shipped.txt"}), "\"" + m_bundle + "\"");
    EXPECT_EQ(Text("filename_dir", {"a/b/c.txt"}), "\"a/b\"");
    EXPECT_EQ(Text("filename_name", {"a/b/c.txt"}), "\"c.txt\"");
    EXPECT_EQ(Text("filename_ext", {"a/b/c.txt"}), "\".txt\"");
    EXPECT_EQ(Text("parameter_string", {-1.0}), "\"\"");
}

TEST_F(OpenFilesTest, ChangeExtensionTable)
{
    // An existing extension is replaced, dot included, by the new text as given, so "a.txt" with
    // "ini" gives "aini". A name without one gets a dot if the new text lacks it, and an empty
    // extension adds nothing.
    const char* cases[][3] = {
        {"a.txt", ".ini", "a.ini"}, {"a", "ini", "a.ini"}, {"a.txt", "ini", "aini"}, {"a", ".ini", "a.ini"},
        {"a", "", "a"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FileName_ChangeExt(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST_F(OpenFilesTest, SearchListsTheSaveAreaThenTheBundleOnce)
{
    PutSaveFile("b.sav", "1");
    PutSaveFile("a.sav", "1");
    PutBundleFile("a.sav", "2");
    PutBundleFile("c.sav", "2");
    PutBundleFile("c.txt", "2");
    // This folder matches the mask too, but must be listed only when the directory attribute is
    // asked for.
    ASSERT_TRUE(CreateDirectoryRecursive(m_save + "d.sav"));
    std::vector<std::string> names;
    for (std::string n = File_FindFirst("*.sav", 0); !n.empty(); n = File_FindNext())
        names.push_back(n);
    // Order within a folder is not fixed, so only the two save area names are sorted; c.sav must
    // already be third. The min keeps the range valid if fewer names were found.
    std::sort(names.begin(), names.begin() + std::min<size_t>(2, names.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "b.sav", "c.sav"}));
    EXPECT_EQ(File_FindNext(), "");
    EXPECT_EQ(File_FindFirst("*.sav", FILE_ATTRIBUTE_DIRECTORY), "d.sav");
    EXPECT_TRUE(File_MatchesMask("x", "*.*"));
    EXPECT_FALSE(File_MatchesMask("x.sa", "*.sav"));
}

TEST_F(OpenFilesTest, DestroyingTheCurrentFolderKeepsTheSaveArea)
{
    PutSaveFile("data.json", "{}");
    PutSaveFile("old/slot.sav", "1");
    // Neither "." nor an empty name may remove the save area itself, while a named subfolder goes
    // together with its contents.
    Call("directory_destroy", {"."});
    Call("directory_destroy", {""});
    EXPECT_EQ(ReadFile(m_save + "data.json"), "{}");
    Call("directory_destroy", {"old"});
    EXPECT_FALSE(platform::DirectoryExists(m_save + "old"));
    EXPECT_EQ(ReadFile(m_save + "data.json"), "{}");
}

} // namespace
