// A sprite: equally sized frames with an origin, a bounding box and collision masks. Frames are texture-page
// entries inside the loaded game data (sprites of the data file) or bitmaps held at run time, each with a texture
// and an owned page entry. Vector sprites (kind 1) carry their display lists and skeleton sprites (kind 2) their
// skeleton data. Editing frames (adding, merging, alpha, masks) needs bitmap frames: a sprite
// of the data file gets them by being duplicated.
#pragma once

#include "graphics/Bitmap32.h"
#include "render/TexturePageEntry.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CNineSliceData;
class CSequence;
class CSkeletonSprite;
class Sprite_GCProxy;
struct VectorSpriteData;
struct VectorPlacedObject;
struct VectorItem;

enum SpriteKind : int32_t
{
    SPRITE_BITMAP = 0,
    SPRITE_VECTOR = 1,
    SPRITE_SKELETON = 2,
};

enum SpriteBBoxMode : int32_t
{
    BBOX_AUTOMATIC = 0,
    BBOX_FULL = 1,
    BBOX_MANUAL = 2,
};

// Where a sprite record lies: the whole game data image, so that offsets inside it can be checked.
struct SpriteRecordSource
{
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint32_t recordOffset = 0;
    bool newerTool = true;
};

class CSprite
{
public:
    CSprite();
    ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Fills the sprite from one SPRT record; false (with the reason in *error) when the record or anything it
    // points at lies outside the data.
    bool LoadFromData(const SpriteRecordSource& source, std::string* error);
    void Free();

    // Reads vector data (a sprite record's vector block, or a vector file when not from a record): items,
    // timeline, masks, size, box and cull radius; false only without data or for damaged data.
    bool LoadVectorData(const uint8_t* data, size_t size, int32_t xorigin, int32_t yorigin, bool fromRecord);
    // A vector file of the save area, else the bundle; on success the sprite is a vector sprite.
    bool LoadVectorFile(const char* path, int32_t xorigin, int32_t yorigin);
    void FreeVectorData();
    // A skeleton from the ".atlas" and ".json" files named by a path ending in ".json" (save area, else bundle):
    // on success the sprite becomes a skeleton sprite; otherwise it is left unchanged.
    bool LoadSkeletonFile(const char* path);

    // One frame per part of a strip of frameCount frames cut from the pixels (sprite_add and its kin).
    bool LoadFromImage(const uint32_t* pixels, int32_t width, int32_t height, int32_t frameCount, bool precise,
                       bool removeBackground, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha);
    // Makes the sprite a copy of another bitmap sprite (frames copied as bitmaps when it has them).
    void AssignFrom(const CSprite& other);
    // Appends one frame made from a bitmap, scaled to the sprite's size (the first frame of an empty sprite sets
    // the size): with keepAlpha the bitmap's own alpha, else background removal and smoothing by the flags.
    void AddFrameFromBitmap(const CBitmap32& bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    // Appends copies of another sprite's frames scaled to this sprite's size; both need bitmap frames (a script
    // error names the side that has none).
    void Merge(const CSprite& other);
    // Replaces the sprite by one frame made from a bitmap, keeping its name and index.
    void CreateFromBitmap(const CBitmap32& bitmap, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xorigin, int32_t yorigin, bool keepAlpha);
    // Each frame's alpha becomes at most the brightness of the source's frame (i mod its count); both need bitmap
    // frames (a script error names the side that has none).
    void SetAlphaFromSprite(const CSprite& source);
    // A copy of a frame's bitmap; false for a frame out of range or a sprite without bitmap frames.
    bool GetFrameBitmap(int32_t frame, CBitmap32* out) const;
    // Attaches nine-slice settings (null detaches them); the sprite's proxy keeps attached settings alive.
    void SetNineSlice(CNineSliceData* data);
    bool NineSliceEnabled() const;
    // Reads the frames back from their texture pages into bitmaps; false when a page cannot be read.
    bool GrabBitmaps();

    // The four steps after a change of frames.
    void CreateTexturesFromBitmaps();
    void BuildOwnTexturePageEntries();
    void ComputeBoundingBox();
    void BuildPreciseMasks();
    void FreeTextures();
    // Collision masks of kind 0 precise, 1 rectangle, 2 ellipse or 3 diamond made from the bitmap frames, one per
    // frame when separate, else one shape shared by all frames; the box by bbox mode (0 the pixels whose alpha is
    // above the tolerance, 1 the whole frame, 2 the given box). The tolerance is compared with the alpha byte in
    // its place (alpha << 24). Nothing happens to a sprite whose frames lie in the game data.
    void SetCollisionMask(bool separate, int32_t bboxMode, const int32_t box[4], int32_t kind, uint32_t tolerance);
    // Fills `mask` (width x height bytes) from one frame by the kind, then ORs in `orMask` when given.
    void BuildMaskFromBitmap(const uint8_t* orMask, uint8_t* mask, const CBitmap32& frame, int32_t kind,
                             uint32_t tolerance) const;

    // Queries.
    int32_t FrameCount() const { return m_frameCount; }
    bool HasFrames() const { return m_frameCount > 0; }
    bool PointsIntoData() const { return !m_entries.empty() && !m_entriesOwned; }
    TexturePageEntry* FrameEntry(int32_t frame) const;
    // The frame's page entry as a texture value, or its texture index; -1 for none.
    TextureHandle GetTexture(int32_t frame) const;
    // The texture-table index behind a frame (wrapped), -1 for none.
    int32_t FrameTextureIndex(int32_t frame) const;
    // The box relative to the origin for the scales (inclusive), as instances use it.
    void GetScaledBBox(float xscale, float yscale, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // The rectangle of the frame's pixels in the full image (left, top, right, bottom).
    void GetFrameRect(int32_t frame, int32_t out[4]) const;
    // The collision mask of a frame (width x height bytes, 1 solid), expanded on first use; null without masks.
    const uint8_t* FrameMask(int32_t frame);
    void SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetBBoxMode(int32_t mode);

    // Drawing (angles in degrees).
    void Draw(float subImage, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawSimple(int32_t frame, float x, float y);
    void DrawInstance(CInstance* instance);
    void DrawInstanceSimple(CInstance* instance);
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    // Vector sprites: one frame through its display list (clipping layers in the stencil, fringes when
    // anti-aliasing is on), and a frame tiled over an area.
    void DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                         float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                         float alpha);

    std::string m_name;
    int32_t m_index = 0;
    int32_t m_kind = SPRITE_BITMAP;
    int32_t m_width = 1, m_height = 1;
    int32_t m_xorigin = 0, m_yorigin = 0;
    int32_t m_bboxMode = BBOX_AUTOMATIC;
    int32_t m_bboxLeft = 0, m_bboxTop = 0, m_bboxRight = 0, m_bboxBottom = 0;
    int32_t m_frameCount = 0;
    int32_t m_cullRadius = 0;
    float m_playbackSpeed = 30.0f;
    int32_t m_playbackSpeedType = 0;
    bool m_transparent = true, m_smooth = false, m_preload = true;
    bool m_precise = true, m_rotatedBox = false;
    bool m_masksPerFrame = true;
    // The sprite's own sequence (frame timing and messages), held alive for it; null for sprites whose frames
    // have no timing of their own.
    CSequence* m_sequence = nullptr;
    bool HasSequence() const { return m_sequence != nullptr; }
    // Attaches a sequence (null detaches), letting the previous one go.
    void SetSequence(CSequence* sequence);
    std::unique_ptr<VectorSpriteData> m_vector; // kind 1
    std::unique_ptr<CSkeletonSprite> m_skeleton; // kind 2
    bool m_vectorFromData = false;
    CNineSliceData* m_nineSlice = nullptr;      // owned by the collector
    Sprite_GCProxy* m_nineSliceProxy = nullptr; // present while m_nineSlice is

    // Frames.
    std::vector<TexturePageEntry*> m_entries;           // one per frame, into the data or into m_ownedEntries
    std::vector<std::unique_ptr<TexturePageEntry>> m_ownedEntries;
    bool m_entriesOwned = false;
    std::vector<CBitmap32> m_bitmaps;
    std::vector<int32_t> m_textures;

    // Masks: packed in the data (height rows of (width + 7) / 8 bytes each), expanded on first use.
    const uint8_t* m_packedMasks = nullptr;
    int32_t m_dataMaskCount = 0;
    std::vector<std::vector<uint8_t>> m_masks;
    bool m_masksExpanded = false;

    void ComputeCullRadius();

private:
    bool Culled(float x, float y, float radius) const;
    void ReportDrawError(int number) const;
    void SetFrames(std::vector<CBitmap32> frames);
    // The four steps after any change of frames: textures, own page entries, bounding box, precise masks.
    void AfterFrameChange();
    // Drops page entries that point into the data, so that the bitmap frames get entries of their own.
    void DropDataEntries();
};

// FloatWrap(a, b): a when b <= 0, else a wrapped into [0, b).
float FloatWrap(float a, float b);
