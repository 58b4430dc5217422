// Libraries opened at their first use (libcurl, libzip) are opened by their file name through the system's search
// alone: never a path, and never a file that lies in the current folder (a game's or a player's).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dynlib/DynamicLibrary.h"
#include "platform/store/StoreClient.h"

namespace {

// The file the system's search found for a library handle.
std::string LoadedFile(void* library)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    return map->l_name;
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
