#include "io/Zip.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Console.h"
#include "io/LoadSave.h"

namespace {

// Entries are read this much at a time; the size an entry announces never sizes a block by itself.
constexpr size_t kChunk = 64 * 1024;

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

int32_t Zip_ExtractAll(const std::string& archivePath, const std::string& destination)
{
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        DiagnosticConsole.Output("Unable to open %s for decompression\n", archivePath.c_str());
        return 0;
    }
    zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        if (name == nullptr || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size == 0) continue;
        std::string relative = Zip_SafeEntryPath(name);
        if (relative.empty()) {
            DiagnosticConsole.Output("UNZIP: Refusing entry outside the destination: %s\n", name);
            continue;
        }
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr) continue;
        std::vector<uint8_t> bytes;
        while (bytes.size() < st.size) {
            size_t want = static_cast<size_t>(std::min<zip_uint64_t>(kChunk, st.size - bytes.size()));
            size_t at = bytes.size();
            bytes.resize(at + want);
            zip_int64_t got = zip_fread(entry, bytes.data() + at, want);
            if (got <= 0) {
                bytes.resize(at);
                break;
            }
            bytes.resize(at + static_cast<size_t>(got));
        }
        zip_fclose(entry);
        std::string target = destination + "/" + relative;
        if (bytes.size() != st.size || !LoadSave_WriteSaveFile(target.c_str(), bytes.data(), bytes.size()))
            DiagnosticConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_discard(archive);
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
