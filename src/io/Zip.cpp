#include "io/Zip.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Environment.h"
#include "io/Folders.h"
#include "io/LoadSave.h"
#include "platform/dynlib/DynamicLibrary.h"
#include "platform/fs/FileSystem.h"

namespace {

// Entries are read and written this much at a time; the size an entry announces never sizes a block.
constexpr size_t kChunk = 64 * 1024;
// An entry is held to the expansion limit once it is this large (small entries may pack far better).
constexpr uint64_t kRatioFloor = 1 << 20;

// libzip is opened at the first extraction, not linked: it and what it needs (OpenSSL's libcrypto, bzip2) would
// otherwise be loaded and relocated at every start, before the first frame, by a game that may never unzip.
// Opened by its name through the system's search only, as the link found it; kept open for the process.
struct ZipLibrary
{
    zip_t* (*open)(const char* path, int flags, int* error) = nullptr;
    zip_int64_t (*getNumEntries)(zip_t* archive, zip_flags_t flags) = nullptr;
    void (*discard)(zip_t* archive) = nullptr;
    const char* (*getName)(zip_t* archive, zip_uint64_t index, zip_flags_t flags) = nullptr;
    void (*statInit)(zip_stat_t* st) = nullptr;
    int (*statIndex)(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) = nullptr;
    zip_file_t* (*fopenIndex)(zip_t* archive, zip_uint64_t index, zip_flags_t flags) = nullptr;
    zip_int64_t (*fread)(zip_file_t* file, void* buffer, zip_uint64_t bytes) = nullptr;
    int (*fclose)(zip_file_t* file) = nullptr;
};

constexpr const char* kZipFile = "libzip.so.4";

// The library once opened at the first extraction: its exports, or null with why not (it is not there, or it lacks
// an export).
struct OpenedZipLibrary
{
    const ZipLibrary* exports = nullptr;
    std::string failure;
};

const OpenedZipLibrary& Libzip()
{
    static const OpenedZipLibrary* const opened = [] {
        auto* result = new OpenedZipLibrary;
        void* library = platform::dynlib::OpenSystemLibrary(kZipFile);
        if (library == nullptr) {
            result->failure = std::string(kZipFile) + " is not installed";
            return result;
        }
        static ZipLibrary z;
        platform::dynlib::ExportSearch exports(library);
        exports.Find("zip_open", &z.open);
        exports.Find("zip_get_num_entries", &z.getNumEntries);
        exports.Find("zip_discard", &z.discard);
        exports.Find("zip_get_name", &z.getName);
        exports.Find("zip_stat_init", &z.statInit);
        exports.Find("zip_stat_index", &z.statIndex);
        exports.Find("zip_fopen_index", &z.fopenIndex);
        exports.Find("zip_fread", &z.fread);
        exports.Find("zip_fclose", &z.fclose);
        if (exports.Missing() != nullptr) {
            platform::dynlib::Close(library);
            result->failure = std::string(kZipFile) + " lacks " + exports.Missing();
            return result;
        }
        result->exports = &z;
        return result;
    }();
    return *opened;
}

} // namespace

std::string Zip_SafeEntryPath(const char* name)
{
    if (name == nullptr) return std::string();
    std::string path;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (!path.empty()) path += '/';
            path += part;
        }
        part.clear();
        return true;
    };
    if (name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':')) return std::string();
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '/' || *p == '\\') {
            if (!flush()) return std::string();
        } else {
            part.push_back(*p);
        }
    }
    if (!flush()) return std::string();
    return path;
}

ZipLimits& Zip_Limits()
{
    static ZipLimits limits = [] {
        ZipLimits l;
        l.maxTotalBytes = static_cast<uint64_t>(Platform_GetEnvNumber("TAVRINE_ZIP_MAX_TOTAL_MB", 512, 1, 1 << 20))
                          << 20;
        l.maxRatio = static_cast<uint32_t>(Platform_GetEnvNumber("TAVRINE_ZIP_MAX_RATIO", l.maxRatio, 1, 100000));
        l.maxEntries = Platform_GetEnvNumber("TAVRINE_ZIP_MAX_ENTRIES", l.maxEntries, 1, 1 << 24);
        return l;
    }();
    return limits;
}

namespace {

// One entry streamed into its staged file: false when the archive breaks a limit (the reason in *refusal) or the
// entry cannot be read whole or written.
bool StageEntry(const ZipLibrary& z, zip_file_t* entry, const zip_stat_t& st, const std::string& staged,
                uint64_t* total, std::string* refusal)
{
    const ZipLimits& limits = Zip_Limits();
    LoadSave_CreateParentDirectories(staged);
    std::FILE* out = std::fopen(staged.c_str(), "wb");
    if (out == nullptr) return false;
    const uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) != 0 && st.comp_size > 0 ? st.comp_size : 1;
    std::vector<uint8_t> chunk(kChunk);
    uint64_t written = 0;
    bool ok = true;
    for (;;) {
        zip_int64_t got = z.fread(entry, chunk.data(), chunk.size());
        if (got <= 0) break;
        written += static_cast<uint64_t>(got);
        *total += static_cast<uint64_t>(got);
        if (*total > limits.maxTotalBytes) {
            *refusal = "its entries expand past " + std::to_string(limits.maxTotalBytes >> 20) + " MB";
            ok = false;
            break;
        }
        if (written > kRatioFloor && written / packed > limits.maxRatio) {
            *refusal = "an entry expands more than " + std::to_string(limits.maxRatio) + " times";
            ok = false;
            break;
        }
        if (std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            ok = false;
            break;
        }
    }
    ok = std::fclose(out) == 0 && ok;
    return ok && written == st.size;
}

} // namespace

int32_t Zip_ExtractAll(const std::string& archivePath, const std::string& destination)
{
    const OpenedZipLibrary& library = Libzip();
    if (library.exports == nullptr) {
        DiagnosticConsole.Output("UNZIP: %s: %s is not extracted\n", library.failure.c_str(), archivePath.c_str());
        return 0;
    }
    const ZipLibrary& z = *library.exports;
    int error = 0;
    zip_t* archive = z.open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        DiagnosticConsole.Output("Unable to open %s for decompression\n", archivePath.c_str());
        return 0;
    }
    const ZipLimits& limits = Zip_Limits();
    zip_int64_t n = z.getNumEntries(archive, 0);
    if (n > limits.maxEntries) {
        DiagnosticConsole.Output("UNZIP: %s refused: %lld entries (at most %lld)\n", archivePath.c_str(),
                                 static_cast<long long>(n), static_cast<long long>(limits.maxEntries));
        z.discard(archive);
        return 0;
    }
    // The entries are streamed into a staging folder beside the destination and moved into place only once the
    // whole archive has passed the limits: a refused archive leaves nothing behind and changes no file.
    const std::string staging = platform::TemporaryFor(destination);
    DeleteDirectoryRecursive(staging);
    if (!CreateDirectoryRecursive(staging)) {
        DiagnosticConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
        z.discard(archive);
        return 0;
    }
    std::vector<std::string> staged; // relative paths, in entry order
    uint64_t total = 0;
    std::string refusal;
    for (zip_int64_t i = 0; i < n && refusal.empty(); ++i) {
        const char* name = z.getName(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        z.statInit(&st);
        if (name == nullptr || z.statIndex(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size == 0) continue;
        std::string relative = Zip_SafeEntryPath(name);
        if (relative.empty()) {
            DiagnosticConsole.Output("UNZIP: Refusing entry outside the destination: %s\n", name);
            continue;
        }
        zip_file_t* entry = z.fopenIndex(archive, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr) continue;
        const std::string path = staging + "/" + relative;
        if (StageEntry(z, entry, st, path, &total, &refusal))
            staged.push_back(relative);
        else if (refusal.empty())
            DiagnosticConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
        z.fclose(entry);
    }
    z.discard(archive);
    if (!refusal.empty()) {
        DiagnosticConsole.Output("UNZIP: %s refused: %s; nothing was extracted\n", archivePath.c_str(),
                                 refusal.c_str());
        DeleteDirectoryRecursive(staging);
        return 0;
    }
    for (const std::string& relative : staged) {
        // Each file goes to its place by the save rule, which a link planted below the destination cannot lead
        // out of.
        std::string target;
        LoadSave_TranslateSavePath(target, (destination + "/" + relative).c_str());
        bool moved = !target.empty();
        if (moved) {
            LoadSave_CreateParentDirectories(target);
            moved = platform::RenamePath(staging + "/" + relative, target) == 0;
        }
        if (!moved) DiagnosticConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    DeleteDirectoryRecursive(staging);
    return static_cast<int32_t>(n);
}

int32_t Zip_Unzip(const char* archive, const char* destination)
{
    std::string path;
    if (LoadSave_ExistsInSaveArea(archive)) {
        LoadSave_TranslateSavePath(path, archive);
    } else if (LoadSave_ExistsInBundle(archive)) {
        LoadSave_TranslateBundlePath(path, archive);
    } else {
        LoadSave_TranslateSavePath(path, archive);
    }
    std::string folder;
    LoadSave_TranslateSavePath(folder, destination);
    if (path.empty() || folder.empty()) return 0;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return Zip_ExtractAll(path, folder);
}
