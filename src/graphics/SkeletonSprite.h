// Skeleton sprites (kind 2): the shared part (atlas with its page textures, skeleton data) and each user's
// skeleton instance (a posed skeleton, its animation tracks, bounds and the attachments made from ordinary
// sprites). Skeletons are driven by frames: an instance's image_index is a frame number, and posing turns the
// change of frame into elapsed animation time at the game's frames per second.
#pragma once

#include "platform/skeleton/SkeletonRuntime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonInstance;

class CSkeletonSprite
{
public:
    CSkeletonSprite();
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // The kind block of a sprite record after its header words: scrambled JSON, scrambled atlas and a page table
    // (LoadFromData) or one page (LoadFromDataSinglePage). `available` bounds every length; false (with the
    // reason as Error()) for lengths past it or data the runtime refuses.
    bool LoadFromData(const uint8_t* data, size_t available, int32_t jsonLength, int32_t atlasLength,
                      int32_t pageCount);
    bool LoadFromDataSinglePage(const uint8_t* data, size_t available, int32_t jsonLength, int32_t atlasLength,
                                int32_t pageLength, int32_t pageWidth, int32_t pageHeight);
    // "<name>.atlas" and "<name>.json" of a folder, from the save area, else the bundle. An atlas or skeleton text
    // the runtime refuses is reported ("Error: ...") and counted among the skeleton errors (graphics/SkeletonErrors.h).
    bool LoadFromFile(const char* path);
    bool LoadFiles(const std::string& name, const std::string& folder);
    bool IsValid() const { return m_data != nullptr && m_atlas != nullptr; }
    void Free();
    const std::string& Error() const { return m_error; }

    // A number no other skeleton sprite or load has had: skeleton instances made from an earlier load (or from a
    // sprite since freed) are told apart by it, never by an address that may have been reused.
    uint64_t Serial() const { return m_serial; }

    int32_t GetAtlasPageCount() const;
    int32_t GetAtlasPageTexture(int32_t page) const;
    const platform::skeleton::SkeletonData* Data() const { return m_data.get(); }

    // Names appended to a ds_list in the data's order; ListSlotData appends one map per slot.
    void ListAnimations(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;

    // Drawing (angles in degrees, colour with red in the low byte).
    void DrawFrame(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha);
    void Draw(CSprite* sprite, const char* animation, const char* skin, float frame, float x, float y, float xscale,
              float yscale, float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(CSprite* sprite, const char* animation, const char* skin, float time, float x, float y,
                  float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawInstance(CSprite* sprite, CSkeletonInstance& source, const char* animation, const char* skin,
                      float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha);
    void DrawCollision(CSprite* sprite, const char* animation, float frame, float x, float y, float xscale,
                       float yscale, float angle);
    // Names of the slots whose attachment holds the point, topmost first, into the list (cleared first).
    void FindSlotsAt(CSprite* sprite, CInstance* instance, const char* animation, const char* skin, float frame,
                     float x, float y, float xscale, float yscale, float angle, float px, float py, int32_t list);

    platform::skeleton::SkeletonClipping* Clipper();

private:
    bool Finish(std::string json, std::string atlas, const std::string& folder);
    // The atlas read from its text into m_atlas, its pages made; an atlas refused part way frees the pages it had
    // made already (nothing else holds them).
    bool ReadAtlas(const char* text, size_t length, const std::string& folder);

    std::unique_ptr<platform::skeleton::Atlas> m_atlas;
    std::unique_ptr<platform::skeleton::SkeletonData> m_data;
    std::unique_ptr<platform::skeleton::SkeletonClipping> m_clipper;
    std::string m_error;
    uint64_t m_serial = 0;
    bool m_freeingAtlas = false;
    struct Page
    {
        int32_t width, height, length;
        const uint8_t* bytes;
    };
    std::vector<Page> m_pageTable;
    size_t m_pageCursor = 0;
    bool m_hasPageTable = false;
    static void CreatePageTexture(void* context, platform::skeleton::AtlasPage& page, const std::string& path);
    static void DisposePageTexture(void* context, platform::skeleton::AtlasPage& page);

public:
    bool m_premultiplied = false;
};

class CSkeletonInstance
{
public:
    explicit CSkeletonInstance(const CSkeletonSprite& sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    bool HasSkeleton() const { return m_skeleton != nullptr; }
    const CSkeletonSprite* SpriteOf() const { return m_sprite; }
    // The Serial() of the skeleton sprite load this instance was built from.
    uint64_t SpriteSerial() const { return m_spriteSerial; }
    const platform::skeleton::SkeletonData* DataOf() const { return m_data; }
    platform::skeleton::Skeleton* Skeleton() { return m_skeleton.get(); }
    platform::skeleton::AnimationState* State() { return m_state.get(); }
    const platform::skeleton::SkeletonBounds& Bounds() const { return m_bounds; }

    // Animation.
    bool SetAnimation(const char* name);
    bool SetAnimationExt(const char* name, int32_t track);
    std::string GetAnimationName(int32_t track) const;
    void ClearTrack(int32_t track);
    bool SetMix(const char* from, const char* to, float seconds);
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    float GetAnimationFrames(const CSprite* sprite, int32_t track) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    float GetAnimationDuration(const char* name) const;
    // The frames of the event's keys in the animation; false (with the warning) when there are none.
    bool GetEventFrames(const char* animation, const char* event, std::vector<double>* frames) const;
    const platform::skeleton::Animation* CurrentAnimation() const { return m_current; }

    // frameCount > 0 overrides the frame count of the current animation (drawing by time).
    void Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
              const CSprite* sprite, float frameCount = 0);

    // Skins, attachments, bones, slots.
    void SetSkin(const char* name);
    std::string GetSkinName() const;
    void SetAttachment(const char* slot, const char* attachment, bool ownOnly);
    std::string GetAttachment(const char* slot) const;
    bool HasAttachment(const char* slot, const char* name) const;
    bool CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float xorigin,
                                    float yorigin, float xscale, float yscale, float angle, uint32_t colour,
                                    float alpha);
    bool GetBoneData(const char* bone, int32_t map);
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);
    uint32_t GetSlotColour(const char* slot);
    void SetSlotColour(const char* slot, uint32_t colour);
    float GetSlotAlpha(const char* slot);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotData(int32_t list);
    void CopyFrom(CSkeletonInstance& other);

    // Bounds and collision (each test poses first, with no instance).
    bool GetBoundingBox(int32_t out[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle, const int32_t rect[4]);
    // Both skeletons posed: an edge of one of the other's polygons crosses one of this one's.
    bool CollideSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                         CSkeletonInstance& other, float otherFrame, float otherX, float otherY, float otherXScale,
                         float otherYScale, float otherAngle);
    // A pixel of the overlap of this skeleton's box and the other's box that is solid in the other's sprite mask
    // (any pixel of the frame when the sprite has no masks) and lies inside one of this skeleton's polygons.
    bool CollideSprite(float frame, float x, float y, float xscale, float yscale, float angle, CSprite* sprite,
                       const int32_t otherBox[4], int32_t otherFrame, float otherX, float otherY, float otherXScale,
                       float otherYScale, float otherAngle);
    bool GetMinMax(float out[4]);
    int32_t GetNumBounds();
    bool GetBounds(int32_t index, std::string* name, std::vector<float>* points);

    bool m_drawCollision = false;
    bool m_dirty = false;
    float m_lastFrame = 0;
    int32_t m_direction = 0;
    bool m_posed = false; // posed at least once

private:
    friend class CSkeletonSprite;
    struct OwnAttachment
    {
        std::unique_ptr<platform::skeleton::RegionAttachment> attachment;
        std::unique_ptr<platform::skeleton::Atlas> atlas;
    };
    void Build();
    platform::skeleton::RegionAttachment* AddRegionAttachment(const std::string& name, int32_t texture,
                                                              int32_t textureWidth, int32_t textureHeight,
                                                              const float uv[4], int32_t width, int32_t height,
                                                              float x, float y, float xscale, float yscale,
                                                              float angle, platform::skeleton::Colour colour);
    platform::skeleton::RegionAttachment* FindOwn(const std::string& name) const;
    static void OnAnimationEvent(void* context, platform::skeleton::AnimationState& state, int32_t type,
                                 platform::skeleton::TrackEntry* entry, const platform::skeleton::Event* event);

    const CSkeletonSprite* m_sprite;
    uint64_t m_spriteSerial;
    const platform::skeleton::SkeletonData* m_data;
    std::unique_ptr<platform::skeleton::Skeleton> m_skeleton;
    std::unique_ptr<platform::skeleton::AnimationStateData> m_stateData;
    std::unique_ptr<platform::skeleton::AnimationState> m_state;
    platform::skeleton::SkeletonBounds m_bounds;
    const platform::skeleton::Animation* m_current = nullptr;
    float m_baseXScale = 1, m_baseYScale = 1;
    std::vector<OwnAttachment> m_own;
    float m_poseX = 0, m_poseY = 0, m_poseSX = 0, m_poseSY = 0, m_poseAngle = 0;
};

// Frames per second for skeleton frames: the game speed in the newer timing, else the room's speed (30 without
// a room).
double Skeleton_FPS();
// The instance's skeleton instance, made on first use while its sprite is a skeleton sprite; null otherwise.
CSkeletonInstance* Skeleton_InstanceOf(CInstance* instance);
// Frees an instance's skeleton instance (sprite change, instance end).
void Skeleton_FreeInstance(CInstance* instance);
// The instance being drawn or collision-tested (event listeners report to it); set around those calls.
CInstance* Skeleton_CurrentInstance();
// Returns the instance set before.
CInstance* Skeleton_SetCurrentInstance(CInstance* instance);
// A posed skeleton performs the instance's Other event 58 (animation update); a key event of its animation the
// Other event 59 (animation event) with event_data naming the event's map.
// The instance collision tests' view of an instance's skeleton (see InstanceServices): its posed box, and a shape
// (0 point, 1 rectangle, 2 line, 3 ellipse rectangle) against its bounding polygons, -1 without a skeleton.
bool Skeleton_InstanceBox(CInstance* instance, int32_t box[4]);
int32_t Skeleton_InstanceShape(CInstance* instance, int32_t shape, float a, float b, float c, float d);
bool Skeleton_InstanceHasSkeleton(CInstance* instance);
// a's skeleton against b's skeleton when b has one, else against b's collision sprite.
bool Skeleton_InstancesCollide(CInstance* a, CInstance* b);
// The instance's skeleton instance becomes a copy of the source's (instance_copy); the two share nothing.
void Skeleton_CopyInstance(CInstance* instance, CInstance* source);
// Draws a posed skeleton's attachments into the batch.
void Skeleton_Render(CSkeletonSprite& sprite, platform::skeleton::Skeleton& skeleton, uint32_t colour, float alpha);
void Skeleton_DrawBounds(const platform::skeleton::SkeletonBounds& bounds);
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
