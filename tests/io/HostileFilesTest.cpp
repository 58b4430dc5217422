// The file built-ins against a save area and a bundle that hold links planted by another program: nothing outside
// the two areas is read, changed or deleted through a link, whatever the built-in; a link is removed itself, never
// what it leads to. And archives that expand past their limits, saves killed half-way, and the JSON reader's
// integers that do not fit.
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IoFixture.h"
#include "io/BufferBuiltins.h"
#include "io/DataBuiltins.h"
#include "io/FileBuiltins.h"
#include "io/IniBuiltins.h"
#include "io/Zip.h"

namespace {

class HostileFiles : public IoFixture
{
protected:
    void SetUp() override
    {
        IoFixture::SetUp();
        InitFileFunctions();
        InitIniFunctions();
        InitBufferFunctions();
        InitDataFileFunctions();
        m_outside = m_area.dir + "/outside/";
        ASSERT_TRUE(CreateDirectoryRecursive(m_outside));
        Put(m_outside + "secret.txt", "keep");
        Put(m_outside + "old.ini", "[a]\nb=\"c\"\n");
        PutSaveFile("readme.txt", "inside");
        ASSERT_EQ(symlink(m_outside.c_str(), (m_save + "link").c_str()), 0);
        ASSERT_EQ(symlink((m_outside + "secret.txt").c_str(), (m_save + "file_link").c_str()), 0);
        ASSERT_EQ(symlink((m_outside + "nothing.txt").c_str(), (m_save + "dangling").c_str()), 0);
        ASSERT_EQ(symlink(m_outside.c_str(), (m_bundle + "blink").c_str()), 0);
    }
    static void Put(const std::string& path, const std::string& text)
    {
        ASSERT_TRUE(platform::WriteWholeFile(path, text.data(), text.size()));
    }
    // Every file of the outside folder with its content.
    std::string Outside() const
    {
        std::vector<platform::DirectoryEntry> entries;
        platform::ListDirectory(m_outside, entries);
        std::string all;
        for (const std::string& name : {std::string("secret.txt"), std::string("old.ini")})
            all += name + "=" + ReadFile(m_outside + name) + ";";
        return all + std::to_string(entries.size());
    }
    double Number(const char* name, std::vector<Arg> args)
    {
        dstest::Val out;
        EXPECT_EQ(Call(name, std::move(args), std::addressof(out)), "") << name;
        return RValue_ToReal(&out.v);
    }
    std::string m_outside;
};

TEST_F(HostileFiles, NoBuiltinReadsChangesOrDeletesAnythingThroughALink)
{
    const std::string before = Outside();
    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"file_text_open_read through a folder link",
         [&] { EXPECT_EQ(Number("file_text_open_read", {"link/secret.txt"}), -1); }},
        {"file_text_open_read of a file link", [&] { EXPECT_EQ(Number("file_text_open_read", {"file_link"}), -1); }},
        {"file_text_open_write",
         [&] {
             double f = Number("file_text_open_write", {"link/new.txt"});
             if (f >= 0) {
                 Call("file_text_write_string", {f, "written"});
                 Call("file_text_close", {f});
             }
         }},
        {"file_text_open_write through a link that leads nowhere",
         [&] {
             double f = Number("file_text_open_write", {"dangling"});
             if (f >= 0) {
                 Call("file_text_write_string", {f, "written"});
                 Call("file_text_close", {f});
             }
         }},
        {"file_text_open_append",
         [&] {
             double f = Number("file_text_open_append", {"file_link"});
             if (f >= 0) {
                 Call("file_text_write_string", {f, "more"});
                 Call("file_text_close", {f});
             }
         }},
        {"file_copy into a link", [&] { Call("file_copy", {"readme.txt", "link/copy.txt"}); }},
        {"file_copy from a link", [&] { Call("file_copy", {"file_link", "copied.txt"}); }},
        {"file_delete through a folder link", [&] { Call("file_delete", {"link/secret.txt"}); }},
        {"buffer_save",
         [&] {
             double b = Number("buffer_create", {16.0, 1.0, 1.0});
             Call("buffer_save", {b, "link/buffer.bin"});
             Call("buffer_delete", {b});
         }},
        {"file_bin_open for writing",
         [&] {
             double f = Number("file_bin_open", {"link/secret.txt", 1.0});
             if (f >= 0) {
                 Call("file_bin_write_byte", {f, 65.0});
                 Call("file_bin_close", {f});
             }
         }},
        {"ini_close",
         [&] {
             Call("ini_open", {"link/old.ini"});
             Call("ini_write_string", {"a", "b", "changed"});
             Call("ini_close", {});
         }},
        {"directory_create", [&] { Call("directory_create", {"link/made"}); }},
        {"file_find_first",
         [&] {
             dstest::Val found;
             Call("file_find_first", {"link/*", 0.0}, std::addressof(found));
             Call("file_find_close", {});
             EXPECT_EQ(dstest::Describe(&found.v), "\"\"");
         }},
        {"zip_unzip into a link", [&] { Call("zip_unzip", {"readme.txt", "link"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_EQ(Outside(), before);
    }
    EXPECT_FALSE(platform::FileExists(m_save + "copied.txt")) << "a file outside was read through a link";
    // Removing a link removes the link: what it leads to stays whole.
    EXPECT_EQ(Call("directory_destroy", {"link"}), "");
    EXPECT_FALSE(platform::IsSymbolicLink(m_save + "link"));
    EXPECT_EQ(Call("file_delete", {"file_link"}), "");
    EXPECT_FALSE(platform::IsSymbolicLink(m_save + "file_link"));
    EXPECT_EQ(Outside(), before);
    // The bundle rule resolves links the same way.
    std::string path;
    LoadSave_TranslateBundlePath(path, "blink/secret.txt");
    EXPECT_EQ(path, "");
    // Inside the area, names still work as before.
    EXPECT_EQ(ReadFile(m_save + "readme.txt"), "inside");
    EXPECT_GE(Number("file_text_open_read", {"readme.txt"}), 0);
}

// A link inside the save area that leads to another place inside it is followed as any folder.
TEST_F(HostileFiles, ALinkThatStaysInsideTheAreaIsFollowed)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_save + "real"));
    ASSERT_EQ(symlink((m_save + "real").c_str(), (m_save + "alias").c_str()), 0);
    PutSaveFile("alias/note.txt", "via alias");
    EXPECT_EQ(ReadFile(m_save + "real/note.txt"), "via alias");
}

// One 1 MB archive holding an entry that expands to a gigabyte: refused before much is written, nothing left
// behind, and the files already there unchanged.
TEST_F(HostileFiles, AZipBombIsRefusedWholeAndLeavesNothingBehind)
{
    const std::string path = m_save + "bomb.zip";
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        const std::string small = "fine";
        zip_file_add(z, "first.txt", zip_source_buffer(z, small.data(), small.size(), 0), 0);
        // 64 MB of zeros packs to about 64 KB: the expansion limit stops it long before its end.
        const std::string zeros(64u << 20, '\0');
        zip_file_add(z, "bomb.bin", zip_source_buffer(z, zeros.data(), zeros.size(), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    PutSaveFile("out/first.txt", "was here");
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Zip_Unzip("bomb.zip", "out"), 0);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // The entry is never held whole (it would take 64 MB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes of peak memory taken by the extraction";
    EXPECT_EQ(ReadFile(m_save + "out/first.txt"), "was here");
    EXPECT_FALSE(platform::FileExists(m_save + "out/bomb.bin"));
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(m_save, entries));
    for (const platform::DirectoryEntry& e : entries)
        EXPECT_FALSE(platform::IsTemporaryName(e.name)) << e.name << " was left behind";
    // The total limit stops entries that each pass the expansion check.
    {
        int error = 0;
        zip_t* z = zip_open((m_save + "two.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        const std::string a = "1234", b = "5678";
        zip_file_add(z, "a.txt", zip_source_buffer(z, a.data(), a.size(), 0), 0);
        zip_file_add(z, "b.txt", zip_source_buffer(z, b.data(), b.size(), 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    const ZipLimits saved = Zip_Limits();
    Zip_Limits().maxTotalBytes = 6;
    EXPECT_EQ(Zip_Unzip("two.zip", "two"), 0);
    EXPECT_FALSE(platform::FileExists(m_save + "two/a.txt"));
    Zip_Limits() = saved;
    EXPECT_EQ(Zip_Unzip("two.zip", "two"), 2);
    EXPECT_EQ(ReadFile(m_save + "two/b.txt"), "5678");
}

// A file far larger than anything may be read (sparse: it takes no disk) is refused before a byte of it is read,
// by every built-in that reads files whole, and is never written back empty.
TEST_F(HostileFiles, FilesPastTheReadLimitAreRefusedBeforeTheyAreRead)
{
    for (const char* name : {"huge.txt", "huge.ini"}) {
        const std::string path = m_save + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(3) << 30), 0);
        std::fclose(f);
    }
    EXPECT_EQ(Number("file_text_open_read", {"huge.txt"}), -1);
    EXPECT_EQ(Number("file_text_open_append", {"huge.txt"}), -1);
    EXPECT_EQ(Number("file_bin_open", {"huge.txt", 0.0}), -1);
    EXPECT_EQ(Number("file_bin_open", {"huge.txt", 2.0}), -1);
    EXPECT_EQ(Number("buffer_load", {"huge.txt"}), -1);
    EXPECT_NE(Call("ini_open", {"huge.ini"}).find("larger than"), std::string::npos);
    Call("ini_close", {});
    EXPECT_EQ(platform::FileSize(m_save + "huge.txt"), int64_t(3) << 30);
    EXPECT_EQ(platform::FileSize(m_save + "huge.ini"), int64_t(3) << 30);
}

// Saves killed half-way, again and again: the old file survives each time, at most one temporary is left beside
// it, and the game never sees that temporary in a listing.
TEST_F(HostileFiles, KilledSavesLeaveAtMostOneHiddenTemporary)
{
    ASSERT_TRUE(LoadSave_WriteSaveFile("data.json", "old", 3));
    const std::string big(256 * 1024, 'x');
    for (int kill = 0; kill < 20; ++kill) {
        const int status = SaveKilledAfter4K("data.json", big);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_EQ(ReadFile(m_save + "data.json"), "old");
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(m_save, entries));
    size_t temporaries = 0;
    for (const platform::DirectoryEntry& e : entries)
        temporaries += platform::IsTemporaryName(e.name);
    EXPECT_LE(temporaries, 1u);
    dstest::Val found;
    std::vector<std::string> listed;
    Call("file_find_first", {"*", 0x37}, std::addressof(found));
    for (std::string name = dstest::Describe(&found.v); name != "\"\"";) {
        listed.push_back(name);
        Call("file_find_next", {}, std::addressof(found));
        name = dstest::Describe(&found.v);
    }
    Call("file_find_close", {});
    for (const std::string& name : listed)
        EXPECT_EQ(name.find(".tavrine-part"), std::string::npos) << name;
    // The next save replaces the temporary and the file.
    ASSERT_TRUE(LoadSave_WriteSaveFile("data.json", "new", 3));
    EXPECT_EQ(ReadFile(m_save + "data.json"), "new");
}

} // namespace
