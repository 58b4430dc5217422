// Skeleton sprites: loading the atlas, its page textures and the skeleton data from a sprite record or from files,
// and the name lists of the skeleton data.
#include "graphics/SkeletonSprite.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "graphics/SkeletonErrors.h"
#include "graphics/SkeletonScramble.h"
#include "io/LoadSave.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "render/ImageDecoding.h"
#include "render/TextureTable.h"

#include <climits>
#include <cstring>

namespace sk = platform::skeleton;

namespace {

// Assembles a little-endian 32-bit word byte by byte, so the address needs no alignment: bytes 00
// 01 00 00 give 256. Each byte is widened to unsigned first, which keeps the shift by 24 out of a
// sign bit.
uint32_t SkeletonWordAt(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Works on a copy, so the caller's bytes stay scrambled and the same record can be loaded again;
// undoing it in place would subtract the key twice on a second load.
std::string UnscrambledText(const uint8_t* bytes, size_t length)
{
    std::string text(reinterpret_cast<const char*>(bytes), length);
    Skeleton_UnscrambleText(reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

// A file in the save area wins over one of the same name in the bundle. The bundle is also tried
// when the save file exists but its read fails.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out)
{
    return (LoadSave_ExistsInSaveArea(path.c_str()) && LoadSave_ReadSaveFile(path.c_str(), *out)) ||
           (LoadSave_ExistsInBundle(path.c_str()) && LoadSave_ReadBundleFile(path.c_str(), *out));
}

// The lock covers both the lookup and the add, so the list found is still the one added to. An
// unknown list id is silently ignored.
void AppendText(int32_t list, const std::string& text)
{
    DS_Lock lock;
    CDS_List* l = DsList_Get(list);
    if (l == nullptr) return;
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text.c_str());
    l->Add(&v);
    RValue_Free(&v);
}

// Incremented before use, so the first serial handed out is 1 and 0 never names a load.
uint64_t g_skeletonSpriteSerials = 0;

} // namespace

CSkeletonSprite::CSkeletonSprite() : m_serial(++g_skeletonSpriteSerials) {}

CSkeletonSprite::~CSkeletonSprite()
{
    Free();
}

// Every load starts here. The new serial makes instances built from the previous load recognisable
// as stale even though this object's address is unchanged. The skeleton data goes before the atlas
// it was read against, and m_error is left as it was.
void CSkeletonSprite::Free()
{
    m_serial = ++g_skeletonSpriteSerials;
    m_data.reset();
    m_clipper.reset();
    // DisposePageTexture releases textures only while this flag is set, so it must span the reset
    // of the atlas.
    m_freeingAtlas = true;
    m_atlas.reset();
    m_freeingAtlas = false;
    m_pageTable.clear();
    m_hasPageTable = false;
}

// Called by the atlas reader for a page, with the sprite as context. With a page table the next
// entry supplies size and image and the path is ignored; otherwise the path is read and decoded as
// an image file. On failure the page is left as it came.
void CSkeletonSprite::CreatePageTexture(void* context, sk::AtlasPage& page, const std::string& path)
{
    auto* self = static_cast<CSkeletonSprite*>(context);
    if (self->m_hasPageTable) {
        if (self->m_pageTable.empty()) return;
        const Page& p = self->m_pageTable[self->m_pageCursor];
        // The cursor stops at the last entry, so an atlas naming more pages than the table holds
        // reuses that entry: three pages over two entries take entries 0, 1 and 1.
        if (self->m_pageCursor + 1 < self->m_pageTable.size()) ++self->m_pageCursor;
        page.width = p.width;
        page.height = p.height;
        page.texture = Texture_CreateFromImageBlock(p.bytes, p.length, false, 0);
        return;
    }
    std::vector<uint8_t> file;
    DecodedImage image;
    if (!ReadWholeFile(path, &file) || !Image_Decode(file.data(), file.size(), &image)) {
        DiagnosticConsole.Output("Could not load the skeleton atlas page %s\n", path.c_str());
        return;
    }
    page.width = image.width;
    page.height = image.height;
    // Four bytes a pixel: a 64 by 32 page passes 8192 bytes.
    page.texture = Texture_CreateFromData(image.width, image.height, image.pixels.data(),
                                          image.width * image.height * 4);
}

// Outside a span where m_freeingAtlas is set, the page only forgets its texture handle and the
// texture itself lives on. A handle of -1 means no texture.
void CSkeletonSprite::DisposePageTexture(void* context, sk::AtlasPage& page)
{
    auto* self = static_cast<CSkeletonSprite*>(context);
    if (self->m_freeingAtlas && page.texture >= 0) Texture_Free(page.texture);
    page.texture = -1;
}

// The hooks carry this object's address, so the sprite must stay where it is for as long as the
// atlas lives. Callers run Free first, so no older atlas is replaced here.
bool CSkeletonSprite::ReadAtlas(const char* text, size_t length, const std::string& folder)
{
    sk::AtlasPageHooks hooks{CreatePageTexture, DisposePageTexture, this};
    m_freeingAtlas = true; // an atlas refused part way goes here, with the pages made before its bad line
    m_atlas = sk::Atlas::FromText(text, length, folder, hooks, &m_error);
    m_freeingAtlas = false;
    return m_atlas != nullptr;
}

// The atlas has to come first because the skeleton reader takes it as an argument. If the skeleton
// text is refused the atlas stays loaded, but IsValid is false without m_data.
bool CSkeletonSprite::Finish(std::string json, std::string atlas, const std::string& folder)
{
    if (!ReadAtlas(atlas.data(), atlas.size(), folder)) return false;
    m_data = sk::ReadSkeletonJson(json.data(), json.size(), *m_atlas, &m_error);
    return m_data != nullptr;
}

bool CSkeletonSprite::LoadFromData(const uint8_t* data, size_t available, int32_t jsonLength, int32_t atlasLength,
                                   int32_t pageCount)
{
    Free();
    // The lengths are summed in 64 bits, as two large int32 values would overflow. Passing this
    // check means the offset below starts within the data.
    if (jsonLength < 0 || atlasLength < 0 || pageCount < 0 || uint64_t(jsonLength) + uint64_t(atlasLength) > available) {
        m_error = "the skeleton texts run past the end of the data";
        return false;
    }
    size_t at = size_t(jsonLength) + size_t(atlasLength);
    for (int32_t i = 0; i < pageCount; ++i) {
        // The offset never exceeds available, so the subtraction cannot wrap. With 170 bytes and
        // texts of 100 and 50, 20 remain: the 12-byte header fits and leaves 8, so a page length
        // of 9 is refused below.
        if (available - at < 12) {
            m_error = "the page table runs past the end of the data";
            return false;
        }
        Page p;
        p.width = static_cast<int32_t>(SkeletonWordAt(data + at));
        p.height = static_cast<int32_t>(SkeletonWordAt(data + at + 4));
        p.length = static_cast<int32_t>(SkeletonWordAt(data + at + 8));
        at += 12;
        if (p.length < 0 || size_t(p.length) > available - at) {
            m_error = "a page image runs past the end of the data";
            return false;
        }
        p.bytes = data + at;
        at += size_t(p.length);
        m_pageTable.push_back(p);
    }
    // Set before Finish, since reading the atlas calls CreatePageTexture, which picks its source
    // by this flag.
    m_hasPageTable = true;
    m_pageCursor = 0;
    const bool ok = Finish(UnscrambledText(data, size_t(jsonLength)),
                           UnscrambledText(data + jsonLength, size_t(atlasLength)), "");
    m_pageTable.clear(); // the bytes belong to the game data
    return ok;
}

bool CSkeletonSprite::LoadFromDataSinglePage(const uint8_t* data, size_t available, int32_t jsonLength,
                                             int32_t atlasLength, int32_t pageLength, int32_t pageWidth,
                                             int32_t pageHeight)
{
    Free();
    if (jsonLength < 0 || atlasLength < 0 || pageLength < 0 ||
        uint64_t(jsonLength) + uint64_t(atlasLength) + uint64_t(pageLength) > available) {
        m_error = "the skeleton data run past the end of the record";
        return false;
    }
    // The image follows the two texts directly, and this one entry serves whatever pages the atlas
    // names.
    m_pageTable.push_back(Page{pageWidth, pageHeight, pageLength, data + jsonLength + atlasLength});
    m_hasPageTable = true;
    m_pageCursor = 0;
    const bool ok = Finish(UnscrambledText(data, size_t(jsonLength)),
                           UnscrambledText(data + jsonLength, size_t(atlasLength)), "");
    // The entry points into the caller's data, so it is dropped once the textures are made. The
    // flag stays set, and with an empty table CreatePageTexture does nothing.
    m_pageTable.clear();
    return ok;
}

// Splits "sprites/hero.json" into the folder "sprites/", slash kept for joining, and the name
// "hero". The extension is cut from the name alone, so dots in folder names survive. A null path
// counts as empty.
bool CSkeletonSprite::LoadFromFile(const char* path)
{
    const std::string p = path != nullptr ? path : "";
    const size_t slash = p.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return LoadFiles(name, folder);
}

bool CSkeletonSprite::LoadFiles(const std::string& name, const std::string& folder)
{
    Free();
    std::vector<uint8_t> atlasFile, jsonFile;
    // A missing file only sets m_error; it is neither printed nor counted as a skeleton error,
    // unlike a refused text below.
    if (!ReadWholeFile(folder + name + ".atlas", &atlasFile) || !ReadWholeFile(folder + name + ".json", &jsonFile)) {
        m_error = "the atlas or the skeleton file is missing";
        return false;
    }
    m_hasPageTable = false;
    if (!ReadAtlas(reinterpret_cast<const char*>(atlasFile.data()), atlasFile.size(), folder)) {
        OutputConsole.Output("Error: %s\n", m_error.c_str());
        Skeleton_NoteError(m_error.c_str());
        return false;
    }
    if (!m_atlas->Regions().empty()) {
        const sk::AtlasRegion& r = m_atlas->Regions()[0];
        OutputConsole.Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    // The size is known by now because CreatePageTexture fills it in while the atlas is read.
    if (!m_atlas->Pages().empty()) {
        const sk::AtlasPage& pg = m_atlas->Pages()[0];
        OutputConsole.Output("First page name: %s, size: %d, %d\n", pg.name.c_str(), pg.width, pg.height);
    }
    m_data = sk::ReadSkeletonJson(reinterpret_cast<const char*>(jsonFile.data()), jsonFile.size(), *m_atlas,
                                  &m_error);
    if (m_data == nullptr) {
        OutputConsole.Output("Error: %s\n", m_error.c_str());
        Skeleton_NoteError(m_error.c_str());
        return false;
    }
    OutputConsole.Output("Default skin name: %s\n",
                         m_data->defaultSkin != nullptr ? m_data->defaultSkin->Name().c_str() : "");
    return true;
}

int32_t CSkeletonSprite::GetAtlasPageCount() const
{
    return m_atlas != nullptr ? static_cast<int32_t>(m_atlas->Pages().size()) : 0;
}

// An index without a page falls back to the first page's texture; -1 means there is no atlas or it
// has no pages.
int32_t CSkeletonSprite::GetAtlasPageTexture(int32_t page) const
{
    if (m_atlas == nullptr || m_atlas->Pages().empty()) return -1;
    const sk::AtlasPage* p = m_atlas->Page(page);
    return p != nullptr ? p->texture : m_atlas->Pages()[0].texture;
}

// Made on first use. Free destroys it, so the pointer must not be kept across a load.
sk::SkeletonClipping* CSkeletonSprite::Clipper()
{
    if (m_clipper == nullptr) m_clipper = std::make_unique<sk::SkeletonClipping>();
    return m_clipper.get();
}

void CSkeletonSprite::ListAnimations(int32_t list) const
{
    if (m_data != nullptr)
        for (const auto& a : m_data->animations)
            AppendText(list, a->name);
}

void CSkeletonSprite::ListBones(int32_t list) const
{
    if (m_data != nullptr)
        for (const auto& b : m_data->bones)
            AppendText(list, b.name);
}

void CSkeletonSprite::ListSkins(int32_t list) const
{
    if (m_data != nullptr)
        for (const auto& s : m_data->skins)
            AppendText(list, s->Name());
}

void CSkeletonSprite::ListSlots(int32_t list) const
{
    if (m_data != nullptr)
        for (const auto& s : m_data->slots)
            AppendText(list, s.name);
}

void CSkeletonSprite::ListSlotData(int32_t list) const
{
    if (m_data == nullptr) return;
    for (const auto& s : m_data->slots) {
        const std::string& attachment = s.attachment.empty() ? std::string("(none)") : s.attachment;
        // A slot names its bone by index, resolved here to the bone's name. The list receives the
        // map's id as a plain real.
        const int32_t map = DsMap_CreateWithPairs(3, "name", 0.0, s.name.c_str(), "bone", 0.0,
                                                  m_data->bones[static_cast<size_t>(s.bone)].name.c_str(),
                                                  "attachment", 0.0, attachment.c_str());
        DS_Lock lock;
        if (CDS_List* l = DsList_Get(list)) {
            RValue v = RValue_MakeReal(map);
            l->Add(&v);
        }
    }
}
