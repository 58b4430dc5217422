// Libraries opened at their first use (libcurl, libzip) are opened by their file name through the system's search
// alone: never a path, and never a file that lies in the current folder (a game's or a player's).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "io/Zip.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/http/HttpTransport.h"
#include "platform/store/StoreClient.h"

namespace {

// The file the system's search found for a library handle.
std::string LoadedFile(void* library)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    return map->l_name;
}

// A file standing in for a library that is opened at its first use, in a folder that LD_LIBRARY_PATH puts before
// the system's own. The system's search reads LD_LIBRARY_PATH only when a process starts, so a test shows it in a
// death test of the thread-safe style: that runs this program again from its start with the environment of now.
// The re-run finds LD_LIBRARY_PATH naming the folder its parent made and uses it as it stands.
class StandInLibrary
{
public:
    enum class Kind
    {
        Unloadable,  // a file the system's loader refuses
        LacksExports // a loadable library (zlib) that has none of the wanted exports
    };

    StandInLibrary(const char* file, Kind kind)
    {
        // In the re-run too: a death test of the fast style there would fork once more and keep what it prints.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* search = std::getenv("LD_LIBRARY_PATH");
        if (search != nullptr && std::string(search).find(kMarker) != std::string::npos) return; // the re-run
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(kMarker) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_folder = pattern;
        const std::string standIn = m_folder + "/" + file;
        if (kind == Kind::Unloadable) {
            std::ofstream(standIn) << "not a library\n";
        } else {
            void* zlib = platform::dynlib::OpenSystemLibrary("libz.so.1");
            std::error_code error;
            std::filesystem::copy_file(LoadedFile(zlib), standIn, error);
            platform::dynlib::Close(zlib);
        }
        m_hadSearch = search != nullptr;
        if (m_hadSearch) m_search = search;
        setenv("LD_LIBRARY_PATH", m_folder.c_str(), 1);
    }
    ~StandInLibrary()
    {
        if (m_folder.empty()) return;
        if (m_hadSearch)
            setenv("LD_LIBRARY_PATH", m_search.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    StandInLibrary(const StandInLibrary&) = delete;
    StandInLibrary& operator=(const StandInLibrary&) = delete;

private:
    static constexpr const char* kMarker = "tavrine_standin_";
    std::string m_folder;
    bool m_hadSearch = false;
    std::string m_search;
};

// In the re-run: the HTTP transport's error for a request, on the standard error.
[[noreturn]] void ReportHttpError()
{
    std::string error;
    platform::http::Request request;
    request.url = "http://127.0.0.1:9/";
    const bool done = platform::http::Perform(request, platform::http::Callbacks{}, &error);
    std::fprintf(stderr, "%s: %s\n", done ? "done" : "failed", error.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

// In the re-run: what an extraction says on the console (the standard output, sent to the standard error here).
[[noreturn]] void ReportUnzip()
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const int32_t entries = Zip_ExtractAll("no_such_archive.zip", "unzipped");
    std::fprintf(stdout, "entries %d\n", static_cast<int>(entries));
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

TEST(SystemLibrary, OpensAFileNameThroughTheSystemSearchAndNeverAPathOrTheCurrentFolder)
{
    void* zlib = platform::dynlib::OpenSystemLibrary("libz.so.1");
    ASSERT_NE(zlib, nullptr) << "a library of the system, by its file name";
    const char* (*version)() = nullptr;
    EXPECT_TRUE(platform::dynlib::FindExport(zlib, "zlibVersion", &version));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version()[0], '\0');
    EXPECT_FALSE(platform::dynlib::FindExport(zlib, "no_such_export_of_zlib", &version));
    EXPECT_EQ(version, nullptr) << "a missing export leaves the pointer null";

    const std::string file = LoadedFile(zlib);
    ASSERT_NE(file.find('/'), std::string::npos) << file;
    EXPECT_EQ(platform::dynlib::OpenSystemLibrary(file.c_str()), nullptr) << "a path, even to the same library";
    EXPECT_EQ(platform::dynlib::OpenSystemLibrary("./libz.so.1"), nullptr);
    EXPECT_EQ(platform::dynlib::OpenSystemLibrary(""), nullptr);
    EXPECT_EQ(platform::dynlib::OpenSystemLibrary(nullptr), nullptr);

    // A loadable library placed in the current folder under a name the system does not know.
    const std::string planted = "libtavrine_planted_" + std::to_string(getpid()) + ".so";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(file, planted, std::filesystem::copy_options::overwrite_existing, error))
        << error.message();
    void* fromFolder = platform::dynlib::Open(planted);
    EXPECT_NE(fromFolder, nullptr) << "the planted file is a library an extension's look-up finds there";
    EXPECT_EQ(platform::dynlib::OpenSystemLibrary(planted.c_str()), nullptr) << "never from the current folder";
    platform::dynlib::Close(fromFolder);
    std::filesystem::remove(planted, error);
    platform::dynlib::Close(zlib);
}

TEST(SystemLibrary, AnExportSearchKeepsTheFirstExportTheLibraryLacks)
{
    void* zlib = platform::dynlib::OpenSystemLibrary("libz.so.1");
    ASSERT_NE(zlib, nullptr);
    platform::dynlib::ExportSearch exports(zlib);
    const char* (*version)() = nullptr;
    exports.Find("zlibVersion", &version);
    EXPECT_NE(version, nullptr);
    EXPECT_EQ(exports.Missing(), nullptr);
    void (*first)() = nullptr;
    void (*second)() = nullptr;
    exports.Find("no_such_export_one", &first);
    exports.Find("no_such_export_two", &second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    ASSERT_NE(exports.Missing(), nullptr);
    EXPECT_STREQ(exports.Missing(), "no_such_export_one");
    platform::dynlib::Close(zlib);
}

// The store client's loader: a path as it stands, a bare name through the system's search only, and no name the
// program itself.
TEST(SystemLibrary, TheStoreLoaderOpensABareNameOnlyThroughTheSystemSearch)
{
    const platform::store::LibraryLoader& loader = platform::store::SystemLoader();
    void* zlib = loader.open("libz.so.1");
    ASSERT_NE(zlib, nullptr);
    EXPECT_NE(loader.symbol(zlib, "zlibVersion"), nullptr);
    const std::string file = LoadedFile(zlib);
    ASSERT_NE(file.find('/'), std::string::npos) << file;

    void* program = dlopen(nullptr, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(program, nullptr);
    for (const char* none : {"", static_cast<const char*>(nullptr)}) {
        void* opened = loader.open(none);
        EXPECT_EQ(opened, program) << "no name is the program itself";
        loader.close(opened);
    }
    dlclose(program);

    const std::string planted = "libtavrine_store_planted_" + std::to_string(getpid()) + ".so";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(file, planted, std::filesystem::copy_options::overwrite_existing, error))
        << error.message();
    EXPECT_EQ(loader.open(planted.c_str()), nullptr) << "a bare name never from the current folder";
    void* byPath = loader.open(("./" + planted).c_str());
    EXPECT_NE(byPath, nullptr) << "a path is opened as it stands";
    loader.close(byPath);
    std::filesystem::remove(planted, error);
    loader.close(zlib);
}

// Why a library opened at its first use cannot be used, said as it is: it could not be opened, or it lacks an
// export (which one).
TEST(SystemLibrary, AnHttpRequestSaysLibcurlCouldNotBeOpened)
{
    StandInLibrary standIn("libcurl.so.4", StandInLibrary::Kind::Unloadable);
    EXPECT_EXIT(ReportHttpError(), ::testing::ExitedWithCode(0), "failed: libcurl\\.so\\.4 could not be opened\n");
}

TEST(SystemLibrary, AnHttpRequestSaysWhichExportLibcurlLacks)
{
    StandInLibrary standIn("libcurl.so.4", StandInLibrary::Kind::LacksExports);
    EXPECT_EXIT(ReportHttpError(), ::testing::ExitedWithCode(0), "failed: libcurl\\.so\\.4 lacks curl_global_init\n");
}

TEST(SystemLibrary, AnExtractionSaysLibzipIsNotInstalled)
{
    StandInLibrary standIn("libzip.so.4", StandInLibrary::Kind::Unloadable);
    EXPECT_EXIT(ReportUnzip(), ::testing::ExitedWithCode(0),
                "UNZIP: libzip\\.so\\.4 is not installed: no_such_archive\\.zip is not extracted\n+entries 0\n");
}

TEST(SystemLibrary, AnExtractionSaysWhichExportLibzipLacks)
{
    StandInLibrary standIn("libzip.so.4", StandInLibrary::Kind::LacksExports);
    EXPECT_EXIT(ReportUnzip(), ::testing::ExitedWithCode(0),
                "UNZIP: libzip\\.so\\.4 lacks zip_open: no_such_archive\\.zip is not extracted\n+entries 0\n");
}
