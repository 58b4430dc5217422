/*
 * Checks unpacking of zip archives, from a whole extraction down to the handling of one entry
 * name. The first test builds a real archive with libzip in the bundle folder, unpacks it by
 * relative name and looks for the results in the save area. The others use missing or damaged
 * archives and a table of names.
 */
#include <zip.h>

#include <string>
#include <vector>

#include "IoFixture.h"
#include "io/Zip.h"

namespace {

class ZipTest : public IoFixture
{
protected:
    // Writes an archive of (name, content) entries; a name ending in "/" is a folder entry.
    static bool MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (z == nullptr) return false;
        for (const auto& [name, content] : entries) {
            if (!name.empty() && name.back() == '/') {
                if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
                continue;
            }
            // libzip copies the bytes when the archive is closed; the strings outlive that.
            zip_source_t* source = zip_source_buffer(z, content.data(), content.size(), 0);
            if (source == nullptr || zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) return false;
        }
        return zip_close(z) == 0;
    }
};

TEST_F(ZipTest, ExtractsIntoTheSaveAreaAndRefusesEscapes)
{
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"readme.txt", "hello"},      {"levels/world1/map.json", "{ }"}, {"empty.txt", ""},
        {"folder/", ""},              {"../escape.txt", "bad"},          {"levels/../../up.txt", "bad"},
        {"/absolute.txt", "bad"},     {"win\\style.txt", "ok"},
    };
    ASSERT_TRUE(MakeArchive(m_bundle + "pack.zip", entries));
    // The result counts the archive's entries, not the files written: all eight count, though the
    // empty entry and the three that would leave the target folder produce no file.
    EXPECT_EQ(Zip_Unzip("pack.zip", "unpacked"), 8);
    EXPECT_EQ(ReadFile(m_save + "unpacked/readme.txt"), "hello");
    EXPECT_EQ(ReadFile(m_save + "unpacked/levels/world1/map.json"), "{ }");
    EXPECT_EQ(ReadFile(m_save + "unpacked/win/style.txt"), "ok");
    EXPECT_FALSE(platform::FileExists(m_save + "unpacked/empty.txt"));
    EXPECT_FALSE(platform::FileExists(m_save + "escape.txt"));
    EXPECT_FALSE(platform::FileExists(m_save + "up.txt"));
    EXPECT_FALSE(platform::FileExists(m_area.dir + "/data/escape.txt"));
    EXPECT_FALSE(platform::FileExists("/absolute.txt"));
}

TEST_F(ZipTest, DamagedOrMissingArchivesGiveZero)
{
    EXPECT_EQ(Zip_Unzip("missing.zip", "out"), 0);
    // The data opens with a zip local header signature but has no central directory, so it cannot
    // be opened as an archive and the target folder is not made.
    PutSaveFile("broken.zip", "PK\x03\x04 not really an archive");
    EXPECT_EQ(Zip_Unzip("broken.zip", "out"), 0);
    EXPECT_FALSE(platform::DirectoryExists(m_save + "out"));
}

TEST_F(ZipTest, EntryPathTable)
{
    // An empty result means the name is refused. In a/../../x the first .. cancels a and the
    // second climbs above the root; a/.. is refused because nothing is left of it.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.txt"}, {"a/./b.txt", "a/b.txt"}, {"a\\b", "a/b"}, {"../x", ""},
        {"a/../../x", ""},  {"/x", ""},               {"C:x", ""},     {"a/..", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(Zip_SafeEntryPath(name), path) << name;
}

} // namespace
