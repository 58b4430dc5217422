/*
 * Checks how the runner derives its folders from the project name, the game file path and the
 * environment, and which paths file reads and writes may reach. The tests work mostly inside the
 * fixture's folder m_dir, but they also change process-wide state: environment variables, the
 * current folder, the options and the file whitelist. Where a save or game folder may already have
 * been worked out, they call its reset before they expect new inputs to count.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "RunnerFixture.h"
#include "io/LoadSave.h"
#include "platform/fs/FileSystem.h"

using FoldersTest = RunnerFixture;

TEST_F(FoldersTest, SavePrefixFromTheDataHome)
{
    EXPECT_EQ(GetSavePrePend(), ""); // no project name yet
    // No reset stands between these two lookups, so the empty answer given without a project name
    // must not be kept for later calls.
    GeneralInfo_Mutable().projectName = "Game";
    EXPECT_EQ(GetSavePrePend(), m_dir + "/data/Game/");
    SavePrePend_Reset();
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", m_dir.c_str(), 1);
    EXPECT_EQ(GetSavePrePend(), m_dir + "/.local/share/Game/");
}

TEST_F(FoldersTest, ProjectNamesStayInsideTheDataHome)
{
    // Separators and the line break become underscores, so a name can form just one folder:
    // "../../etc" turns into ".._.._etc", whose dots no longer climb. Names made of dots alone are
    // replaced as a whole, while the UTF-8 bytes of an accented letter stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc", ".._.._etc"},    {"/etc/passwd", "_etc_passwd"}, {"..", "__"}, {".", "_"}, {"a\\b", "a_b"},
        {"line\nbreak", "line_break"}, {"Sp\xC3\xA9l", "Sp\xC3\xA9l"},
    };
    for (const auto& [name, folder] : cases) {
        SavePrePend_Reset();
        GeneralInfo_Mutable().projectName = name;
        EXPECT_EQ(GetSavePrePend(), m_dir + "/data/" + folder + "/") << name;
    }
}

TEST_F(FoldersTest, FileNameParts)
{
    EXPECT_EQ(FileName_GetExtension("dir.d/archive.tar.gz"), ".gz");
    // The dot in "dir.d" belongs to the folder, so the search for an extension has to stop at the
    // last separator.
    EXPECT_EQ(FileName_GetExtension("dir.d/README"), "");
    EXPECT_EQ(FileName_GetName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(FileName_GetName("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(FileName_GetName("plain"), "plain");
    EXPECT_EQ(FileName_GetDrive("C:\\x"), "C:");
    EXPECT_EQ(FileName_GetDrive("/home/x"), "");
    EXPECT_EQ(FileName_GetFolder("/a/b/c.txt"), "/a/b/");
    // The folder part keeps its closing slash, so folder plus name gives the path back; with no
    // separator it is empty.
    EXPECT_EQ(FileName_GetFolder("c.txt"), "");
}

TEST_F(FoldersTest, GameDirectoryAndWorkingDirectory)
{
    GeneralInfo_SetGameFilePath("/srv/games/tav/data.win");
    GameDirectory_Reset();
    EXPECT_EQ(GetGameDirectory(), "/srv/games/tav/");
    WorkingDirectory_Set("/srv/games/tav/data.win");
    EXPECT_EQ(WorkingDirectory_Get(), "/srv/games/tav/");
}

TEST_F(FoldersTest, CreateAndDeleteFolderTrees)
{
    EXPECT_FALSE(CreateDirectoryRecursive(""));
    ASSERT_TRUE(CreateDirectoryRecursive(m_dir + "/t/a/b/c/"));
    EXPECT_TRUE(DirectoryExists(m_dir + "/t/a/b/c"));
    WriteTextFile(m_dir + "/t/a/file.txt", "x");
    WriteTextFile(m_dir + "/t/a/b/locked.txt", "y");
    // On POSIX, deleting needs write access to the folder, not to the file, so a read-only file
    // must not stop the removal.
    chmod((m_dir + "/t/a/b/locked.txt").c_str(), 0444);
    // A link to a folder outside the tree is removed, never followed.
    ASSERT_TRUE(CreateDirectoryRecursive(m_dir + "/outside"));
    WriteTextFile(m_dir + "/outside/keep.txt", "keep");
    ASSERT_EQ(symlink((m_dir + "/outside").c_str(), (m_dir + "/t/a/link").c_str()), 0);
    EXPECT_TRUE(FileExists(m_dir + "/t/a/file.txt"));
    EXPECT_FALSE(FileExists(m_dir + "/t/a"));
    EXPECT_TRUE(DeleteDirectoryRecursive(m_dir + "/t"));
    EXPECT_FALSE(DirectoryExists(m_dir + "/t"));
    EXPECT_TRUE(FileExists(m_dir + "/outside/keep.txt"));
    EXPECT_FALSE(DeleteDirectoryRecursive(m_dir + "/t"));
    EXPECT_EQ(RenameFile(m_dir + "/outside/keep.txt", m_dir + "/kept.txt"), 0);
    EXPECT_NE(RenameFile(m_dir + "/missing.txt", m_dir + "/other.txt"), 0);
}

// With dialogs switched off (as for every test here) the chooser cannot be shown: no file, and the debug console
// says why. The chooser itself is shown and answered on a real X server by the start-up dialog test.
TEST_F(FoldersTest, WithoutDialogsTheOpenFileDialogChoosesNoFile)
{
    // Starts non-empty so that the check below proves the failed call clears it.
    std::string chosen = "x";
    EXPECT_FALSE(OpenFileDialog(chosen));
    EXPECT_EQ(chosen, "");
    EXPECT_NE(Log().find("OpenFileDialog: the desktop's file chooser cannot be shown (dialogs are switched off)"),
              std::string::npos)
        << Log();
}

TEST_F(FoldersTest, TemporaryFolderFromTheEnvironment)
{
    // Copied into a string because the pointer from getenv may go stale once setenv changes the
    // variable.
    std::string previous = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(TempFolder_Init(), "/var/tmp/x/");
    EXPECT_EQ(TempFolder_Get(), "/var/tmp/x/");
    if (previous.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", previous.c_str(), 1);
}

TEST_F(FoldersTest, SaveRuleKeepsWritesInTheSaveArea)
{
    // The current folder is one that does not hold the save area.
    ASSERT_TRUE(CreateDirectoryRecursive(m_dir + "/work"));
    ASSERT_EQ(chdir((m_dir + "/work").c_str()), 0);
    GeneralInfo_Mutable().projectName = "Game";
    const std::string save = m_dir + "/data/Game/";
    std::string path;
    // A return of 0 does not mean the path is allowed: a refused name also gives 0 and leaves the
    // path empty. An empty or null name gives -1 instead.
    EXPECT_EQ(LoadSave_TranslateSavePath(path, "save.txt"), 0);
    EXPECT_EQ(path, save + "save.txt");
    EXPECT_EQ(LoadSave_TranslateSavePath(path, "sub/../slot1.sav"), 0);
    EXPECT_EQ(path, save + "slot1.sav");
    EXPECT_EQ(LoadSave_TranslateSavePath(path, (save + "inside.txt").c_str()), 0);
    EXPECT_EQ(path, save + "inside.txt");
    EXPECT_EQ(LoadSave_TranslateSavePath(path, "../../etc/passwd"), 0);
    EXPECT_EQ(path, "");
    EXPECT_NE(Log().find("Error! not allowing file operation with filename '"), std::string::npos);
    EXPECT_EQ(LoadSave_TranslateSavePath(path, "/etc/passwd"), 0);
    EXPECT_EQ(path, "");
    EXPECT_EQ(LoadSave_TranslateSavePath(path, ""), -1);
    EXPECT_EQ(LoadSave_TranslateSavePath(path, nullptr), -1);
    // A folder whose name only starts like the current folder is not inside it.
    EXPECT_EQ(LoadSave_TranslateSavePath(path, (m_dir + "/work-other/x").c_str()), 0);
    EXPECT_EQ(path, "");
    // With the sandbox off the full path is kept.
    Options_Mutable().bits |= uint64_t{1} << OPTION_SANDBOX_OFF;
    EXPECT_EQ(LoadSave_TranslateSavePath(path, "/etc/passwd"), 0);
    EXPECT_EQ(path, "/etc/passwd");
}

TEST_F(FoldersTest, BundleRuleReadsBesideTheGameFile)
{
    GeneralInfo_SetGameFilePath(m_dir + "/bundle/data.win");
    GameDirectory_Reset();
    std::string path;
    LoadSave_TranslateBundlePath(path, "splash.png");
    EXPECT_EQ(path, m_dir + "/bundle/splash.png");
    LoadSave_TranslateBundlePath(path, (m_dir + "/bundle/x.ini").c_str());
    EXPECT_EQ(path, m_dir + "/bundle/x.ini");
    LoadSave_TranslateBundlePath(path, "/etc/passwd");
    EXPECT_EQ(path, "");
    FileWhitelist_AddRead("/etc/hostname", false);
    LoadSave_TranslateBundlePath(path, "/etc/hostname");
    EXPECT_EQ(path, "/etc/hostname");
    // Emptied so that the entry for /etc/hostname does not carry over into later tests.
    FileWhitelist_Clear();
}

TEST_F(FoldersTest, WholeFilesThroughTheSaveArea)
{
    GeneralInfo_Mutable().projectName = "Game";
    // sizeof counts the closing zero, so 8 bytes are written; reading them back as a C string
    // below depends on that zero.
    const char text[] = "payload";
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/dir/f.bin", text, sizeof text));
    EXPECT_TRUE(platform::FileExists(m_dir + "/data/Game/deep/dir/f.bin"));
    EXPECT_TRUE(LoadSave_ExistsInSaveArea("deep/dir/f.bin"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadSave_ReadSaveFile("deep/dir/f.bin", bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "payload");
    EXPECT_FALSE(LoadSave_ReadSaveFile("missing.bin", bytes));
    EXPECT_FALSE(LoadSave_WriteSaveFile("/etc/forbidden", text, sizeof text));
}
